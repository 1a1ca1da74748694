// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "platform/files/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/files/files.h"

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
  std::size_t room = static_cast<std::size_t>(kMaxTextLength) - line.length;
  std::size_t n = count < room ? count : room;
  unsigned char* to = line.chars + line.length;
  line.length = static_cast<std::uint8_t>(line.length + n);
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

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
  for (; i + 16 <= span && i < room; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    if (i + 16 <= room) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block);
    } else if (i < room) {
      std::memcpy(to + i, start + i, room - i);
    }
    if (mask != 0) {
      std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
      line.length = static_cast<std::uint8_t>(line.length + std::min(at, room));
      return at;
    }
  }
  line.length = static_cast<std::uint8_t>(line.length + std::min(i, room));
#endif
  std::size_t at = static_cast<std::size_t>(FindFirst(start + i, span - i, kCr) - start);
  StoreSpan(line, start + i, at - i);
  return at;
}

namespace {

// ---- Portable: eight bytes at a time ---------------------------------------

// A byte equal to the one sought turned into the top bit of its byte.
inline std::uint64_t EqualTops(std::uint64_t x, std::uint64_t sought) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t t = x ^ sought;
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// The top bits of the eight bytes gathered into the low eight bits.
inline std::uint64_t GatherTops(std::uint64_t tops) { return ((tops >> 7) * 0x0102040810204080ull) >> 56; }

inline std::uint64_t LoadLittle(const unsigned char* p) {
  std::uint64_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, p, 8);
  } else {
    for (unsigned i = 0; i < 8; ++i) x |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  return x;
}

// A 64-byte window of a text block: its CRs (bit i for its byte i), and
// whether it holds an LF or a Ctrl-Z at all.
struct TextWindow {
  std::uint64_t crs = 0;
  bool lf = false;
  bool ctrlZ = false;
};

// The bits of a window's bytes equal to `byte`, the plain way.
inline std::uint64_t EqualBitsPortable(const unsigned char* p, unsigned char byte) {
  const std::uint64_t sought = 0x0101010101010101ull * byte;
  std::uint64_t bits = 0;
  for (std::size_t w = 0; w < 8; ++w) bits |= GatherTops(EqualTops(LoadLittle(p + 8 * w), sought)) << (8 * w);
  return bits;
}

// The ways of looking at a window: each sets up its constants once, for
// the whole block.
struct PortableWindows {
  TextWindow Text(const unsigned char* p, bool lookForLf) const {
    return {EqualBitsPortable(p, kCr), lookForLf && EqualBitsPortable(p, kLf) != 0, EqualBitsPortable(p, kCtrlZ) != 0};
  }
  std::uint64_t Breaks(const unsigned char* p) const { return EqualBitsPortable(p, kCr) | EqualBitsPortable(p, kLf); }
};

