#include "picture/row_skip.h"

#include <algorithm>
#include <bit>

#include "picture/vek_format.h"

namespace vekshow {

namespace {

using BitCountFn = unsigned (*)(std::uint64_t);

// Without a population count instruction, std::popcount is a call.
unsigned BitCountPortable(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// The CRs of the block's 64-byte window at `base`, those in front of `end`
// only.
inline std::uint64_t CrsBefore(const BufferedBlock& block, std::size_t base, std::size_t end) {
  std::uint64_t crs = block.crs[base / 64];
  if (end - base < 64) crs &= (std::uint64_t{1} << (end - base)) - 1;
  return crs;
}

bool IsEop(const std::uint8_t* at) { return at[0] == 'e' && at[1] == 'o' && at[2] == 'p'; }

// Whether a line starts at `s`, the skip having started at `pos`: at the
// start, behind a CR, or behind the LF of a CR LF.
bool LineStartsAt(const std::uint8_t* data, std::size_t pos, std::size_t s) {
  if (s == pos) return true;
  std::uint8_t before = data[s - 1];
  return before == kCr || (before == kLf && s - 1 > pos && data[s - 2] == kCr);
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

// Behind the bulk count: the line behind a CR starts past that CR and the
// LF behind it.
std::size_t BehindLineEnd(const std::uint8_t* data, std::size_t cr) { return data[cr + 1] == kLf ? cr + 2 : cr + 1; }

// Takes the lines from run.pos on that end at a CR in front of the block's
// end and whose CR, LF and end test all lie in front of its fill: for them
// ReadLine and TextAtEnd would read nothing, and the next byte alone tells
// the end test.
void TakeWholeLines(const BufferedBlock& block, LineRun& run) {
  const std::uint8_t* data = block.data;
  const std::size_t limit = block.end;
  std::size_t pos = run.pos;
  if (pos >= limit) return;
  std::size_t base = pos & ~std::size_t{63};
  std::uint64_t crs = CrsBefore(block, base, limit) & (~std::uint64_t{0} << (pos - base));
  for (;;) {
    if (crs == 0) {
      base += 64;
      if (base >= limit) break;
      crs = CrsBefore(block, base, limit);
      continue;
    }
    std::size_t cr = base + static_cast<std::size_t>(std::countr_zero(crs));
    crs &= crs - 1;
    std::size_t next = cr + 1;
    if (next < limit && data[next] == kLf) ++next;
    if (next >= block.fill) break;  // the line end or the end test reads the next block
    ++run.lines;
    bool terminator = cr - pos == 3 && IsEop(data + pos);
    if (terminator || next == limit) return EndWithLine(run, pos, cr, next, terminator, next == limit);
    pos = next;
  }
  run.pos = pos;
}

// Most of a block is counted in bulk, a window at a time: every CR ends one
// line, and those up to two bytes before the block's end end theirs, LF
// included, in front of it. A line can only be "eop" where it starts the
// skip or its CR stands near the CR before, and only there is it looked at.
// The lines from the last CR counted on are taken one by one.
template <BitCountFn BitCount>
inline void TakeLines(const BufferedBlock& block, LineRun& run) {
  const std::uint8_t* data = block.data;
  const std::size_t limit = block.end;
  const std::size_t pos = run.pos;
  if (limit >= 2 && pos + 2 < limit) {
    const std::size_t end = limit - 2;
    if (pos + 3 < end && IsEop(data + pos) && data[pos + 3] == kCr) {
      ++run.lines;
      return EndWithLine(run, pos, pos + 3, BehindLineEnd(data, pos + 3), true, false);
    }
    std::uint64_t lines = 0;
    std::uint64_t before = 0;
    std::size_t base = pos & ~std::size_t{63};
    std::uint64_t crs = CrsBefore(block, base, end) & (~std::uint64_t{0} << (pos - base));
    for (;;) {
      for (std::uint64_t near = NearCrs(crs, before); near != 0; near &= near - 1) {
        auto bit = static_cast<unsigned>(std::countr_zero(near));
        std::size_t cr = base + bit;
        if (IsEop(data + cr - 3) && LineStartsAt(data, pos, cr - 3)) {
          run.lines += lines + BitCount(crs & ((std::uint64_t{2} << bit) - 1));
          return EndWithLine(run, cr - 3, cr, BehindLineEnd(data, cr), true, false);
        }
      }
      lines += BitCount(crs);
      base += 64;
      if (base >= end) break;
      before = crs;
      crs = CrsBefore(block, base, end);
    }
    if (lines > 0) {
      run.lines += lines;
      std::size_t lastCr = end - 1;
      while (data[lastCr] != kCr) --lastCr;
      run.pos = BehindLineEnd(data, lastCr);
    }
  }
  TakeWholeLines(block, run);
}

void TakeLinesPortable(const BufferedBlock& block, LineRun& run) { TakeLines<BitCountPortable>(block, run); }

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("popcnt"))) inline unsigned BitCountInstruction(std::uint64_t x) {
  return static_cast<unsigned>(std::popcount(x));
}

// Flattened, so that the counts are built inline with the instruction.
__attribute__((target("popcnt"), flatten)) void TakeLinesCounting(const BufferedBlock& block, LineRun& run) {
  TakeLines<BitCountInstruction>(block, run);
}

bool HasBitCountInstruction() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}
#else
void TakeLinesCounting(const BufferedBlock& block, LineRun& run) { TakeLines<BitCountPortable>(block, run); }
bool HasBitCountInstruction() { return false; }
#endif

using TakeLinesFn = void (*)(const BufferedBlock&, LineRun&);

TakeLinesFn ChooseTakeLines(BitCounting counting) {
  if (counting == BitCounting::kFastest && HasBitCountInstruction()) return TakeLinesCounting;
  return TakeLinesPortable;
}

// One line the plain way: it and its end test go into `skip`. True when the
// skip is over there.
bool SkipOneLine(FileService& files, BoundedText& lastLine, LineSkip& skip) {
  skip.error = files.ReadLine(lastLine);
  if (skip.error != kIoOk) return true;
  ++skip.lines;
  skip.error = files.TextAtEnd(skip.atEnd);
  if (skip.error != kIoOk) {
    skip.endTestFailed = true;
    return true;
  }
  skip.terminator = IsTerminator(lastLine);
  return skip.terminator || skip.atEnd;
}

// The first CR or LF at or behind `from` and in front of `to`, or `to`.
std::size_t FindLineBreak(const BufferedBlock& block, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  std::size_t word = from / 64;
  std::uint64_t bits = (block.crs[word] | block.lfs[word]) & (~std::uint64_t{0} << (from % 64));
  const std::size_t lastWord = (to - 1) / 64;
  while (bits == 0) {
    if (++word > lastWord) return to;
    bits = block.crs[word] | block.lfs[word];
  }
  return std::min(to, word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace

LineSkip SkipLines(FileService& files, BoundedText& lastLine, const std::atomic<bool>* cancel, BitCounting counting) {
  const TakeLinesFn take = ChooseTakeLines(counting);
  LineSkip skip;
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      skip.cancelled = true;
      return skip;
    }
    BufferedBlock block = files.Buffered(FileKind::kText);
    if (block.Available() > 0) {
      LineRun run;
      run.pos = block.at;
      take(block, run);
      files.Consume(FileKind::kText, run.pos - block.at);
      skip.lines += run.lines;
      if (run.ended) {
        AssignBytes(lastLine, block.data + run.lastStart, run.lastLength);
        skip.terminator = run.terminator;
        skip.atEnd = run.atEnd;
        return skip;
      }
    }
    // The line at the block's end, in front of Ctrl-Z or at the end of the
    // file, or a file with nothing at hand.
    if (SkipOneLine(files, lastLine, skip)) return skip;
  }
}

LineSkip SkipLinesOneByOne(FileService& files, BoundedText& lastLine) {
  LineSkip skip;
  while (!SkipOneLine(files, lastLine, skip)) {
  }
  return skip;
}

ChunkRun SplitIntoChunks(const BufferedBlock& block) {
  ChunkRun run;
  const std::uint8_t* data = block.data;
  const std::size_t end = block.end;
  std::size_t p = block.at;
  std::size_t lineBreak = FindLineBreak(block, p, end);
  while (end - p > static_cast<std::size_t>(kChunkBytes)) {
    if (lineBreak < p) lineBreak = FindLineBreak(block, p, end);
    if (lineBreak - p >= static_cast<std::size_t>(kChunkBytes)) {
      // Whole chunks up to the line break, as many as lie before the last byte.
      std::size_t whole = (lineBreak - p) / kChunkBytes;
      std::size_t room = (end - p - 1) / kChunkBytes;
      whole = std::min(whole, room);
      p += whole * kChunkBytes;
      run.chunks += whole;
      continue;
    }
    // A chunk ended by the line break, which it consumes.
    bool eop = lineBreak - p == 3 && IsEop(data + p);
    p = lineBreak + 1;
    ++run.chunks;
    if (eop) {
      run.terminator = true;
      break;
    }
  }
  run.bytes = p - block.at;
  return run;
}

}  // namespace vekshow
