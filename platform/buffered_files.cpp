#include "platform/buffered_files.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

// VEKSHOW_PORTABLE_SCAN builds the line scans without SSE2 or AVX2, as on
// other processors. AVX2 is chosen while running, where the processor has it.
#if defined(__SSE2__) && !defined(VEKSHOW_PORTABLE_SCAN)
#define VEKSHOW_SSE2_SCAN 1
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEKSHOW_AVX2_SCAN 1
#include <immintrin.h>
#endif
#endif

namespace vekshow {

namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;

// Appends a span of a line, as much of it as fits. A copy whose length the
// compiler knows to be small can become a string instruction that is slow to
// start; copies in blocks of fixed size are not, and most lines are short.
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

// Scans `span` bytes for the CR that ends the line, appending what fits of
// the bytes in front of it; gives the CR's index, or span if there is none.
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
  const void* found = std::memchr(start + i, kCr, span - i);
  std::size_t at = found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - start) : span;
  StoreSpan(line, start + i, at - i);
  return at;
}

// ---- Line ends in bulk ---------------------------------------------------------

// A 64-bit mask of the CRs in a 64-byte window, bit 0 for its first byte,
// and the number of bits set in such a mask.
using CrMaskFn = std::uint64_t (*)(const unsigned char*);
using BitCountFn = unsigned (*)(std::uint64_t);

// Eight bytes at a time, a byte that was CR turned into its top bit.
std::uint64_t CrMaskPortable(const unsigned char* p) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kCrs = 0x0D0D0D0D0D0D0D0Dull;
  std::uint64_t mask = 0;
  for (unsigned w = 0; w < 8; ++w) {
    std::uint64_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&x, p + 8 * w, 8);
    } else {
      for (unsigned i = 0; i < 8; ++i) x |= static_cast<std::uint64_t>(p[8 * w + i]) << (8 * i);
    }
    std::uint64_t t = x ^ kCrs;
    std::uint64_t tops = ~(((t & kLow7) + kLow7) | t | kLow7);
    mask |= (((tops >> 7) * 0x0102040810204080ull) >> 56) << (8 * w);
  }
  return mask;
}