// Without a population count instruction, std::popcount is a call.
inline unsigned BitCountPortable(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// Lists the positions of the bits of `bits` (a window at `base`) while
// there is room.
inline void ListBits(std::uint64_t bits, std::size_t base, std::uint32_t counted, std::uint32_t* list) {
  for (; bits != 0 && counted < BlockNotes::kListed; bits &= bits - 1, ++counted)
    list[counted] = static_cast<std::uint32_t>(base + static_cast<std::size_t>(std::countr_zero(bits)));
}

inline std::uint64_t KeepBelow(std::size_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The notes of a text block, in one pass 64 bytes at a time, up to its
// first Ctrl-Z: the CRs are counted, the close CRs listed, and of the LFs
// only whether there are any, so they are looked for only until the first.
// A window without a CR costs the compares alone; most hold one CR, and the
// list is full after the first few.
template <class Windows, unsigned (*BitCount)(std::uint64_t)>
inline void NoteText(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  const Windows windows;
  notes = BlockNotes{};
  notes.ctrlZ = got;
  std::uint32_t crs = 0;
  std::uint32_t closeCrs = 0;
  std::size_t firstCr = got;
  std::size_t lastCrBase = 0;
  std::uint64_t lastCrBits = 0;
  std::uint64_t before = 0;  // the CRs of the window in front
  bool lfs = false;
  // One window's CRs, those in front of `keep` only; false at a Ctrl-Z.
  auto take = [&](std::size_t base, const TextWindow& w, std::uint64_t keep) {
    std::uint64_t windowCrs = w.crs & keep;
    bool goOn = true;
    if (w.ctrlZ) {
      std::uint64_t ctrlZs = EqualBitsPortable(data + base, kCtrlZ) & keep;
      if (ctrlZs != 0) {
        auto z = static_cast<unsigned>(std::countr_zero(ctrlZs));
        notes.ctrlZ = base + z;
        keep &= (std::uint64_t{1} << z) - 1;
        windowCrs &= keep;
        goOn = false;
      }
    }
    if (w.lf && !lfs) lfs = (keep == ~std::uint64_t{0}) || (EqualBitsPortable(data + base, kLf) & keep) != 0;
    if (windowCrs != 0) {
      if (firstCr == got) firstCr = base + static_cast<std::size_t>(std::countr_zero(windowCrs));
      lastCrBase = base;
      lastCrBits = windowCrs;
      crs += BitCount(windowCrs);
      std::uint64_t close = windowCrs & ((windowCrs << 4) | (before >> 60) | (windowCrs << 5) | (before >> 59));
      if (close != 0) {
        if (closeCrs < BlockNotes::kListed) ListBits(close, base, closeCrs, notes.closeCr);
        closeCrs += BitCount(close);
      }
    }
    before = windowCrs;
    return goOn;
  };
  const std::size_t whole = got / 64 * 64;
  std::size_t base = 0;
  bool goOn = true;
  for (; goOn && !lfs && base < whole; base += 64)
    goOn = take(base, windows.Text(data + base, true), ~std::uint64_t{0});
  for (; goOn && base < whole; base += 64) goOn = take(base, windows.Text(data + base, false), ~std::uint64_t{0});
  if (goOn && base < got) take(base, windows.Text(data + base, true), KeepBelow(got - base));
  notes.crs = crs;
  notes.breaks = crs + (lfs ? 1 : 0);
  notes.closeCrs = closeCrs;
  notes.firstCr = firstCr < notes.ctrlZ ? firstCr : notes.ctrlZ;
  notes.lastCr =
      lastCrBits != 0 ? lastCrBase + 63 - static_cast<std::size_t>(std::countl_zero(lastCrBits)) : notes.ctrlZ;
}

// The notes of a byte block: where its CRs and LFs stand, counted and the
// first listed. Ctrl-Z is a byte like any there.
template <class Windows, unsigned (*BitCount)(std::uint64_t)>
inline void NoteBytes(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  const Windows windows;
  notes = BlockNotes{};
  notes.ctrlZ = got;
  notes.firstCr = got;
  notes.lastCr = got;
  std::uint32_t breaks = 0;
  for (std::size_t base = 0; base < got; base += 64) {
    std::uint64_t bits = windows.Breaks(data + base) & KeepBelow(got - base);
    if (bits == 0) continue;
    if (breaks < BlockNotes::kListed) ListBits(bits, base, breaks, notes.breakAt);
    breaks += BitCount(bits);
  }
  notes.breaks = breaks;
}

void NoteTextPortable(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  NoteText<PortableWindows, BitCountPortable>(data, got, notes);
}
void NoteBytesPortable(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  NoteBytes<PortableWindows, BitCountPortable>(data, got, notes);
}

#if defined(VEKSHOW_SSE2_SCAN)
struct Sse2Windows {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i z = _mm_set1_epi8(static_cast<char>(kCtrlZ));

  TextWindow Text(const unsigned char* p, bool lookForLf) const {
    TextWindow w;
    __m128i lfs = _mm_setzero_si128();
    __m128i zs = _mm_setzero_si128();
    for (std::size_t i = 0; i < 4; ++i) {
      __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      w.crs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr))))
               << (16 * i);
      if (lookForLf) lfs = _mm_or_si128(lfs, _mm_cmpeq_epi8(block, lf));
      zs = _mm_or_si128(zs, _mm_cmpeq_epi8(block, z));
    }
    w.lf = lookForLf && _mm_movemask_epi8(lfs) != 0;
    w.ctrlZ = _mm_movemask_epi8(zs) != 0;
    return w;
  }

  std::uint64_t Breaks(const unsigned char* p) const {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf));
      bits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(breaks))) << (16 * i);
    }
    return bits;
  }
};

