/*
 * Drives the buffered file service over files held in memory and checks its lines, bytes,
 * positions, error codes and reading ahead. Tables of inputs are run again with tiny read sizes,
 * so that block boundaries fall between any two bytes. Bulk tests look at a block through
 * Buffered, move on with Consume, and have ExpectNotesRight work out the block's notes a second
 * time. The tests of reading ahead run one script of calls with it and without it and compare the
 * two traces. The memory file system's counters of reads, seeks and open handles show what a call
 * cost and whether files were closed.
 */
#include "platform/files/buffered_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ahead_files.h"
#include "support/memory_files.h"

namespace vekshow {
namespace {

using testing::AheadCase;
using testing::AsString;
using testing::FailingFileService;
using testing::FileOp;
using testing::MemoryFiles;
using testing::Repeat;
using testing::Trace;

// Inputs are measured in the service's own buffer size, so their critical bytes stay at a block's
// edge if that size changes. Some tests add plain offsets such as 5000 that are meant to fall
// inside a block, so the size has to stay above those.
constexpr std::size_t kBlock = BufferedFileService::kBufferSize;

// Whole reads, and reads so small that every byte sits at a block boundary.
constexpr std::size_t kPieces[] = {0, 1, 2, 3};

// Ctrl-Z ends a text file at the place where it stands, while a byte file reads it like any other
// byte. It is a string so that it can be joined into the inputs below.
const std::string kZ = "\x1a";  // Ctrl-Z

// The notes of a block say exactly where its CRs, LFs and first Ctrl-Z
// stand, as the file's kind needs them, worked out here the plain way.
void ExpectNotesRight(const BufferedBlock& block, FileKind kind = FileKind::kBytes) {
  const std::uint8_t* d = block.data;
  const BlockNotes& notes = *block.notes;
  BlockNotes expected;
  // The block's fill stands for "no Ctrl-Z". For a byte file it stays at that value even if the
  // block holds the byte 0x1a.
  expected.ctrlZ = block.fill;
  if (kind == FileKind::kText) {
    for (std::size_t i = 0; i < block.fill; ++i)
      if (d[i] == 0x1a) {
        expected.ctrlZ = i;
        break;
      }
  }
  // Both CR positions start at the text's end within the block, which stands for "no CR". No CR
  // that counts can have that index, so the test further down for the first CR cannot mistake one.
  std::size_t firstCr = expected.ctrlZ;
  std::size_t lastCr = expected.ctrlZ;
  bool lfs = false;
  for (std::size_t i = 0; i < block.fill; ++i) {
    bool cr = d[i] == '\r';
    if (kind == FileKind::kBytes) {
      if (cr || d[i] == '\n') {
        // Only the first kListed positions are kept, but the count goes on past them. CR LF counts
        // as two breaks here, one for each byte.
        if (expected.breaks < BlockNotes::kListed) expected.breakAt[expected.breaks] = static_cast<std::uint32_t>(i);
        ++expected.breaks;
      }
      // Byte files need the break list only, so their CR counts stay as BlockNotes sets them at
      // first, and firstCr and lastCr stay at the fill.
      continue;
    }
    // What stands behind the first Ctrl-Z is no longer text and must not show in the notes.
    if (i >= expected.ctrlZ) continue;
    lfs = lfs || d[i] == '\n';
    if (!cr) continue;
    if (firstCr == expected.ctrlZ) firstCr = i;
    lastCr = i;
    ++expected.crs;
    // A CR is close when another stands four or five bytes before it, as around a line of three
    // characters: in "\reop\r" the CRs are at 0 and 4, in "\r\neop\r" at 0 and 5. Only bytes of
    // this block are looked at, so a pair split by the block's edge is not noted.
    if ((i >= 4 && d[i - 4] == '\r') || (i >= 5 && d[i - 5] == '\r')) {
      if (expected.closeCrs < BlockNotes::kListed) expected.closeCr[expected.closeCrs] = static_cast<std::uint32_t>(i);
      ++expected.closeCrs;
    }
  }
  expected.firstCr = firstCr;
  expected.lastCr = lastCr;
  // For text, breaks counts the CRs and adds one if there is any LF at all, however many: three CR
  // LF pairs give 3 + 1 = 4, not 6.
  if (kind == FileKind::kText) expected.breaks = expected.crs + (lfs ? 1 : 0);
  // The lists are compared only as far as they are filled, the smaller of the count and kListed.
  // Entries behind that may hold anything.
  auto same = [](const BlockNotes& a, const BlockNotes& b) {
    return a.ctrlZ == b.ctrlZ && a.crs == b.crs && a.firstCr == b.firstCr && a.lastCr == b.lastCr &&
           a.closeCrs == b.closeCrs && a.breaks == b.breaks &&
           std::equal(a.closeCr, a.closeCr + std::min<std::uint32_t>(a.closeCrs, BlockNotes::kListed), b.closeCr) &&
           std::equal(a.breakAt, a.breakAt + std::min<std::uint32_t>(a.breaks, BlockNotes::kListed), b.breakAt);
  };
  EXPECT_TRUE(same(notes, expected)) << "notes: " << notes.crs << " CRs from " << notes.firstCr << " to "
                                     << notes.lastCr << ", " << notes.closeCrs << " close, " << notes.breaks
                                     << " breaks, Ctrl-Z at " << notes.ctrlZ << "; expected " << expected.crs
                                     << " CRs from " << expected.firstCr << " to " << expected.lastCr << ", "
                                     << expected.closeCrs << " close, " << expected.breaks << " breaks, Ctrl-Z at "
                                     << expected.ctrlZ;
}

// ---- Text lines -------------------------------------------------------------

struct ExpectedLine {
  std::string text;
  // What TextAtEnd has to say once this line has been read.
  bool atEndAfter;
  // Counts the bytes consumed, not the characters kept: 256 characters and CR LF give 258,
  // although the text holds only 255.
  std::uint64_t offsetAfter;
};

struct LineCase {
  const char* name;
  std::string input;
  // True for the empty file and for a Ctrl-Z as the first byte: there is no line at all, and lines
  // stays empty.
  bool atEndAtOpen;
  std::vector<ExpectedLine> lines;  // up to the end; further reads give ""
};

// The cases pin one rule above all: a CR ends a line and takes at most one LF along. So
// "ab\r\n\ncd" goes on with "\ncd", and "ab\r\r\ncd" has an empty line between offsets 3 and 5. If
// a Ctrl-Z follows the CR, the offset stays at 3 and the LF behind it is never reached.
const std::vector<LineCase>& LineCases() {
  // clang-format off
  static const std::vector<LineCase> cases = {
      {"CR ends a line", "ab\rcd\r", false, {{"ab", false, 3}, {"cd", true, 6}}},
      {"CR LF", "ab\r\ncd\r\n", false, {{"ab", false, 4}, {"cd", true, 8}}},
      {"CR LF LF keeps the second LF", "ab\r\n\ncd\r\n", false, {{"ab", false, 4}, {"\ncd", true, 9}}},
      {"lone LF is a character", "ab\ncd", false, {{"ab\ncd", true, 5}}},
      {"LF CR", "ab\n\rcd", false, {{"ab\n", false, 4}, {"cd", true, 6}}},
      {"CR CR LF", "ab\r\r\ncd", false, {{"ab", false, 3}, {"", false, 5}, {"cd", true, 7}}},
      {"empty lines", "\r\n\r\nab", false, {{"", false, 2}, {"", false, 4}, {"ab", true, 6}}},
      {"Ctrl-Z inside a line", "ab" + kZ + "cd\r\nef", false, {{"ab", true, 2}}},
      {"Ctrl-Z at the start", kZ + "ab\r\n", true, {}},
      {"Ctrl-Z after CR", "ab\r" + kZ + "\ncd", false, {{"ab", true, 3}}},
      {"Ctrl-Z after CR LF", "ab\r\n" + kZ + "cd", false, {{"ab", true, 4}}},
      {"last line without line end", "ab\r\ncd", false, {{"ab", false, 4}, {"cd", true, 6}}},
      {"last line ends in CR", "ab\r", false, {{"ab", true, 3}}},
      {"last line followed by an empty line", "ab\r\n\r\n", false, {{"ab", false, 4}, {"", true, 6}}},
      {"lone LF after the last line", "ab\r\n\n", false, {{"ab", false, 4}, {"\n", true, 5}}},
      {"empty file", "", true, {}},
      {"only CR LF", "\r\n", false, {{"", true, 2}}},
      {"255 characters are kept", Repeat(255, 'x') + "\r\nab", false, {{Repeat(255, 'x'), false, 257}, {"ab", true, 259}}},
      {"256 characters are cut", Repeat(256, 'x') + "\r\nab", false, {{Repeat(255, 'x'), false, 258}, {"ab", true, 260}}},
      {"300 characters, then a normal line",
       Repeat(300, 'x') + "\r\nnext\r\n",
       false,
       {{Repeat(255, 'x'), false, 302}, {"next", true, 308}}},
      {"cut line ends in CR LF LF", Repeat(300, 'x') + "\r\n\nab", false, {{Repeat(255, 'x'), false, 302}, {"\nab", true, 305}}},
      {"lone LF in the cut rest",
       Repeat(260, 'x') + "\n" + Repeat(10, 'y') + "\r\nab",
       false,
       {{Repeat(255, 'x'), false, 273}, {"ab", true, 275}}},
      {"Ctrl-Z in the cut rest", Repeat(260, 'x') + kZ + "ab", false, {{Repeat(255, 'x'), true, 260}}},
      {"cut line runs to the end", Repeat(300, 'x'), false, {{Repeat(255, 'x'), true, 300}}},
      {"cut line ends in CR at the end", Repeat(300, 'x') + "\r", false, {{Repeat(255, 'x'), true, 301}}},
      {"CR LF split by the block boundary",
       Repeat(kBlock - 1, 'x') + "\r\nab",
       false,
       {{Repeat(255, 'x'), false, kBlock + 1}, {"ab", true, kBlock + 3}}},
      {"Ctrl-Z first in the second block",
       Repeat(kBlock - 2, 'y') + "\r\n" + kZ + "ab",
       false,
       {{Repeat(255, 'y'), true, kBlock}}},
  };
  // clang-format on
  return cases;
}

// Lines of every length around the sixteen-byte blocks of the scan and
// around the 255 stored characters, each with CR LF.
LineCase LinesOfManyLengths() {
  LineCase c{"lines of many lengths", "", false, {}};
  std::vector<std::size_t> lengths;
  // Lengths 0 to 40 pass the multiples 16 and 32; the second range passes 240 and 272 and the cut
  // at 255.
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n = 238; n <= 275; ++n) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::string text;
    // The first letter moves on with the length, so text taken from a neighbouring line shows up
    // as a difference.
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (i + n) % 26);
    c.input += text + "\r\n";
    // The offset is the input's size after the CR LF was added, so it counts the whole line even
    // where the expected text is cut at 255.
    c.lines.push_back({text.substr(0, 255), false, c.input.size()});
  }
  c.lines.back().atEndAfter = true;
  return c;
}