// Without a population count instruction, std::popcount is a call.
unsigned BitCountPortable(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// The CRs of the window at `base`, those in front of `end` only.
template <CrMaskFn CrMask>
std::uint64_t CrsBefore(const unsigned char* buffer, std::size_t base, std::size_t end) {
  std::uint64_t crs = CrMask(buffer + base);
  if (end - base < 64) crs &= (std::uint64_t{1} << (end - base)) - 1;
  return crs;
}

bool IsEop(const unsigned char* at) { return at[0] == 'e' && at[1] == 'o' && at[2] == 'p'; }

// Whether a line starts at `s`, the skip having started at `pos`: at the
// start, behind a CR, or behind the LF of a CR LF.
bool LineStartsAt(const unsigned char* buffer, std::size_t pos, std::size_t s) {
  if (s == pos) return true;
  unsigned char before = buffer[s - 1];
  return before == kCr || (before == kLf && s - 1 > pos && buffer[s - 2] == kCr);
}

// The CRs that can end a line "eop" standing behind a CR or a CR LF: those
// four bytes behind a CR or five behind one. `before` holds the CRs of the
// window in front.
std::uint64_t NearCrs(std::uint64_t crs, std::uint64_t before) {
  return crs & ((crs << 4) | (before >> 60) | (crs << 5) | (before >> 59));
}

// The lines taken from one block, and the last of them if it ends the skip.
struct LineRun {
  std::size_t pos = 0;  // where the next line starts
  std::uint64_t lines = 0;
  bool ended = false;
  bool terminator = false;
  bool atEnd = false;
  std::size_t lastStart = 0;
  std::size_t lastLength = 0;
};

void EndWithLine(LineRun& run, std::size_t start, std::size_t cr, std::size_t next, bool terminator, bool atEnd) {
  run.ended = true;
  run.terminator = terminator;
  run.atEnd = atEnd;
  run.lastStart = start;
  run.lastLength = cr - start;
  run.pos = next;
}

// Takes the lines from run.pos on that end at a CR in front of `limit` and
// whose CR, LF and end test all lie in front of `fill`: for them ReadLine
// and TextAtEnd would read nothing, and the next byte alone tells the end
// test. The sweep goes through 64-byte windows aligned to the buffer.
template <CrMaskFn CrMask>
inline void TakeWholeLines(const unsigned char* buffer, std::size_t limit, std::size_t fill, LineRun& run) {
  std::size_t pos = run.pos;
  if (pos >= limit) return;
  std::size_t base = pos & ~std::size_t{63};
  std::uint64_t crs = CrsBefore<CrMask>(buffer, base, limit) & (~std::uint64_t{0} << (pos - base));
  for (;;) {
    if (crs == 0) {
      base += 64;
      if (base >= limit) break;
      crs = CrsBefore<CrMask>(buffer, base, limit);
      continue;
    }
    std::size_t cr = base + static_cast<std::size_t>(std::countr_zero(crs));
    crs &= crs - 1;
    std::size_t next = cr + 1;
    if (next < limit && buffer[next] == kLf) ++next;
    if (next >= fill) break;  // the line end or the end test reads the next block
    ++run.lines;
    bool terminator = cr - pos == 3 && IsEop(buffer + pos);
    if (terminator || next == limit) return EndWithLine(run, pos, cr, next, terminator, next == limit);
    pos = next;
  }
  run.pos = pos;
}

// Behind the bulk count: the line behind the last CR counted starts past
// that CR and the LF behind it.
std::size_t BehindLineEnd(const unsigned char* buffer, std::size_t cr) {
  return buffer[cr + 1] == kLf ? cr + 2 : cr + 1;
}

// Most of a block is counted in bulk, a window at a time: every CR ends one
// line, and those up to two bytes before `limit` end theirs, LF included,
// in front of it. A line can only be "eop" where it starts the skip or its
// CR stands near the CR before, and only there is it looked at. The lines
// from the last CR counted on are taken one by one.
template <CrMaskFn CrMask, BitCountFn BitCount>
inline void TakeLines(const unsigned char* buffer, std::size_t limit, std::size_t fill, LineRun& run) {
  const std::size_t pos = run.pos;
  if (limit >= 2 && pos + 2 < limit) {
    const std::size_t end = limit - 2;
    if (pos + 3 < end && IsEop(buffer + pos) && buffer[pos + 3] == kCr) {
      ++run.lines;
      return EndWithLine(run, pos, pos + 3, BehindLineEnd(buffer, pos + 3), true, false);
    }
    std::uint64_t lines = 0;
    std::uint64_t before = 0;
    std::size_t base = pos & ~std::size_t{63};
    std::uint64_t crs = CrsBefore<CrMask>(buffer, base, end) & (~std::uint64_t{0} << (pos - base));
    for (;;) {
      for (std::uint64_t near = NearCrs(crs, before); near != 0; near &= near - 1) {
        auto bit = static_cast<unsigned>(std::countr_zero(near));
        std::size_t cr = base + bit;
        if (IsEop(buffer + cr - 3) && LineStartsAt(buffer, pos, cr - 3)) {
          run.lines += lines + BitCount(crs & ((std::uint64_t{2} << bit) - 1));
          return EndWithLine(run, cr - 3, cr, BehindLineEnd(buffer, cr), true, false);
        }
      }
      lines += BitCount(crs);
      base += 64;
      if (base >= end) break;
      before = crs;
      crs = CrsBefore<CrMask>(buffer, base, end);
    }
    if (lines > 0) {
      run.lines += lines;
      std::size_t lastCr = end - 1;
      while (buffer[lastCr] != kCr) --lastCr;
      run.pos = BehindLineEnd(buffer, lastCr);
    }
  }
  TakeWholeLines<CrMask>(buffer, limit, fill, run);
}

// The CRs in [0, at) of a block indexed up to at least `at`.
template <CrMaskFn CrMask, BitCountFn BitCount>
std::uint64_t CrsInFrontOf(const unsigned char* buffer, const LineIndex& index, std::size_t at) {
  std::size_t base = at / LineIndex::kStride * LineIndex::kStride;
  std::uint64_t count = index.crsBefore[at / LineIndex::kStride];
  for (; base < at; base += 64) count += BitCount(CrsBefore<CrMask>(buffer, base, at));
  return count;
}

// As TakeLines, with the counting done by the worker that read the block:
// only the stride in front of pos and the bytes around the line ends that
// matter are looked at here.
template <CrMaskFn CrMask, BitCountFn BitCount>
inline void TakeIndexedLines(const unsigned char* buffer, std::size_t limit, std::size_t fill, const LineIndex& index,
                             LineRun& run) {
  const std::size_t pos = run.pos;
  if (limit >= 2 && pos + 2 < limit) {
    if (pos + 3 < index.end && IsEop(buffer + pos) && buffer[pos + 3] == kCr) {
      ++run.lines;
      return EndWithLine(run, pos, pos + 3, BehindLineEnd(buffer, pos + 3), true, false);
    }
    std::uint64_t inFront = CrsInFrontOf<CrMask, BitCount>(buffer, index, pos);
    int listed = std::min(index.eopCount, LineIndex::kMaxEops);
    for (int i = 0; i < listed; ++i) {
      std::size_t cr = index.eops[i];
      if (cr >= pos + 4 && LineStartsAt(buffer, pos, cr - 3)) {
        run.lines += CrsInFrontOf<CrMask, BitCount>(buffer, index, cr + 1) - inFront;
        return EndWithLine(run, cr - 3, cr, BehindLineEnd(buffer, cr), true, false);
      }
    }
    if (index.eopCount > LineIndex::kMaxEops) return TakeLines<CrMask, BitCount>(buffer, limit, fill, run);
    if (index.crs > inFront) {
      run.lines += index.crs - inFront;
      run.pos = BehindLineEnd(buffer, index.lastCr);
    }
  }
  TakeWholeLines<CrMask>(buffer, limit, fill, run);
}

template <CrMaskFn CrMask, BitCountFn BitCount>
inline void TakeAnyLines(const unsigned char* buffer, std::size_t limit, std::size_t fill, const LineIndex* index,
                         LineRun& run) {
  if (index != nullptr)
    TakeIndexedLines<CrMask, BitCount>(buffer, limit, fill, *index, run);
  else
    TakeLines<CrMask, BitCount>(buffer, limit, fill, run);
}

// The worker's side of TakeIndexedLines, for a block whose data end at
// `limit`.
template <CrMaskFn CrMask, BitCountFn BitCount>
inline void IndexLines(const unsigned char* data, std::size_t limit, LineIndex& index) {
  const std::size_t end = limit >= 2 ? limit - 2 : 0;
  index.end = end;
  index.eopCount = 0;
  std::uint64_t count = 0;
  std::uint64_t before = 0;
  std::size_t lastCr = 0;
  for (std::size_t base = 0; base < end; base += 64) {
    if (base % LineIndex::kStride == 0) index.crsBefore[base / LineIndex::kStride] = static_cast<std::uint32_t>(count);
    std::uint64_t crs = CrsBefore<CrMask>(data, base, end);
    for (std::uint64_t near = NearCrs(crs, before); near != 0; near &= near - 1) {
      std::size_t cr = base + static_cast<std::size_t>(std::countr_zero(near));
      unsigned char ahead = data[cr - 4];
      if (!IsEop(data + cr - 3) || (ahead != kCr && (ahead != kLf || cr < 5 || data[cr - 5] != kCr))) continue;
      if (index.eopCount < LineIndex::kMaxEops) index.eops[index.eopCount] = cr;
      ++index.eopCount;
    }
    if (crs != 0) lastCr = base + 63 - static_cast<std::size_t>(std::countl_zero(crs));
    count += BitCount(crs);
    before = crs;
  }
  if (end % LineIndex::kStride == 0) index.crsBefore[end / LineIndex::kStride] = static_cast<std::uint32_t>(count);
  index.crs = count;
  index.lastCr = lastCr;
}

const unsigned char* FindFirst(const unsigned char* from, std::size_t count, unsigned char byte) {
  const void* found = std::memchr(from, byte, count);
  return found != nullptr ? static_cast<const unsigned char*>(found) : from + count;
}

// A text block: its Ctrl-Z, its first CR and its line index.
template <CrMaskFn CrMask, BitCountFn BitCount>
inline void NoteTextBlock(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  notes.ctrlZ = static_cast<std::size_t>(FindFirst(data, got, kCtrlZ) - data);
  notes.lineBreak = static_cast<std::size_t>(FindFirst(data, notes.ctrlZ, kCr) - data);
  if (notes.lineBreak < notes.ctrlZ) {
    IndexLines<CrMask, BitCount>(data, notes.ctrlZ, notes.lines);
  } else {
    // A block within one long line: nothing to count.
    LineIndex& index = notes.lines;
    index.end = notes.ctrlZ >= 2 ? notes.ctrlZ - 2 : 0;
    index.crs = 0;
    index.eopCount = 0;
    std::memset(index.crsBefore, 0, sizeof index.crsBefore);
  }
}

// A byte block: its first CR or LF.
void NoteByteBlock(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  const unsigned char* cr = FindFirst(data, got, kCr);
  notes.ctrlZ = got;
  notes.lineBreak = static_cast<std::size_t>(FindFirst(data, static_cast<std::size_t>(cr - data), kLf) - data);
}

// One way of looking for line ends, for the reader and for the workers.
struct LineScanner {
  void (*takeLines)(const unsigned char*, std::size_t, std::size_t, const LineIndex*, LineRun&);
  BlockNoter noteText;
};

void TakeLinesPortable(const unsigned char* buffer, std::size_t limit, std::size_t fill, const LineIndex* index,
                       LineRun& run) {
  TakeAnyLines<CrMaskPortable, BitCountPortable>(buffer, limit, fill, index, run);
}
void NoteTextPortable(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  NoteTextBlock<CrMaskPortable, BitCountPortable>(data, got, notes);
}

#if defined(VEKSHOW_SSE2_SCAN)
std::uint64_t CrMaskSse2(const unsigned char* p) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 4; ++i) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    mask |= static_cast<std::uint64_t>(bits) << (16 * i);
  }
  return mask;
}

