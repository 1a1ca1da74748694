/*
 * Finds line ends in raw bytes in two ways. ScanLine looks for one carriage return and copies the
 * text before it into a BoundedText as it goes. The block markers instead turn a whole block into
 * bitmaps of carriage returns and line feeds, one bit a byte, and return the place of the first
 * Ctrl-Z; FindMarked then walks such a bitmap. The marker variants share the loop in MarkAll and
 * differ in how they mark a 64-byte window, and ChooseBlockMarker picks among them.
 */
#include "platform/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/files.h"

// VEKSHOW_PORTABLE_SCAN builds the scans without SSE2 or AVX2, as on other
// processors. AVX2 is chosen while running, where the processor has it.
#if defined(__SSE2__) && !defined(VEKSHOW_PORTABLE_SCAN)
#define VEKSHOW_SSE2_SCAN 1
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEKSHOW_AVX2_SCAN 1
#include <immintrin.h>
#endif
#endif

namespace vekshow {

// A copy whose length the compiler knows to be small can become a string
// instruction that is slow to start; copies in blocks of fixed size are not,
// and most lines are short.
void StoreSpan(BoundedText& line, const unsigned char* from, std::size_t count) {
  // What exceeds the room is dropped without telling the caller. The line's length must not be
  // above kMaxTextLength already, or this unsigned subtraction wraps.
  std::size_t room = static_cast<std::size_t>(kMaxTextLength) - line.length;
  std::size_t n = count < room ? count : room;
  unsigned char* to = line.chars + line.length;
  line.length = static_cast<std::uint8_t>(line.length + n);
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    // The tail is one more full block that ends at the last byte and overlaps the one before: for
    // n = 20, bytes 0 to 15 and then 4 to 19. Nothing past n is read or written.
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    // Covers one to three bytes without a further branch: n = 2 writes bytes 0, 1 and 1 again.
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Gives from + count when the byte is absent, so callers can subtract pointers without a null
// check.
const unsigned char* FindFirst(const unsigned char* from, std::size_t count, unsigned char byte) {
  const void* found = std::memchr(from, byte, count);
  return found != nullptr ? static_cast<const unsigned char*>(found) : from + count;
}

// With SSE2, sixteen bytes are compared and stored at a time while there is
// room in the line; what is left, or the whole span without SSE2, goes to
// memchr.
std::size_t ScanLine(BoundedText& line, const unsigned char* start, std::size_t span) {
  std::size_t i = 0;
#if defined(VEKSHOW_SSE2_SCAN)
  std::size_t room = static_cast<std::size_t>(kMaxTextLength) - line.length;
  unsigned char* to = line.chars + line.length;
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  // Only whole blocks inside the span are loaded, and once the line is full there is nothing left
  // to store.
  for (; i + 16 <= span && i < room; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    if (i + 16 <= room) {
      // The block is stored before its mask is looked at, so bytes from the carriage return on may
      // land behind the line's end; the length set below leaves them out.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block);
    } else if (i < room) {
      std::memcpy(to + i, start + i, room - i);
    }
    if (mask != 0) {
      // A match in the sixth byte of the second block gives 16 + 5 = 21. The length grows by no
      // more than the room, but the position returned is the true one.
      std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
      line.length = static_cast<std::uint8_t>(line.length + std::min(at, room));
      return at;
    }
  }
  // i can overshoot the room: with a room of 40 the loop ends at 48, and the length grows by 40.
  line.length = static_cast<std::uint8_t>(line.length + std::min(i, room));
#endif
  // The search goes on even when the line is full; StoreSpan then adds nothing.
  std::size_t at = static_cast<std::size_t>(FindFirst(start + i, span - i, kCr) - start);
  StoreSpan(line, start + i, at - i);
  return at;
}

std::size_t FindMarked(const std::uint64_t* marks, std::size_t from, std::size_t to) {
  // Also keeps to - 1 below from wrapping when `to` is 0.
  if (from >= to) return to;
  std::size_t word = from / 64;
  // Drops the marks before `from`: 70 starts in word 1 with its low six bits cleared.
  std::uint64_t bits = marks[word] & (~std::uint64_t{0} << (from % 64));
  const std::size_t lastWord = (to - 1) / 64;
  while (bits == 0) {
    if (++word > lastWord) return to;
    bits = marks[word];
  }
  std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  // The last word may hold marks at or beyond `to`; they count as none found.
  return at < to ? at : to;
}

namespace {

// ---- Portable: eight bytes at a time ---------------------------------------

// A byte equal to the one sought turned into the top bit of its byte.
inline std::uint64_t EqualTops(std::uint64_t x, std::uint64_t sought) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  // A matching byte becomes 0. Adding 0x7F to the low seven bits sets the top bit unless they are
  // all 0, and cannot carry into the next byte, so a neighbour never causes a false mark. A byte
  // of 0 ends as 0x80, one of 0x80 as 0.
  std::uint64_t t = x ^ sought;
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// The top bits of the eight bytes gathered into the low eight bits.
inline std::uint64_t GatherTops(std::uint64_t tops) { return ((tops >> 7) * 0x0102040810204080ull) >> 56; }

// The first byte lands in the lowest bits on either byte order, so bit numbers rise with
// addresses.
inline std::uint64_t LoadLittle(const unsigned char* p) {
  std::uint64_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, p, 8);
  } else {
    for (unsigned i = 0; i < 8; ++i) x |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  return x;
}

// Bit n of each mask stands for byte n of the window.
struct WindowMarks {
  std::uint64_t crs = 0;
  std::uint64_t lfs = 0;
  std::uint64_t ctrlZs = 0;
};

inline WindowMarks MarkWindowPortable(const unsigned char* p) {
  constexpr std::uint64_t kCrs = 0x0101010101010101ull * kCr;
  constexpr std::uint64_t kLfs = 0x0101010101010101ull * kLf;
  constexpr std::uint64_t kCtrlZs = 0x0101010101010101ull * kCtrlZ;
  WindowMarks m;
  for (std::size_t w = 0; w < 8; ++w) {
    std::uint64_t x = LoadLittle(p + 8 * w);
    // A match in byte 19 is bit 3 of word 2's marks, moved up by 16 to bit 19.
    m.crs |= GatherTops(EqualTops(x, kCrs)) << (8 * w);
    m.lfs |= GatherTops(EqualTops(x, kLfs)) << (8 * w);
    m.ctrlZs |= GatherTops(EqualTops(x, kCtrlZs)) << (8 * w);
  }
  return m;
}

// One pass over the block, 64 bytes at a time; the last window is cut to
// the block's bytes.
template <WindowMarks (*MarkWindow)(const unsigned char*)>
inline std::size_t MarkAll(const unsigned char* data, std::size_t fill, std::uint64_t* crs, std::uint64_t* lfs) {
  // The value `fill` also means that no Ctrl-Z was found.
  std::size_t ctrlZ = fill;
  const std::size_t words = MarkWords(fill);
  for (std::size_t w = 0; w < words; ++w) {
    // The window is read whole even when fewer than 64 bytes are left, so the buffer must be
    // readable to the window's end.
    WindowMarks m = MarkWindow(data + 64 * w);
    std::size_t left = fill - 64 * w;
    // With a fill of 70 the second window keeps its low 6 bits. A full window must skip this, as a
    // shift by 64 is undefined.
    if (left < 64) {
      std::uint64_t keep = (std::uint64_t{1} << left) - 1;
      m.crs &= keep;
      m.lfs &= keep;
      m.ctrlZs &= keep;
    }
    crs[w] = m.crs;
    lfs[w] = m.lfs;
    if (m.ctrlZs != 0 && ctrlZ == fill) ctrlZ = 64 * w + static_cast<std::size_t>(std::countr_zero(m.ctrlZs));
  }
  return ctrlZ;
}

std::size_t MarkBlockPortable(const unsigned char* data, std::size_t fill, std::uint64_t* crs, std::uint64_t* lfs) {
  return MarkAll<MarkWindowPortable>(data, fill, crs, lfs);
}

#if defined(VEKSHOW_SSE2_SCAN)
inline WindowMarks MarkWindowSse2(const unsigned char* p) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  WindowMarks m;
  for (std::size_t i = 0; i < 4; ++i) {
    // An aligned load: the block must start on a 16-byte boundary.
    __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto shift = 16 * i;
    m.crs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr))))
             << shift;
    m.lfs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))))
             << shift;
    m.ctrlZs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, z))))
                << shift;
  }
  return m;
}