// Runs every case with every read size, once testing the end after each
// line and once without (then a line read itself meets the block ends).
TEST(TextLines, FollowTheLineRules) {
  // A copy, because the shared table is const and one more case is added.
  std::vector<LineCase> cases = LineCases();
  cases.push_back(LinesOfManyLengths());
  for (const LineCase& c : cases) {
    for (std::size_t piece : kPieces) {
      for (bool testEnds : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", read size " + std::to_string(piece) + (testEnds ? ", end tests" : ""));
        MemoryFiles f(piece);
        f.fs.AddFile("P.VEK", c.input);
        ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
        // Starts as the opposite of the answer, so the check fails if TextAtEnd leaves the
        // variable untouched.
        bool atEnd = !c.atEndAtOpen;
        if (testEnds) {
          ASSERT_EQ(f->TextAtEnd(atEnd), kIoOk);
          EXPECT_EQ(atEnd, c.atEndAtOpen);
        }
        // Remembers the last line's offset for the reads past the end; it stays 0 when the file
        // has no lines.
        std::uint64_t offset = 0;
        BoundedText line;
        for (const ExpectedLine& expected : c.lines) {
          ASSERT_EQ(f->ReadLine(line), kIoOk);
          EXPECT_EQ(AsString(line), expected.text);
          EXPECT_EQ(f->TextOffset(), expected.offsetAfter);
          if (testEnds) {
            ASSERT_EQ(f->TextAtEnd(atEnd), kIoOk);
            EXPECT_EQ(atEnd, expected.atEndAfter);
          }
          offset = expected.offsetAfter;
        }
        // Reading past the end is no error for a text file: it gives an empty line in place of the
        // stale text, and the offset does not move. It is done twice to show that the state holds.
        for (int again = 0; again < 2; ++again) {
          AssignLiteral(line, "stale");
          ASSERT_EQ(f->ReadLine(line), kIoOk);
          EXPECT_EQ(line.length, 0);
          ASSERT_EQ(f->TextAtEnd(atEnd), kIoOk);
          EXPECT_TRUE(atEnd);
          EXPECT_EQ(f->TextOffset(), offset);
        }
        EXPECT_EQ(f->CloseText(), kIoOk);
        EXPECT_EQ(f.fs.OpenHandles(), 0);
      }
    }
  }
}