void TakeLinesSse2(const unsigned char* buffer, std::size_t limit, std::size_t fill, const LineIndex* index,
                   LineRun& run) {
  TakeAnyLines<CrMaskSse2, BitCountPortable>(buffer, limit, fill, index, run);
}
void NoteTextSse2(const unsigned char* data, std::size_t got, BlockNotes& notes) {
  NoteTextBlock<CrMaskSse2, BitCountPortable>(data, got, notes);
}
#endif

#if defined(VEKSHOW_AVX2_SCAN)
__attribute__((target("avx2"))) inline std::uint64_t CrMaskAvx2(const unsigned char* p) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)));
  auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)));
  return lowBits | static_cast<std::uint64_t>(highBits) << 32;
}

// Every processor with AVX2 counts bits in one instruction.
__attribute__((target("avx2,popcnt"))) inline unsigned BitCountAvx2(std::uint64_t x) {
  return static_cast<unsigned>(std::popcount(x));
}

// Flattened, so that the masks and counts are built inline with AVX2.
__attribute__((target("avx2,popcnt"), flatten)) void TakeLinesAvx2(const unsigned char* buffer, std::size_t limit,
                                                                   std::size_t fill, const LineIndex* index,
                                                                   LineRun& run) {
  TakeAnyLines<CrMaskAvx2, BitCountAvx2>(buffer, limit, fill, index, run);
}
__attribute__((target("avx2,popcnt"), flatten)) void NoteTextAvx2(const unsigned char* data, std::size_t got,
                                                                  BlockNotes& notes) {
  NoteTextBlock<CrMaskAvx2, BitCountAvx2>(data, got, notes);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
}
#endif

