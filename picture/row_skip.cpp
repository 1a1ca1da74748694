// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/row_skip.h"

#include <algorithm>
#include <cstring>

#include "picture/vek_format.h"

namespace vekshow {

namespace {

bool IsEop(const std::uint8_t* at) { return at[0] == 'e' && at[1] == 'o' && at[2] == 'p'; }

// Whether a line starts at `s`, the skip having started at `pos`: at the
// start, behind a CR, or behind the LF of a CR LF.
bool LineStartsAt(const std::uint8_t* data, std::size_t pos, std::size_t s) {
  if (s == pos) return true;
  std::uint8_t before = data[s - 1];
  return before == kCr || (before == kLf && s - 1 > pos && data[s - 2] == kCr);
}

// The CRs in data[from, to).
std::uint64_t CountCrs(const std::uint8_t* data, std::size_t from, std::size_t to) {
  std::uint64_t count = 0;
  for (const std::uint8_t* p = data + from; p < data + to; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, kCr, static_cast<std::size_t>(data + to - p)));
    if (p == nullptr) break;
    ++count;
  }
  return count;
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
// the end test. One line at a time.
void TakeWholeLines(const BufferedBlock& block, LineRun& run) {
  const std::uint8_t* data = block.data;
  const std::size_t limit = block.end;
  std::size_t pos = run.pos;
  while (pos < limit) {
    const void* found = std::memchr(data + pos, kCr, limit - pos);
    if (found == nullptr) break;
    std::size_t cr = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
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

// Most of a block is taken by its notes: every CR ends one line, and those
// up to two bytes before the block's end end theirs, LF included, in front
// of it. A line can only be "eop" where it starts the skip or its CR
// stands close behind the CR before, which the notes list; only those
// lines are looked at. The lines from the last CR counted on are taken one
// by one, and so is a block with more close CRs than the notes list.
void TakeLines(const BufferedBlock& block, LineRun& run) {
  const std::uint8_t* data = block.data;
  const BlockNotes& notes = *block.notes;
  const std::size_t limit = block.end;
  const std::size_t pos = run.pos;
  if (limit >= 2 && pos + 2 < limit && notes.closeCrs <= static_cast<std::uint32_t>(BlockNotes::kListed)) {
    const std::size_t end = limit - 2;
    if (pos + 3 < end && IsEop(data + pos) && data[pos + 3] == kCr) {
      ++run.lines;
      return EndWithLine(run, pos, pos + 3, BehindLineEnd(data, pos + 3), true, false);
    }
    for (std::uint32_t i = 0; i < notes.closeCrs; ++i) {
      std::size_t cr = notes.closeCr[i];
      if (cr < pos + 4) continue;
      if (cr >= end) break;
      if (IsEop(data + cr - 3) && LineStartsAt(data, pos, cr - 3)) {
        run.lines += CountCrs(data, pos, cr + 1);
        return EndWithLine(run, cr - 3, cr, BehindLineEnd(data, cr), true, false);
      }
    }
    // The CRs in [pos, end): the notes count them up to the block's end.
    std::uint64_t inFront = pos > 0 ? CountCrs(data, 0, pos) : 0;
    std::uint64_t lines = notes.crs - inFront - CountCrs(data, end, limit);
    if (lines > 0) {
      std::size_t lastCr = notes.lastCr;
      if (lastCr >= end) {
        lastCr = end - 1;
        while (data[lastCr] != kCr) --lastCr;
      }
      run.lines += lines;
      run.pos = BehindLineEnd(data, lastCr);
    }
  }
  TakeWholeLines(block, run);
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

// The first CR or LF at or behind `from` and in front of `to`, or `to`: from
// the notes' list while it reaches, then from the bytes.
std::size_t FindLineBreak(const BufferedBlock& block, std::size_t from, std::size_t to) {
  const BlockNotes& notes = *block.notes;
  const std::uint32_t listed = std::min<std::uint32_t>(notes.breaks, BlockNotes::kListed);
  for (std::uint32_t i = 0; i < listed; ++i)
    if (notes.breakAt[i] >= from) return std::min<std::size_t>(to, notes.breakAt[i]);
  if (notes.breaks <= listed) return to;
  std::size_t at = std::max<std::size_t>(from, notes.breakAt[listed - 1] + 1);
  for (; at < to; ++at)
    if (block.data[at] == kCr || block.data[at] == kLf) return at;
  return to;
}

}  // namespace

LineSkip SkipLines(FileService& files, BoundedText& lastLine, const std::atomic<bool>* cancel) {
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
      TakeLines(block, run);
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