TEST(TextLines, NothingBehindCtrlZIsConsumed) {
  // With one byte to a read, any byte fetched from behind the Ctrl-Z would show as one more read.
  MemoryFiles f(1);
  f.fs.AddFile("P.VEK", "ab\r\n" + kZ + "cd\r\n");
  ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  ASSERT_EQ(f->ReadLine(line), kIoOk);
  int readsAtCtrlZ = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f->ReadLine(line), kIoOk);
    bool atEnd = false;
    ASSERT_EQ(f->TextAtEnd(atEnd), kIoOk);
    // The first round may still read as far as the Ctrl-Z. The count is taken after it, so the two
    // rounds that follow must manage without a read.
    if (i == 0) readsAtCtrlZ = f.fs.reads;
  }
  EXPECT_EQ(f.fs.reads, readsAtCtrlZ);
  // Only "ab\r\n" is consumed; the Ctrl-Z itself is not counted.
  EXPECT_EQ(f->TextOffset(), 4u);
}

TEST(TextLines, ManyShortLinesTakeFewReads) {
  std::string input;
  while (input.size() < (1u << 20)) input += "0123456789abcdef\r\n";
  MemoryFiles f;
  f.fs.AddFile("BIG.VEK", input);
  ASSERT_EQ(f->OpenText(MakeText("BIG.VEK")), kIoOk);
  BoundedText line;
  bool atEnd = false;
  long lines = 0;
  while (!atEnd) {
    ASSERT_EQ(f->ReadLine(line), kIoOk);
    ASSERT_EQ(AsString(line), "0123456789abcdef");
    ++lines;
    ASSERT_EQ(f->TextAtEnd(atEnd), kIoOk);
  }
  // A line is 16 characters and CR LF, 18 bytes. The input grows past 1048576 bytes to 58255
  // lines, which is 1048590 bytes.
  EXPECT_EQ(lines, static_cast<long>(input.size() / 18));
  // The two reads on top leave room for the last block, which is only partly filled, and for one
  // that finds the end.
  EXPECT_LE(f.fs.reads, static_cast<int>(input.size() / kBlock) + 2);
}

// ---- The byte file ------------------------------------------------------------

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  // i * 7 alone would repeat every 256 bytes, and data from a wrong block could look right. The
  // slow term i / 251 prevents that: byte 0 is 0, while byte 256 is (1792 + 1) % 256 = 1.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// Goes through an unsigned byte, since a plain char may be signed and a value such as 0xFF would
// then compare as -1.
std::uint8_t At(const std::string& s, std::uint64_t i) {
  return static_cast<std::uint8_t>(s[static_cast<std::size_t>(i)]);
}

TEST(ByteFile, ReadsToTheEndAndNoFurther) {
  const std::string input = "a\r\n" + kZ + "b";
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("read size " + std::to_string(piece));
    MemoryFiles f(piece);
    f.fs.AddFile("P.VEK", input);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
    // Position and end flag start with wrong values, so calls that report success without setting
    // them are noticed.
    std::uint64_t position = 99;
    bool atEnd = true;
    for (std::size_t i = 0; i < input.size(); ++i) {
      ASSERT_EQ(f->BytePosition(position), kIoOk);
      EXPECT_EQ(position, i);
      ASSERT_EQ(f->BytesAtEnd(atEnd), kIoOk);
      EXPECT_FALSE(atEnd);
      std::uint8_t byte = 0;
      ASSERT_EQ(f->ReadByte(byte), kIoOk);
      EXPECT_EQ(byte, At(input, i));
    }
    ASSERT_EQ(f->BytesAtEnd(atEnd), kIoOk);
    EXPECT_TRUE(atEnd);
    std::uint8_t byte = 0x55;
    // Unlike a text line, a byte read past the end is an error, each time it is tried. The
    // caller's variable keeps its value and the position stays at the file's size.
    EXPECT_EQ(f->ReadByte(byte), kIoReadPastEnd);
    EXPECT_EQ(f->ReadByte(byte), kIoReadPastEnd);
    EXPECT_EQ(byte, 0x55);
    ASSERT_EQ(f->BytePosition(position), kIoOk);
    EXPECT_EQ(position, input.size());
    EXPECT_EQ(f->CloseBytes(), kIoOk);
    EXPECT_EQ(f.fs.OpenHandles(), 0);
  }
}

TEST(ByteFile, EmptyFileIsAtItsEnd) {
  MemoryFiles f;
  f.fs.AddFile("E.VEK", "");
  ASSERT_EQ(f->OpenBytes(MakeText("E.VEK")), kIoOk);
  bool atEnd = false;
  ASSERT_EQ(f->BytesAtEnd(atEnd), kIoOk);
  EXPECT_TRUE(atEnd);
  std::uint8_t byte = 7;
  EXPECT_EQ(f->ReadByte(byte), kIoReadPastEnd);
  EXPECT_EQ(byte, 7);
}