LineScanner ChooseLineScanner(BufferedFileService::LineScan scan) {
#if defined(VEKSHOW_AVX2_SCAN)
  using LineScan = BufferedFileService::LineScan;
  if ((scan == LineScan::kFastest || scan == LineScan::kAvx2) && HasAvx2()) return {TakeLinesAvx2, NoteTextAvx2};
#endif
#if defined(VEKSHOW_SSE2_SCAN)
  if (scan != BufferedFileService::LineScan::kPortable) return {TakeLinesSse2, NoteTextSse2};
#endif
  (void)scan;
  return {TakeLinesPortable, NoteTextPortable};
}

void Pause() {
#if defined(VEKSHOW_SSE2_SCAN)
  _mm_pause();
#endif
}

// Waits until `ready` holds: spinning for about a millisecond, then
// yielding for as long again, then sleeping in steps that grow from 100
// microseconds to a millisecond. A block takes microseconds; a thread that
// sleeps lets its core go idle, and a virtual machine's idle core can take
// milliseconds to come back.
template <class Ready>
void WaitFor(Ready ready) {
  for (int i = 0; i < 50000; ++i) {
    if (ready()) return;
    Pause();
  }
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return;
    std::this_thread::yield();
  }
  for (auto step = std::chrono::microseconds(100); !ready(); step = std::min(2 * step, std::chrono::microseconds(1000)))
    std::this_thread::sleep_for(step);
}

}  // namespace