void NoteTextSse2(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  NoteText<Sse2Windows, BitCountPortable>(data, got, notes);
}
void NoteBytesSse2(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  NoteBytes<Sse2Windows, BitCountPortable>(data, got, notes);
}
#endif

#if defined(VEKSHOW_AVX2_SCAN)
struct Avx2Windows {
  __m256i cr;
  __m256i lf;
  __m256i z;

  // The compiler would build the constants anew in every window; hidden
  // from it, they stay in registers for the whole block.
  __attribute__((target("avx2"))) Avx2Windows()
      : cr(_mm256_set1_epi8(static_cast<char>(kCr))),
        lf(_mm256_set1_epi8(static_cast<char>(kLf))),
        z(_mm256_set1_epi8(static_cast<char>(kCtrlZ))) {
    __asm__("" : "+x"(cr), "+x"(lf), "+x"(z));
  }

  __attribute__((target("avx2"))) TextWindow Text(const unsigned char* p, bool lookForLf) const {
    __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
    TextWindow w;
    auto lowCrs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)));
    auto highCrs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)));
    w.crs = lowCrs | static_cast<std::uint64_t>(highCrs) << 32;
    if (lookForLf) {
      __m256i lfs = _mm256_or_si256(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
      w.lf = !_mm256_testz_si256(lfs, lfs);
    }
    __m256i zs = _mm256_or_si256(_mm256_cmpeq_epi8(low, z), _mm256_cmpeq_epi8(high, z));
    w.ctrlZ = !_mm256_testz_si256(zs, zs);
    return w;
  }

  __attribute__((target("avx2"))) std::uint64_t Breaks(const unsigned char* p) const {
    __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
    auto lowBits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(low, lf))));
    auto highBits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(high, cr), _mm256_cmpeq_epi8(high, lf))));
    return lowBits | static_cast<std::uint64_t>(highBits) << 32;
  }
};

// Every processor with AVX2 counts bits in one instruction.
__attribute__((target("avx2,popcnt"))) inline unsigned BitCountAvx2(std::uint64_t x) {
  return static_cast<unsigned>(std::popcount(x));
}

// Flattened, so that the windows are looked at and counted inline with AVX2.
__attribute__((target("avx2,popcnt"), flatten)) void NoteTextAvx2(const unsigned char* data, std::size_t got,
                                                                  BlockNotes& notes) {
  NoteText<Avx2Windows, BitCountAvx2>(data, got, notes);
}
__attribute__((target("avx2,popcnt"), flatten)) void NoteBytesAvx2(const unsigned char* data, std::size_t got,
                                                                   BlockNotes& notes) {
  NoteBytes<Avx2Windows, BitCountAvx2>(data, got, notes);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
}
#endif

}  // namespace

BlockNoter ChooseBlockNoter(ByteScan scan, FileKind kind) {
  const bool text = kind == FileKind::kText;
#if defined(VEKSHOW_AVX2_SCAN)
  if ((scan == ByteScan::kFastest || scan == ByteScan::kAvx2) && HasAvx2()) return text ? NoteTextAvx2 : NoteBytesAvx2;
#endif
#if defined(VEKSHOW_SSE2_SCAN)
  if (scan != ByteScan::kPortable) return text ? NoteTextSse2 : NoteBytesSse2;
#endif
  (void)scan;
  return text ? NoteTextPortable : NoteBytesPortable;
}

}  // namespace vekshow