// The step back behind a skipped line: the byte read last is read again,
// without the file system, wherever the block boundaries fall.
TEST(ByteFile, StepBackOneByteRereadsIt) {
  const std::string input = Pattern(kBlock + 40);
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("read size " + std::to_string(piece));
    MemoryFiles f(piece);
    f.fs.AddFile("P.VEK", input);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
    std::size_t checked = piece == 0 ? input.size() : 600;  // byte-sized reads: a start is enough
    for (std::uint64_t i = 0; i < checked; ++i) {
      std::uint8_t byte = 0;
      ASSERT_EQ(f->ReadByte(byte), kIoOk);
      // The byte at i was just read, so this puts the position back on it. The block that holds it
      // has to stay at hand, even when it is the only byte of that block.
      ASSERT_EQ(f->SeekBytes(i), kIoOk);
      std::uint8_t again = 0;
      ASSERT_EQ(f->ReadByte(again), kIoOk);
      ASSERT_EQ(again, At(input, i)) << "at " << i;
      ASSERT_EQ(byte, again);
    }
    EXPECT_EQ(f.fs.seeks, 0);
  }
}

TEST(ByteFile, SeeksAnywhere) {
  const std::string input = Pattern(3 * kBlock + 17);
  const std::uint64_t size = input.size();
  MemoryFiles f;
  f.fs.AddFile("P.VEK", input);
  ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
  // The targets go forwards and backwards, to both sides of a block's edge, and at last into the
  // short remainder of 17 bytes.
  for (std::uint64_t target :
       {std::uint64_t{5}, std::uint64_t{kBlock - 1}, std::uint64_t{kBlock}, std::uint64_t{2 * kBlock + 5}, size - 1,
        std::uint64_t{1}, std::uint64_t{0}, std::uint64_t{3 * kBlock}}) {
    SCOPED_TRACE("seek to " + std::to_string(target));
    ASSERT_EQ(f->SeekBytes(target), kIoOk);
    std::uint64_t position = 0;
    ASSERT_EQ(f->BytePosition(position), kIoOk);
    EXPECT_EQ(position, target);
    std::uint8_t byte = 0;
    ASSERT_EQ(f->ReadByte(byte), kIoOk);
    EXPECT_EQ(byte, At(input, target));
  }
  // Within the block just read, from 10 on: no call of the file system.
  ASSERT_EQ(f->SeekBytes(10), kIoOk);
  std::uint8_t byte = 0;
  ASSERT_EQ(f->ReadByte(byte), kIoOk);
  int reads = f.fs.reads;
  int seeks = f.fs.seeks;
  // The block was loaded from byte 10, so it reaches to kBlock + 9. The targets are a byte inside
  // it, its first byte and its last one; none may cost a read or a seek.
  for (std::uint64_t target : {std::uint64_t{1000}, std::uint64_t{10}, std::uint64_t{kBlock + 9}}) {
    ASSERT_EQ(f->SeekBytes(target), kIoOk);
    ASSERT_EQ(f->ReadByte(byte), kIoOk);
    EXPECT_EQ(byte, At(input, target));
  }
  EXPECT_EQ(f.fs.reads, reads);
  EXPECT_EQ(f.fs.seeks, seeks);
  // At and beyond the end.
  for (std::uint64_t target : {size, size + 10}) {
    // A seek beyond the end succeeds and the position is reported as asked for. Only the read that
    // follows fails.
    ASSERT_EQ(f->SeekBytes(target), kIoOk);
    bool atEnd = false;
    ASSERT_EQ(f->BytesAtEnd(atEnd), kIoOk);
    EXPECT_TRUE(atEnd);
    byte = 0x55;
    EXPECT_EQ(f->ReadByte(byte), kIoReadPastEnd);
    EXPECT_EQ(byte, 0x55);
    std::uint64_t position = 0;
    ASSERT_EQ(f->BytePosition(position), kIoOk);
    EXPECT_EQ(position, target);
  }
}

// A bulk reader taking buffered bytes in steps of any size sees the same
// bytes and positions as single reads give, and marks that say where the
// line breaks stand.
TEST(ByteFile, BufferedBytesActLikeSingleReads) {
  std::string input = Pattern(2 * kBlock + 1000);
  // Every 997th byte from 7 on becomes a break, LF and CR by turns: 7 / 997 is 0 and gives LF,
  // 1004 / 997 is 1 and gives CR.
  for (std::size_t at = 7; at < input.size(); at += 997) input[at] = (at / 997) % 2 ? '\r' : '\n';
  const std::size_t steps[] = {1, 5, 80, 1000, 70000};
  for (std::size_t piece : {std::size_t{0}, std::size_t{3}, std::size_t{997}}) {
    SCOPED_TRACE("read size " + std::to_string(piece));
    MemoryFiles f(piece);
    f.fs.AddFile("P.VEK", input);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
    std::uint64_t expected = 0;
    std::size_t turn = 0;
    bool atEnd = false;
    while (!atEnd) {
      BufferedBlock block = f->Buffered(FileKind::kBytes);
      std::size_t available = block.Available();
      const std::uint8_t* bytes = block.data + block.at;
      // Comes before the comparison below, which would otherwise read beyond the input if a block
      // claimed too many bytes.
      ASSERT_LE(expected + available, input.size());
      // With nothing at hand a bulk reader cannot go on by itself; a single ReadByte carries it
      // over that point.
      if (available == 0) {
        std::uint8_t byte = 0;
        ASSERT_EQ(f->ReadByte(byte), kIoOk);
        ASSERT_EQ(byte, At(input, expected));
        ++expected;
      } else {
        ASSERT_EQ(std::memcmp(bytes, input.data() + expected, available), 0);
        ExpectNotesRight(block);
        // Steps larger than what is at hand are cut down to it, so Consume is never asked for more
        // than the block holds.
        std::size_t take = std::min(available, steps[turn++ % std::size(steps)]);
        f->Consume(FileKind::kBytes, take);
        expected += take;
        // The step back makes later blocks start at changed places within the bulk steps. The turn
        // has already moved on, so the loop comes to its end even where only one byte was taken.
        if (turn % 7 == 0) {  // a step back now and then
          ASSERT_EQ(f->SeekBytes(expected - 1), kIoOk);
          --expected;
        }
      }
      std::uint64_t position = 0;
      ASSERT_EQ(f->BytePosition(position), kIoOk);
      ASSERT_EQ(position, expected);
      ASSERT_EQ(f->BytesAtEnd(atEnd), kIoOk);
    }
    EXPECT_EQ(expected, input.size());
  }
}