// ---- Reading ahead -----------------------------------------------------------

bool ReadAhead::Start(int handle, std::uint64_t offset, std::uint64_t end, BlockNoter noter) {
  Stop();
  handle_ = handle;
  start_ = offset;
  end_ = end;
  noter_ = noter;
  head_ = 0;
  holding_ = false;
  stopping_.store(false);
  next_.store(0);
  released_.store(0);
  endBlock_.store(end == kNoEnd ? kNoEnd : (end - offset + kFileBlockSize - 1) / kFileBlockSize);
  for (Slot& slot : state_) slot.filled.store(0);
  // One core is the reader's; the workers spin while they wait.
  unsigned cores = std::thread::hardware_concurrency();
  int workers = cores > 2 ? std::min(kWorkers, static_cast<int>(cores) - 1) : 1;
  int started = 0;
  try {
    for (; started < workers; ++started) workers_[started] = std::thread(&ReadAhead::Work, this);
  } catch (const std::system_error&) {
    // As many workers as the host gives; with none the blocks are read in turn.
  }
  active_ = started > 0;
  return active_;
}

std::uint64_t ReadAhead::NextOffset() const { return start_ + (holding_ ? head_ + 1 : head_) * kFileBlockSize; }

ReadAhead::Block ReadAhead::Next() {
  if (holding_) {
    ++head_;
    holding_ = false;
    released_.store(head_, std::memory_order_release);
  }
  Slot& slot = state_[head_ % kSlots];
  Block block;
  block.data = slots_ + (head_ % kSlots) * kFileBlockSize;
  // Nothing is read at or behind the end of the data.
  WaitFor([&] {
    return slot.filled.load(std::memory_order_acquire) == head_ + 1 ||
           head_ >= endBlock_.load(std::memory_order_acquire);
  });
  if (slot.filled.load(std::memory_order_acquire) != head_ + 1) return block;
  holding_ = true;
  block.got = slot.got;
  block.error = slot.error;
  block.notes = &slot.notes;
  return block;
}

void ReadAhead::Stop() {
  if (!active_) return;
  stopping_.store(true);
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  active_ = false;
}

void ReadAhead::EndAt(std::uint64_t block) {
  std::uint64_t end = endBlock_.load();
  while (block < end && !endBlock_.compare_exchange_weak(end, block)) {
  }
}

// Each worker takes the next block not yet taken, waits for its slot to be
// given back, and reads it whole: a short read goes on where it stopped, as
// the reader of the block would. A failure after some bytes ends the block
// there, and the reader meets it where it would have read on.
void ReadAhead::Work() {
  for (;;) {
    std::uint64_t block = next_.fetch_add(1);
    WaitFor([&] {
      return stopping_.load() || block >= endBlock_.load() ||
             block < released_.load(std::memory_order_acquire) + kSlots;
    });
    if (stopping_.load() || block >= endBlock_.load()) return;

    Slot& slot = state_[block % kSlots];
    unsigned char* data = slots_ + (block % kSlots) * kFileBlockSize;
    std::uint64_t offset = start_ + block * kFileBlockSize;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileBlockSize, end_ - offset));
    std::size_t got = 0;
    IoError error = kIoOk;
    while (got < want) {
      std::size_t piece = 0;
      error = files_.ReadAt(handle_, offset + got, data + got, want - got, piece);
      if (error != kIoOk || piece == 0) break;
      got += piece;
    }
    slot.got = got;
    slot.error = error;
    if (got > 0 || error == kIoOk) noter_(data, got, slot.notes);
    if (error != kIoOk || got < want || slot.notes.ctrlZ < got) EndAt(block + 1);
    slot.filled.store(block + 1, std::memory_order_release);
  }
}

// ---- The text file ---------------------------------------------------------

// The blocks read ahead are the one file's that reads ahead, for as long as
// its buffer is one of them.
bool BufferedFileService::MayReadAhead(AheadUser user) const {
  return aheadUser_ == AheadUser::kNone || (aheadUser_ == user && !ahead_.Active());
}