std::size_t MarkBlockSse2(const unsigned char* data, std::size_t fill, std::uint64_t* crs, std::uint64_t* lfs) {
  return MarkAll<MarkWindowSse2>(data, fill, crs, lfs);
}
#endif

#if defined(VEKSHOW_AVX2_SCAN)
__attribute__((target("avx2"))) inline std::uint64_t Equal64Avx2(__m256i low, __m256i high, __m256i sought) {
  // Without the unsigned cast, a match in byte 31 would make the int negative and its sign would
  // spill into the upper half.
  auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, sought)));
  auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, sought)));
  return lowBits | static_cast<std::uint64_t>(highBits) << 32;
}

__attribute__((target("avx2"))) inline WindowMarks MarkWindowAvx2(const unsigned char* p) {
  // These loads need the block to start on a 32-byte boundary.
  __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
  WindowMarks m;
  m.crs = Equal64Avx2(low, high, _mm256_set1_epi8(static_cast<char>(kCr)));
  m.lfs = Equal64Avx2(low, high, _mm256_set1_epi8(static_cast<char>(kLf)));
  m.ctrlZs = Equal64Avx2(low, high, _mm256_set1_epi8(static_cast<char>(kCtrlZ)));
  return m;
}

// Flattened, so that the windows are marked inline with AVX2.
__attribute__((target("avx2"), flatten)) std::size_t MarkBlockAvx2(const unsigned char* data, std::size_t fill,
                                                                   std::uint64_t* crs, std::uint64_t* lfs) {
  return MarkAll<MarkWindowAvx2>(data, fill, crs, lfs);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

// A scan that is not built in or that the processor lacks falls back to the next simpler one:
// kAvx2 without AVX2 gives SSE2, or the portable marker where that is not built either.
BlockMarker ChooseBlockMarker(ByteScan scan) {
#if defined(VEKSHOW_AVX2_SCAN)
  if ((scan == ByteScan::kFastest || scan == ByteScan::kAvx2) && HasAvx2()) return MarkBlockAvx2;
#endif
#if defined(VEKSHOW_SSE2_SCAN)
  if (scan != ByteScan::kPortable) return MarkBlockSse2;
#endif
  (void)scan;
  return MarkBlockPortable;
}

}  // namespace vekshow