TEST(ByteFile, ReadingAMebibyteTakesFewReads) {
  const std::string input = Pattern(1 << 20);
  MemoryFiles f;
  f.fs.AddFile("BIG.VEK", input);
  ASSERT_EQ(f->OpenBytes(MakeText("BIG.VEK")), kIoOk);
  std::uint8_t byte = 0;
  for (std::uint64_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(f->ReadByte(byte), kIoOk);
    // The step back makes the next ReadByte give the same byte again. The loop therefore makes as
    // many calls as the file has bytes and stops 12945 bytes before the end, one for each full
    // group of 81.
    if (i % 81 == 80) {  // steps back as after a line
      ASSERT_EQ(f->SeekBytes(i), kIoOk);
    }
  }
  EXPECT_LE(f.fs.reads, static_cast<int>(input.size() / kBlock) + 2);
  EXPECT_EQ(f.fs.seeks, 0);
}

// The file system promised 10 bytes but has only 6: the data end there.
TEST(ByteFile, FileCutShortAfterOpeningEndsWhereItsDataEnd) {
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("read size " + std::to_string(piece));
    MemoryFiles f(piece);
    f.fs.AddFile("P.VEK", "abcdef");
    f.fs.SetReportedSize("P.VEK", 10);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
    std::uint8_t byte = 0;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(f->ReadByte(byte), kIoOk);
    EXPECT_EQ(byte, 'f');
    // The missing four bytes give the same error as a normal end, and byte still holds the last
    // good one.
    EXPECT_EQ(f->ReadByte(byte), kIoReadPastEnd);
    EXPECT_EQ(byte, 'f');
    std::uint64_t position = 0;
    ASSERT_EQ(f->BytePosition(position), kIoOk);
    EXPECT_EQ(position, 6u);
    bool atEnd = false;
    ASSERT_EQ(f->BytesAtEnd(atEnd), kIoOk);
    EXPECT_TRUE(atEnd);
    // Having met the end does not stick: a seek back into the data makes reading possible again.
    ASSERT_EQ(f->SeekBytes(5), kIoOk);
    ASSERT_EQ(f->ReadByte(byte), kIoOk);
    EXPECT_EQ(byte, 'f');
  }
}

// ---- Errors ---------------------------------------------------------------------

TEST(FileErrors, OpeningPassesTheFileSystemsError) {
  MemoryFiles f;
  f.fs.AddDirectory("DIR.VEK");
  f.fs.AddUnopenable("LOCKED.VEK", 13);
  EXPECT_EQ(f->OpenText(MakeText("NONE.VEK")), testing::kNoSuchFile);
  EXPECT_EQ(f->OpenBytes(MakeText("NONE.VEK")), testing::kNoSuchFile);
  EXPECT_EQ(f->OpenText(MakeText("DIR.VEK")), testing::kIsDirectory);
  EXPECT_EQ(f->OpenBytes(MakeText("DIR.VEK")), testing::kIsDirectory);
  EXPECT_EQ(f->OpenText(MakeText("LOCKED.VEK")), 13);
  // A failed opening leaves nothing open.
  BoundedText line;
  EXPECT_EQ(f->ReadLine(line), kIoFileNotOpen);
  std::uint8_t byte = 0;
  EXPECT_EQ(f->ReadByte(byte), kIoFileNotOpen);
}

TEST(FileErrors, AFailingReadIsPassedOn) {
  MemoryFiles f;
  f.fs.AddFile("P.VEK", "ab\r\ncd\r\n");
  f.fs.failReadError = testing::kIoFailure;

  // One more than the reads so far names the very next read. The opening still succeeds, so it is
  // the first ReadLine that has to pass the error on.
  f.fs.failReadCall = f.fs.reads + 1;
  ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  EXPECT_EQ(f->ReadLine(line), testing::kIoFailure);

  ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  // Armed after the opening this time, so the end test is the call that has to fetch data and hand
  // back the failure.
  f.fs.failReadCall = f.fs.reads + 1;
  bool atEnd = false;
  EXPECT_EQ(f->TextAtEnd(atEnd), testing::kIoFailure);

  ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
  f.fs.failReadCall = f.fs.reads + 1;
  std::uint8_t byte = 0x55;
  EXPECT_EQ(f->ReadByte(byte), testing::kIoFailure);
  EXPECT_EQ(byte, 0x55);
  // The next read tries again.
  EXPECT_EQ(f->ReadByte(byte), kIoOk);
  // The first byte, not the second: the failed read has consumed nothing.
  EXPECT_EQ(byte, 'a');
}

TEST(FileErrors, FilesNotOpenFailWith103) {
  MemoryFiles f;
  BoundedText line;
  bool atEnd = false;
  std::uint8_t byte = 0;
  std::uint64_t position = 0;
  EXPECT_EQ(f->ReadLine(line), kIoFileNotOpen);
  EXPECT_EQ(f->TextAtEnd(atEnd), kIoFileNotOpen);
  EXPECT_EQ(f->CloseText(), kIoFileNotOpen);
  // TextOffset returns no error code, so with no file open it answers 0.
  EXPECT_EQ(f->TextOffset(), 0u);
  EXPECT_EQ(f->ReadByte(byte), kIoFileNotOpen);
  EXPECT_EQ(f->BytesAtEnd(atEnd), kIoFileNotOpen);
  EXPECT_EQ(f->BytePosition(position), kIoFileNotOpen);
  EXPECT_EQ(f->SeekBytes(0), kIoFileNotOpen);
  EXPECT_EQ(f->CloseBytes(), kIoFileNotOpen);
  // Buffered has no error code either; it shows an empty block, and a bulk reader then meets the
  // error in the single read.
  EXPECT_EQ(f->Buffered(FileKind::kText).Available(), 0u);
  EXPECT_EQ(f->Buffered(FileKind::kBytes).Available(), 0u);

  f.fs.AddFile("P.VEK", "ab");
  ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
  ASSERT_EQ(f->ReadByte(byte), kIoOk);
  ASSERT_EQ(f->CloseBytes(), kIoOk);
  // The "b" was loaded but not read when the file was closed. It must not be offered any more.
  EXPECT_EQ(f->Buffered(FileKind::kBytes).Available(), 0u);
  EXPECT_EQ(f->ReadByte(byte), kIoFileNotOpen);
  EXPECT_EQ(f->CloseBytes(), kIoFileNotOpen);
}