void BufferedFileService::LeaveReadAhead(AheadUser user) {
  if (aheadUser_ != user) return;
  ahead_.Stop();
  aheadUser_ = AheadUser::kNone;
}

IoError BufferedFileService::OpenText(const BoundedText& name) {
  if (text_.open) {
    IoError error = CloseText();
    if (error != kIoOk) return error;
  }
  int handle = -1;
  IoError error = files_.Open(name, handle);
  if (error != kIoOk) return error;
  text_.open = true;
  text_.handle = handle;
  text_.readsAhead = files_.ReadsAtOffsets(handle);
  text_.fileOffset = 0;
  text_.bufferOffset = 0;
  text_.buffer = text_.block;
  text_.notes = nullptr;
  text_.pendingError = kIoOk;
  text_.pos = 0;
  text_.limit = 0;
  text_.fill = 0;
  return kIoOk;
}

// Reads the next block once the buffer is used up. The first Ctrl-Z of a
// block is looked for once, here or by the worker that read it ahead, so
// that the line scan only has to look for CR, up to that point. Reading
// ahead starts once a whole block has been used, and stops behind the
// block where the data end, or with a Ctrl-Z, or that failed: from there
// on the blocks are read here again, as far as anything is read at all.
IoError BufferedFileService::RefillText() {
  bool whole = text_.fill == kBufferSize;
  text_.bufferOffset += text_.fill;
  text_.pos = 0;
  text_.limit = 0;
  text_.fill = 0;
  text_.notes = nullptr;
  if (text_.pendingError != kIoOk) {
    IoError error = text_.pendingError;
    text_.pendingError = kIoOk;
    return error;
  }
  if (whole && text_.readsAhead && MayReadAhead(AheadUser::kText) &&
      ahead_.Start(text_.handle, text_.bufferOffset, ReadAhead::kNoEnd, ChooseLineScanner(lineScan_).noteText))
    aheadUser_ = AheadUser::kText;
  if (aheadUser_ == AheadUser::kText && ahead_.Active()) {
    ReadAhead::Block block = ahead_.Next();
    text_.buffer = block.data;
    if (block.error != kIoOk && block.got == 0) {
      ahead_.Stop();
      return block.error;
    }
    if (block.notes != nullptr) {
      text_.pendingError = block.error;
      text_.fill = block.got;
      text_.notes = block.notes;
      text_.limit = block.notes->ctrlZ;
      if (block.got < kBufferSize || text_.limit < block.got) ahead_.Stop();
      return kIoOk;
    }
    ahead_.Stop();  // nothing was read ahead there: it is read here
  }
  if (aheadUser_ == AheadUser::kText) aheadUser_ = AheadUser::kNone;
  text_.buffer = text_.block;
  if (text_.fileOffset != text_.bufferOffset) {
    IoError error = files_.Seek(text_.handle, text_.bufferOffset);
    if (error != kIoOk) return error;
    text_.fileOffset = text_.bufferOffset;
  }
  std::size_t got = 0;
  IoError error = files_.Read(text_.handle, text_.buffer, kBufferSize, got);
  if (error != kIoOk) return error;
  text_.fileOffset += got;
  text_.fill = got;
  text_.limit = static_cast<std::size_t>(FindFirst(text_.buffer, got, kCtrlZ) - text_.buffer);
  return kIoOk;
}

// The part of a line beyond 255 characters is scanned like the rest and
// simply not stored, so a long line ends exactly as a short one does. Where
// a line goes on at the start of a block read ahead, its CR is in the
// block's notes.
IoError BufferedFileService::ReadLine(BoundedText& line) {
  ClearText(line);
  if (!text_.open) return kIoFileNotOpen;
  for (;;) {
    if (text_.pos == text_.fill) {
      IoError error = RefillText();
      if (error != kIoOk) return error;
      if (text_.fill == 0) return kIoOk;  // the end of the file ends the line
    }
    if (text_.pos == text_.limit) return kIoOk;  // in front of Ctrl-Z
    const unsigned char* start = text_.buffer + text_.pos;
    std::size_t span = text_.limit - text_.pos;
    std::size_t length = 0;
    if (text_.pos == 0 && text_.notes != nullptr) {
      length = text_.notes->lineBreak;
      StoreSpan(line, start, length);
    } else {
      length = ScanLine(line, start, span);
    }
    if (length == span) {
      text_.pos = text_.limit;
      continue;
    }
    text_.pos += length + 1;
    if (text_.pos == text_.fill) {
      IoError error = RefillText();
      if (error != kIoOk) return error;
    }
    if (text_.pos < text_.limit && text_.buffer[text_.pos] == kLf) ++text_.pos;
    return kIoOk;
  }
}