// Opening again starts afresh at the beginning; the old file is closed.
TEST(FileErrors, OpeningAnOpenFileClosesItFirst) {
  MemoryFiles f;
  f.fs.AddFile("A.VEK", "one\r\ntwo\r\n");
  f.fs.AddFile("B.VEK", "xyz");
  BoundedText line;
  ASSERT_EQ(f->OpenText(MakeText("A.VEK")), kIoOk);
  ASSERT_EQ(f->ReadLine(line), kIoOk);
  ASSERT_EQ(f->OpenText(MakeText("A.VEK")), kIoOk);
  ASSERT_EQ(f->ReadLine(line), kIoOk);
  EXPECT_EQ(AsString(line), "one");
  // Five bytes are "one\r\n". Had the offset carried on from the first opening, it would be 10.
  EXPECT_EQ(f->TextOffset(), 5u);

  std::uint8_t byte = 0;
  ASSERT_EQ(f->OpenBytes(MakeText("A.VEK")), kIoOk);
  ASSERT_EQ(f->ReadByte(byte), kIoOk);
  ASSERT_EQ(f->OpenBytes(MakeText("B.VEK")), kIoOk);
  ASSERT_EQ(f->ReadByte(byte), kIoOk);
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(f.fs.OpenHandles(), 2);  // one text file, one byte file
}

// ---- The failing stand-in ---------------------------------------------------

TEST(FailingFiles, FailsTheChosenCallOnce) {
  MemoryFiles f;
  f.fs.AddFile("P.VEK", "ab\r\ncd\r\n");
  FailingFileService failing(*f);
  failing.FailCall(FileOp::kReadLine, 2, testing::kIoFailure);
  ASSERT_EQ(failing.OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  ASSERT_EQ(failing.ReadLine(line), kIoOk);
  EXPECT_EQ(AsString(line), "ab");
  EXPECT_EQ(failing.ReadLine(line), testing::kIoFailure);
  EXPECT_EQ(line.length, 0);
  // The failed call did not use up a line of the file, so "cd" still comes now.
  ASSERT_EQ(failing.ReadLine(line), kIoOk);
  EXPECT_EQ(AsString(line), "cd");
  // The call that failed is counted as well.
  EXPECT_EQ(failing.Calls(FileOp::kReadLine), 3);
  EXPECT_EQ(failing.Calls(FileOp::kTextAtEnd), 0);
}

TEST(FailingFiles, BulkReadersMeetAnArmedByteReadFault) {
  MemoryFiles f;
  f.fs.AddFile("P.VEK", "abcdef");
  FailingFileService failing(*f);
  ASSERT_EQ(failing.OpenBytes(MakeText("P.VEK")), kIoOk);
  std::uint8_t byte = 0;
  ASSERT_EQ(failing.ReadByte(byte), kIoOk);
  // Six bytes less the one just read.
  EXPECT_EQ(failing.Buffered(FileKind::kBytes).Available(), 5u);

  // One ReadByte has been made, so the third is the one after next: the next call gives 'b', and
  // the one behind it fails.
  failing.FailCall(FileOp::kReadByte, 3, kIoReadPastEnd);
  // While the fault is armed nothing is shown as at hand. Bulk readers must then go through
  // ReadByte, where the fault waits for them.
  EXPECT_EQ(failing.Buffered(FileKind::kBytes).Available(), 0u);
  ASSERT_EQ(failing.ReadByte(byte), kIoOk);
  EXPECT_EQ(failing.ReadByte(byte), kIoReadPastEnd);
  EXPECT_EQ(byte, 'b');
  BufferedBlock block = failing.Buffered(FileKind::kBytes);
  // The fault is spent and the bytes are shown again: "cdef", four of them, as the failed read
  // took none.
  EXPECT_EQ(block.Available(), 4u);
  EXPECT_EQ(block.data[block.at], 'c');
}

// ---- Reading ahead ----------------------------------------------------------

TEST(ReadAhead, AFailureWithinABlockIsMetWhereTheGoodBytesEnd) {
  std::string input;
  while (input.size() < 12 * kBlock) input += Repeat(80, 'r') + "\r\n";
  const std::uint64_t fault = 8 * kBlock + 5000;
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "bytes");
    // The file's fault lies at byte 5000 of the ninth block, fails once, and is met by reads in
    // pieces of 4096 bytes.
    testing::Ahead a({"", input, fault, 1, 4096}, true);
    auto& files = a.files;
    std::uint64_t read = 0;
    std::uint64_t failedAt = 0;
    int failures = 0;
    if (text) {
      ASSERT_EQ(files->OpenText(MakeText("P.VEK")), kIoOk);
      BoundedText line;
      bool atEnd = false;
      bool afterFailure = false;
      while (!atEnd) {
        IoError error = files->ReadLine(line);
        // The end is asked for only after a good line. Both calls may have to fetch data, so the
        // failure can come out of either.
        if (error == kIoOk) error = files->TextAtEnd(atEnd);
        if (error != kIoOk) {
          ++failures;
          failedAt = files->TextOffset();
          afterFailure = true;
          continue;
        }
        // The line the failure broke goes on from where it stopped.
        if (!afterFailure) {
          ASSERT_EQ(AsString(line), Repeat(80, 'r')) << "at " << files->TextOffset();
        }
        afterFailure = false;
      }
      read = files->TextOffset();
    } else {
      ASSERT_EQ(files->OpenBytes(MakeText("P.VEK")), kIoOk);
      bool atEnd = false;
      while (!atEnd) {
        std::uint8_t byte = 0;
        IoError error = files->ReadByte(byte);
        if (error != kIoOk) {
          ++failures;
          // read is not moved on, so the next good byte is compared with the one at the place of
          // the failure.
          failedAt = read;
        } else {
          ASSERT_EQ(byte, static_cast<std::uint8_t>(input[static_cast<std::size_t>(read)])) << "at " << read;
          ++read;
        }
        ASSERT_EQ(files->BytesAtEnd(atEnd), kIoOk);
      }
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(read, input.size());
    // The piece from 4096 to 8191 holds the faulty byte 5000 and fails as a whole. The good bytes
    // therefore end at 4096, not at 5000.
    EXPECT_EQ(failedAt, 8 * kBlock + 4096);
  }
  // A byte file that leaves the good bytes for elsewhere reads on there.
  testing::Ahead a({"", input, fault, 1, 4096}, true);
  auto& files = a.files;
  ASSERT_EQ(files->OpenBytes(MakeText("P.VEK")), kIoOk);
  std::uint8_t byte = 0;
  for (std::uint64_t i = 0; i < 8 * kBlock + 4096; ++i) ASSERT_EQ(files->ReadByte(byte), kIoOk) << "at " << i;
  // All good bytes are used up and the next read would meet the failure. The seek leads away from
  // it, so the read at 100 has to succeed.
  ASSERT_EQ(files->SeekBytes(100), kIoOk);
  EXPECT_EQ(files->ReadByte(byte), kIoOk);
  EXPECT_EQ(byte, static_cast<std::uint8_t>(input[100]));
}