IoError BufferedFileService::TextAtEnd(bool& atEnd) {
  if (!text_.open) return kIoFileNotOpen;
  if (text_.pos == text_.fill) {
    IoError error = RefillText();
    if (error != kIoOk) return error;
  }
  atEnd = text_.pos == text_.limit;
  return kIoOk;
}

std::uint64_t BufferedFileService::TextOffset() {
  if (!text_.open) return 0;
  return text_.bufferOffset + text_.pos;
}

LineSkip BufferedFileService::SkipLines(BoundedText& lastLine) {
  auto take = ChooseLineScanner(lineScan_).takeLines;
  LineSkip skip;
  for (;;) {
    if (text_.open) {
      LineRun run;
      run.pos = text_.pos;
      take(text_.buffer, text_.limit, text_.fill, text_.notes != nullptr ? &text_.notes->lines : nullptr, run);
      text_.pos = run.pos;
      skip.lines += run.lines;
      if (run.ended) {
        AssignBytes(lastLine, text_.buffer + run.lastStart, run.lastLength);
        skip.terminator = run.terminator;
        skip.atEnd = run.atEnd;
        return skip;
      }
    }
    // The line at the block's end, in front of Ctrl-Z or at the end of the
    // file, or a file not open.
    if (SkipOneLine(lastLine, skip)) return skip;
  }
}

void BufferedFileService::UseLineScan(LineScan scan) { lineScan_ = scan; }

IoError BufferedFileService::CloseText() {
  if (!text_.open) return kIoFileNotOpen;
  LeaveReadAhead(AheadUser::kText);
  text_.open = false;
  return files_.Close(text_.handle);
}

// ---- The byte file ---------------------------------------------------------

IoError BufferedFileService::OpenBytes(const BoundedText& name) {
  if (bytes_.open) {
    IoError error = CloseBytes();
    if (error != kIoOk) return error;
  }
  int handle = -1;
  IoError error = files_.Open(name, handle);
  if (error != kIoOk) return error;
  std::uint64_t size = 0;
  error = files_.Size(handle, size);
  if (error != kIoOk) {
    files_.Close(handle);
    return error;
  }
  bytes_.open = true;
  bytes_.handle = handle;
  bytes_.readsAhead = files_.ReadsAtOffsets(handle);
  bytes_.buffer = bytes_.block;
  bytes_.notes = nullptr;
  bytes_.pendingError = kIoOk;
  bytes_.size = size;
  bytes_.position = 0;
  bytes_.fileOffset = 0;
  bytes_.bufferOffset = 0;
  bytes_.fill = 0;
  return kIoOk;
}

bool BufferedFileService::InByteBuffer(std::uint64_t position) const {
  return position >= bytes_.bufferOffset && position - bytes_.bufferOffset < bytes_.fill;
}