// The viewer's way with a byte file, and more: single bytes, steps back,
// buffered bytes taken in steps, seeks here and there. The marks of every
// block at hand are checked against its bytes.
Trace ReadAllBytes(const AheadCase& c, bool readsAhead) {
  testing::Ahead a(c, readsAhead);
  BufferedFileService& files = *a.files;
  Trace trace;
  trace.push_back("open " + std::to_string(files.OpenBytes(MakeText("P.VEK"))));
  // A fixed seed gives both runs the same choices. The traces can be compared only as long as each
  // step draws equally many numbers in both.
  std::mt19937 random(99);
  std::uint64_t position = 0;
  // Each block's marks are checked once.
  const std::uint8_t* checkedData = nullptr;
  std::uint64_t checkedStart = 0;
  for (int step = 0; step < 5000; ++step) {
    std::string what;
    unsigned pick = static_cast<unsigned>(random() % 100);
    // Of a hundred draws, 2 seek, 18 read one byte, of which 3 step back after it, and 80 take
    // bytes in bulk.
    if (pick < 2) {
      // Up to nine bytes beyond the end can be hit, so such seeks are part of the trace too.
      std::uint64_t target = random() % (c.input.size() + 10);
      what = "seek " + std::to_string(target) + " " + std::to_string(files.SeekBytes(target));
    } else if (pick < 20) {
      std::uint8_t byte = 0;
      IoError error = files.ReadByte(byte);
      what = "byte " + std::to_string(byte) + " " + std::to_string(error);
      if (pick < 5 && error == kIoOk) {
        files.BytePosition(position);
        what += " back " + std::to_string(files.SeekBytes(position - 1));
      }
    } else {
      BufferedBlock block = files.Buffered(FileKind::kBytes);
      files.BytePosition(position);
      // The block's place in the file. Its address alone does not identify it, since the same
      // memory may be filled again with another block.
      std::uint64_t blockStart = position - block.at;
      if (block.Available() > 0 && (block.data != checkedData || blockStart != checkedStart)) {
        ExpectNotesRight(block);
        checkedData = block.data;
        checkedStart = blockStart;
      }
      // The number is drawn even when nothing is at hand, which keeps the two runs in step. The
      // amount taken goes into the trace, so blocks of different extent would show as well.
      std::size_t take = std::min<std::size_t>(block.Available(), random() % 20000);
      files.Consume(FileKind::kBytes, take);
      what = "took " + std::to_string(take);
    }
    bool atEnd = false;
    IoError endError = files.BytesAtEnd(atEnd);
    files.BytePosition(position);
    trace.push_back(what + " at " + std::to_string(position) + (atEnd ? " end" : "") + " " + std::to_string(endError));
    // At the end one step in four goes back to some byte of the file; otherwise the remaining
    // steps would all be spent at the end.
    if (atEnd && random() % 4 == 0) files.SeekBytes(random() % c.input.size());
  }
  trace.push_back("close " + std::to_string(files.CloseBytes()));
  return trace;
}

TEST(ReadAhead, BytesReadAheadActAsBytesReadInOrder) {
  std::string rows;
  while (rows.size() < 14 * kBlock) rows += Repeat(80, 'r');
  std::string broken = rows;
  for (std::size_t at = 1000; at < broken.size(); at += 7919) broken[at] = (at / 7919) % 2 ? '\r' : '\n';
  // Behind the input stand the fault's offset and how often it fails, then the size of the pieces,
  // then where the data end. An offset of all ones with a count of 0 means no fault.
  const AheadCase cases[] = {
      {"unbroken rows", rows},
      {"line breaks here and there", broken},
      {"fault", broken, 5 * kBlock + 3, 1},
      {"two faults", rows, 9 * kBlock + 3, 2},
      {"reads at offsets in pieces", broken, ~std::uint64_t{0}, 0, 1000},
      {"a fault within a block read in pieces", broken, 7 * kBlock + 5000, 1, 1000},
      {"cut short", broken, ~std::uint64_t{0}, 0, 0, 11 * kBlock + 5},
  };
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reading in order is the measure here: nothing is worked out by hand, only that both
    // traces agree entry by entry.
    EXPECT_EQ(ReadAllBytes(c, true), ReadAllBytes(c, false));
  }
}

// A text file and a byte file read by turns: one of them reads ahead, the
// other in order, and neither disturbs the other's blocks.
Trace ReadBothByTurns(const std::string& input, bool readsAhead) {
  testing::Ahead a({"", input}, readsAhead);
  auto& files = a.files;
  Trace trace;
  BoundedText line;
  files->OpenText(MakeText("P.VEK"));
  files->OpenBytes(MakeText("P.VEK"));
  bool textEnd = false;
  bool bytesEnd = false;
  for (int turn = 0; !(textEnd && bytesEnd); ++turn) {
    // Every third turn moves the byte file elsewhere, so the two files ask for blocks far apart
    // from each other.
    if (turn % 3 == 0) files->SeekBytes(static_cast<std::uint64_t>(turn) * 7777 % input.size());
    // A turn is up to 50 lines and then up to 9000 bytes, so the change between the files falls at
    // many places within their blocks.
    for (int i = 0; i < 50 && !textEnd; ++i) {
      IoError error = files->ReadLine(line);
      files->TextAtEnd(textEnd);
      trace.push_back(std::to_string(error) + " " + AsString(line).substr(0, 5) + " " +
                      std::to_string(files->TextOffset()));
    }
    for (int i = 0; i < 9000 && !bytesEnd; ++i) {
      std::uint8_t byte = 0;
      IoError error = files->ReadByte(byte);
      files->BytesAtEnd(bytesEnd);
      // Only every 97th byte is noted, 93 in a full turn; that keeps the trace short.
      if (i % 97 == 0) trace.push_back("byte " + std::to_string(error) + " " + std::to_string(byte));
    }
  }
  return trace;
}