// Reads the block from `position` on; the file system seeks only when the
// block does not follow on from the last one read. Once a whole block has
// been used and the next follows on from it, the blocks are read ahead,
// until a seek elsewhere or a block that fails or falls short.
IoError BufferedFileService::FillBytesAt(std::uint64_t position) {
  bool follows = bytes_.fill == kBufferSize && position == bytes_.bufferOffset + bytes_.fill;
  bytes_.bufferOffset = position;
  bytes_.fill = 0;
  bytes_.notes = nullptr;
  bool mine = aheadUser_ == AheadUser::kBytes;
  if (mine && ahead_.Active() && ahead_.NextOffset() != position) ahead_.Stop();
  if (follows && bytes_.readsAhead && bytes_.size - position > kBufferSize && MayReadAhead(AheadUser::kBytes) &&
      ahead_.Start(bytes_.handle, position, bytes_.size, NoteByteBlock))
    aheadUser_ = AheadUser::kBytes;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, bytes_.size - position));
  if (aheadUser_ == AheadUser::kBytes && ahead_.Active()) {
    ReadAhead::Block block = ahead_.Next();
    bytes_.buffer = block.data;
    if (block.error != kIoOk && block.got == 0) {
      ahead_.Stop();
      return block.error;
    }
    if (block.notes != nullptr) {
      bytes_.fill = block.got;
      bytes_.notes = block.notes;
      bytes_.pendingError = block.error;
      bytes_.pendingErrorAt = position + block.got;
      if (block.got == 0) bytes_.size = position;  // cut short: the data end here
      if (block.got < want) ahead_.Stop();
      return kIoOk;
    }
    ahead_.Stop();  // nothing was read ahead there: it is read here
  }
  if (bytes_.pendingError != kIoOk) {
    IoError error = bytes_.pendingError;
    bytes_.pendingError = kIoOk;
    if (position == bytes_.pendingErrorAt) return error;
  }
  if (aheadUser_ == AheadUser::kBytes) aheadUser_ = AheadUser::kNone;
  bytes_.buffer = bytes_.block;
  if (bytes_.fileOffset != position) {
    IoError error = files_.Seek(bytes_.handle, position);
    if (error != kIoOk) return error;
    bytes_.fileOffset = position;
  }
  std::size_t got = 0;
  IoError error = files_.Read(bytes_.handle, bytes_.buffer, want, got);
  if (error != kIoOk) return error;
  bytes_.fileOffset += got;
  bytes_.fill = got;
  if (got == 0) bytes_.size = position;  // cut short: the data end here
  return kIoOk;
}

IoError BufferedFileService::ReadByte(std::uint8_t& byte) {
  if (!bytes_.open) return kIoFileNotOpen;
  if (bytes_.position >= bytes_.size) return kIoReadPastEnd;
  if (!InByteBuffer(bytes_.position)) {
    IoError error = FillBytesAt(bytes_.position);
    if (error != kIoOk) return error;
    if (bytes_.position >= bytes_.size) return kIoReadPastEnd;
  }
  byte = bytes_.buffer[bytes_.position - bytes_.bufferOffset];
  ++bytes_.position;
  return kIoOk;
}

IoError BufferedFileService::BytesAtEnd(bool& atEnd) {
  if (!bytes_.open) return kIoFileNotOpen;
  atEnd = bytes_.position >= bytes_.size;
  return kIoOk;
}

IoError BufferedFileService::BytePosition(std::uint64_t& position) {
  if (!bytes_.open) return kIoFileNotOpen;
  position = bytes_.position;
  return kIoOk;
}

// A seek into the buffer, or to where the next block starts anyway, costs
// the file system nothing; any other is passed on at once, as a reader
// without a buffer would.
IoError BufferedFileService::SeekBytes(std::uint64_t position) {
  if (!bytes_.open) return kIoFileNotOpen;
  if (!InByteBuffer(position) && position != bytes_.fileOffset) {
    IoError error = files_.Seek(bytes_.handle, position);
    if (error != kIoOk) return error;
    bytes_.fileOffset = position;
  }
  bytes_.position = position;
  return kIoOk;
}

IoError BufferedFileService::CloseBytes() {
  if (!bytes_.open) return kIoFileNotOpen;
  LeaveReadAhead(AheadUser::kBytes);
  bytes_.open = false;
  return files_.Close(bytes_.handle);
}

std::size_t BufferedFileService::BufferedBytes(const std::uint8_t*& bytes) {
  bytes = nullptr;
  if (!bytes_.open || !InByteBuffer(bytes_.position)) return 0;
  std::size_t at = static_cast<std::size_t>(bytes_.position - bytes_.bufferOffset);
  bytes = bytes_.buffer + at;
  return bytes_.fill - at;
}

std::size_t BufferedFileService::BufferedBytesWithoutLineBreak() {
  if (!bytes_.open || bytes_.notes == nullptr || !InByteBuffer(bytes_.position)) return 0;
  std::size_t at = static_cast<std::size_t>(bytes_.position - bytes_.bufferOffset);
  return at < bytes_.notes->lineBreak ? bytes_.notes->lineBreak - at : 0;
}

void BufferedFileService::ConsumeBuffered(std::size_t count) {
  const std::uint8_t* bytes = nullptr;
  std::size_t available = BufferedBytes(bytes);
  bytes_.position += std::min(count, available);
}

}  // namespace vekshow