TEST(ReadAhead, TwoFilesReadByTurnsKeepTheirOwnBlocks) {
  std::string input;
  // The letter changes from line to line, so a block delivered at the wrong place gives wrong
  // text. The 30000 bytes on top leave the last block partly filled.
  for (int i = 0; input.size() < 12 * kBlock + 30000; ++i)
    input += Repeat(80, static_cast<char>('A' + i % 26)) + "\r\n";
  EXPECT_EQ(ReadBothByTurns(input, true), ReadBothByTurns(input, false));

  // The text file's last block was read ahead and is still being read when
  // the byte file is read through.
  testing::Ahead a({"", input}, true);
  auto& files = a.files;
  ASSERT_EQ(files->OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  std::size_t lines = 0;
  // Stops with at most 2000 bytes to go. Those lie in the last block, which the text file must
  // keep while the byte file is read through.
  while (files->TextOffset() + 2000 < input.size()) {
    ASSERT_EQ(files->ReadLine(line), kIoOk);
    ++lines;
  }
  ASSERT_EQ(files->OpenBytes(MakeText("P.VEK")), kIoOk);
  ASSERT_EQ(files->SeekBytes(1000), kIoOk);
  std::uint8_t byte = 0;
  for (std::size_t i = 1000; i < input.size(); ++i) {
    ASSERT_EQ(files->ReadByte(byte), kIoOk);
    ASSERT_EQ(byte, static_cast<std::uint8_t>(input[i])) << "at " << i;
  }
  bool atEnd = false;
  while (!atEnd) {
    ASSERT_EQ(files->ReadLine(line), kIoOk);
    // The count of lines went on from the first loop, so it gives the letter this line was built
    // with.
    ASSERT_EQ(AsString(line), Repeat(80, static_cast<char>('A' + lines % 26))) << "line " << lines;
    ++lines;
    ASSERT_EQ(files->TextAtEnd(atEnd), kIoOk);
  }
}

// One core is the reader's; on one core alone it reads in turn.
TEST(ReadAhead, TakesItsWorkersFromTheCoresTheProcessMayUse) {
  // Pairs of cores and expected workers: one less than the cores, not below 0 and not above 3, so
  // 4 cores and 64 cores both give 3.
  const int workers[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {64, 3}};
  for (const auto& [cores, expected] : workers) EXPECT_EQ(ReadAhead::WorkersFor(cores), expected) << cores << " cores";
}

// Once the file is closed (or the service gone), nothing more is read.
TEST(ReadAhead, StopsReadingWhenTheFileIsClosed) {
  std::string input = Repeat(40 * kBlock, 'r');
  // The seven characters replace seven others, so the size stays the same. The line eop now stands
  // near the start of the fourth block.
  input.replace(3 * kBlock, 7, "\r\neop\r\n");
  testing::Ahead a({"", input}, true);
  auto& fs = a.fs;
  auto& files = a.files;
  BoundedText line;
  ASSERT_EQ(files->OpenText(MakeText("P.VEK")), kIoOk);
  // The first ReadLine runs through three blocks of one long line and keeps 255 characters of it;
  // the second gives "eop".
  do ASSERT_EQ(files->ReadLine(line), kIoOk);
  while (AsString(line) != "eop");
  ASSERT_EQ(files->CloseText(), kIoOk);
  int readsAtClose = fs.readsAt.load();
  EXPECT_GT(readsAtClose, 0);
  // Of the file's 40 blocks only a few may have been read: the three before the eop, what the
  // slots hold and one for each worker.
  EXPECT_LT(readsAtClose, 3 + static_cast<int>(ReadAhead::kSlots) + ReadAhead::kMaxWorkers);

  ASSERT_EQ(files->OpenBytes(MakeText("P.VEK")), kIoOk);
  std::uint8_t byte = 0;
  for (std::size_t i = 0; i < 2 * kBlock + 10; ++i) ASSERT_EQ(files->ReadByte(byte), kIoOk);
  ASSERT_EQ(files->CloseBytes(), kIoOk);
  int readsAtByteClose = fs.readsAt.load();
  // The byte file is read ahead too, so the counter has to rise from where the text file left it.
  EXPECT_GT(readsAtByteClose, readsAtClose);
  // Gives a worker that was still running time to make another read. The count was taken right
  // after the closing, so any later read would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fs.readsAt.load(), readsAtByteClose);

  // Nothing is read ahead behind a Ctrl-Z.
  std::string early = Repeat(30 * kBlock, 'r');
  // The Ctrl-Z stands in the third block, with more than 27 blocks of data behind it.
  early[2 * kBlock + 5] = '\x1a';
  testing::Ahead z({"", early}, true);
  auto& zfs = z.fs;
  ASSERT_EQ(z.files->OpenText(MakeText("P.VEK")), kIoOk);
  bool atEnd = false;
  while (!atEnd) {
    ASSERT_EQ(z.files->ReadLine(line), kIoOk);
    ASSERT_EQ(z.files->TextAtEnd(atEnd), kIoOk);
  }
  EXPECT_LT(zfs.readsAt.load(), 3 + static_cast<int>(ReadAhead::kSlots) + ReadAhead::kMaxWorkers);

  // Still reading ahead, and then the service goes.
  ASSERT_EQ(files->OpenText(MakeText("P.VEK")), kIoOk);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(files->ReadLine(line), kIoOk);
  // Destroys the service while the file system lives on in a, so its counter can still be read
  // afterwards and must have come to rest.
  files.reset();
  int readsAtEnd = fs.readsAt.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fs.readsAt.load(), readsAtEnd);
}

// The whole viewer over a file read ahead: the screen, the cursor, the exit
// and any report are those of the same file read in order.
}  // namespace
}  // namespace vekshow
