/*
 * Tests the buffered reading of text lines and raw bytes over file systems held in memory, which
 * count their calls, hand out data in small pieces and fail on request. Faster ways of reading are
 * compared with plainer ones: bulk skipping with line-by-line reading, buffered stretches with
 * single bytes, and reading ahead on other threads with reading in order. For that, a run is
 * recorded as a list of steps, with results, errors and offsets, and two lists must be equal. The
 * last part does the same with the whole viewer.
 */
#include "platform/buffered_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/run_sequence.h"
#include "platform/screen.h"
#include "tests/support/fakes.h"
#include "tests/support/memory_files.h"

namespace vekshow {
namespace {

using testing::FailingFileService;
using testing::FileOp;
using testing::MemoryFileSystem;

// Test data are placed relative to the buffer size, so that they stay on the block boundaries when
// that size changes.
constexpr std::size_t kBlock = BufferedFileService::kBufferSize;

// Whole reads, and reads so small that every byte sits at a block boundary.
constexpr std::size_t kPieces[] = {0, 1, 2, 3};

const std::string kZ = "\x1a";  // Ctrl-Z

std::string Repeat(std::size_t n, char c) { return std::string(n, c); }

std::string AsString(const BoundedText& text) {
  return std::string(reinterpret_cast<const char*>(text.chars), text.length);
}

// The service is big (its buffers), so it lives on the heap in tests.
struct Files {
  // A piece of 0 sets no limit; any other value caps the bytes that one read of the file system
  // returns.
  explicit Files(std::size_t piece = 0) { fs.maxPiece = piece; }
  MemoryFileSystem fs;
  // Must be declared behind fs: the service is built on it and has to be destroyed before it.
  std::unique_ptr<BufferedFileService> files = std::make_unique<BufferedFileService>(fs);
  BufferedFileService& operator*() { return *files; }
  BufferedFileService* operator->() { return files.get(); }
};

// ---- Text lines -------------------------------------------------------------

struct ExpectedLine {
  std::string text;
  bool atEndAfter;
  // Counts the bytes consumed, not the characters stored. Line ends and the cut-off rest of a long
  // line are included, a Ctrl-Z is not: 256 characters and CR LF give a text of 255 but an offset
  // of 258.
  std::uint64_t offsetAfter;
};

struct LineCase {
  const char* name;
  std::string input;
  bool atEndAtOpen;
  std::vector<ExpectedLine> lines;  // up to the end; further reads give ""
};

// The rules behind the table: CR ends a line and takes one directly following LF with it, while
// any other LF is an ordinary character. Ctrl-Z ends the file wherever it stands and is not
// consumed. Characters beyond 255 are read and dropped up to the line end, so the next line starts
// in the right place. In CR CR LF the first CR ends one line at offset 3 and the pair ends an
// empty one at offset 5.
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
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n = 238; n <= 275; ++n) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::string text;
    // The letters depend on the length too, so neighbouring lines differ, and a line that starts
    // one byte off or comes from another place is noticed.
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (i + n) % 26);
    c.input += text + "\r\n";
    // The expected text is cut at 255 while the offset comes from the full input so far; the line
    // of 275 characters still moves it by 277.
    c.lines.push_back({text.substr(0, 255), false, c.input.size()});
  }
  // The end is reached only behind the last line, which is known once the loop is done.
  c.lines.back().atEndAfter = true;
  return c;
}

// Runs every case with every read size, once testing the end after each
// line and once without (then a line read itself meets the block ends).
TEST(TextLines, FollowTheLineRules) {
  std::vector<LineCase> cases = LineCases();
  cases.push_back(LinesOfManyLengths());
  for (const LineCase& c : cases) {
    for (std::size_t piece : kPieces) {
      for (bool testEnds : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", read size " + std::to_string(piece) + (testEnds ? ", end tests" : ""));
        Files f(piece);
        f.fs.AddFile("P.VEK", c.input);
        ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
        // Starts as the opposite of the expected answer, so an end test that returns success
        // without setting its result fails the check.
        bool atEnd = !c.atEndAtOpen;
        if (testEnds) {
          ASSERT_EQ(f->TextAtEnd(atEnd), kIoOk);
          EXPECT_EQ(atEnd, c.atEndAtOpen);
        }
        // Stays 0 for files without any line, such as an empty one or one that begins with Ctrl-Z.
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
        // Reading at the end is no error: it succeeds, gives an empty line and leaves the offset
        // alone. It is done twice to show that the state holds, and the text put in beforehand
        // shows that the line is really emptied.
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
  Files f(1);
  f.fs.AddFile("P.VEK", "ab\r\n" + kZ + "cd\r\n");
  ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  ASSERT_EQ(f->ReadLine(line), kIoOk);
  int readsAtCtrlZ = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f->ReadLine(line), kIoOk);
    bool atEnd = false;
    ASSERT_EQ(f->TextAtEnd(atEnd), kIoOk);
    // The first round may still need a read to meet the Ctrl-Z. From then on the count must stand
    // still, although more data follow and each read brings only one byte.
    if (i == 0) readsAtCtrlZ = f.fs.reads;
  }
  EXPECT_EQ(f.fs.reads, readsAtCtrlZ);
  // "ab" and CR LF make 4; the Ctrl-Z itself is not counted.
  EXPECT_EQ(f->TextOffset(), 4u);
}

TEST(TextLines, ManyShortLinesTakeFewReads) {
  std::string input;
  while (input.size() < (1u << 20)) input += "0123456789abcdef\r\n";
  Files f;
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
  // Each line takes 16 characters and CR LF, 18 bytes. The input stops at the first multiple of 18
  // that reaches a mebibyte, 1048590 bytes or 58255 lines.
  EXPECT_EQ(lines, static_cast<long>(input.size() / 18));
  // One read for each full block, one for the part block behind them and one that finds the end.
  EXPECT_LE(f.fs.reads, static_cast<int>(input.size() / kBlock) + 2);
}

// ---- Lines in bulk --------------------------------------------------------------

// One SkipLines call and where it left the file.
struct SkipStep {
  std::uint64_t lines;
  bool terminator;
  bool atEnd;
  IoError error;
  // Tells a failure in the end test behind a line from one in reading the line itself. In the
  // first case the line has been read and counts.
  bool endTestFailed;
  std::string lastLine;
  std::uint64_t offset;
  // The number of reads belongs to the comparison: the bulk way must go to the file system at the
  // same points as the line-by-line way, or an armed fault would strike elsewhere.
  int reads;
  // Being defaulted, the comparison takes in a newly added field by itself.
  bool operator==(const SkipStep&) const = default;
};

// GoogleTest prints the steps of two unequal lists through this operator.
std::ostream& operator<<(std::ostream& out, const SkipStep& s) {
  return out << "{lines " << s.lines << ", eop " << s.terminator << ", at end " << s.atEnd << ", error " << s.error
             << (s.endTestFailed ? " in the end test" : "") << ", last line of " << s.lastLine.size() << ", offset "
             << s.offset << ", reads " << s.reads << "}";
}

// Skips on through the whole file, past terminators and failed reads, as
// far as the end, then reads one more line; every step is recorded. With
// `lineByLine` the line-by-line way of the base class is used.
std::vector<SkipStep> SkipThrough(const std::string& input, std::size_t piece, int failRead, bool lineByLine,
                                  BufferedFileService::LineScan scan = BufferedFileService::LineScan::kFastest) {
  Files f(piece);
  f.fs.AddFile("P.VEK", input);
  f->UseLineScan(scan);
  EXPECT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  // Counts reads from the creation of the file system on, and 0 arms nothing.
  f.fs.failReadCall = failRead;
  std::vector<SkipStep> steps;
  BoundedText line;
  // The limit stops files with very many terminators, and ends a run in which the end is never
  // reported. Both ways are cut at the same call, so the lists still compare.
  for (int call = 0; call < 40; ++call) {
    // The qualified name calls the base class version directly, past the virtual dispatch, and so
    // gives the reference run on the same object.
    LineSkip skip = lineByLine ? f->FileService::SkipLines(line) : f->SkipLines(line);
    steps.push_back({skip.lines, skip.terminator, skip.atEnd, skip.error, skip.endTestFailed, AsString(line),
                     f->TextOffset(), f.fs.reads});
    // An end reported together with an error doesn't stop the loop; the next call tries again and
    // records how the reader recovers.
    if (skip.atEnd && skip.error == kIoOk) break;
  }
  IoError error = f->ReadLine(line);
  steps.push_back({0, false, false, error, false, AsString(line), f->TextOffset(), f.fs.reads});
  return steps;
}

// Compares the bulk skip with the line-by-line one on `input`, read in
// pieces of every given size, with no failing read and with the read that
// fails at many points of the way.
void ExpectSkipsAlike(const std::string& name, const std::string& input, std::vector<std::size_t> pieces) {
  using LineScan = BufferedFileService::LineScan;
  for (std::size_t piece : pieces) {
    // The run without failures is made first to learn how many reads there are, so that faults can
    // be placed at its start, middle and end.
    std::vector<SkipStep> clean = SkipThrough(input, piece, 0, true);
    int reads = clean.back().reads;
    // Two entries arm nothing that happens: 0, and the number behind the last read. With few reads
    // some numbers repeat or fall below zero; the negative ones are skipped.
    std::vector<int> failures = {0, 1, 2, 3, reads / 3, reads / 2, reads - 2, reads - 1, reads, reads + 1};
    for (int failRead : failures) {
      if (failRead < 0) continue;
      SCOPED_TRACE(name + ", read size " + std::to_string(piece) + ", read " + std::to_string(failRead) + " fails");
      std::vector<SkipStep> expected = SkipThrough(input, piece, failRead, true);
      // The choice of scan may change the speed only, so all of them are held against the same
      // list.
      for (LineScan scan : {LineScan::kFastest, LineScan::kPortable, LineScan::kSse2, LineScan::kAvx2})
        ASSERT_EQ(SkipThrough(input, piece, failRead, false, scan), expected) << "scan " << static_cast<int>(scan);
    }
  }
}

// Pieces of picture files: rows, line ends of every kind, terminators that
// count and ones that do not, long lines.
std::string RandomLines(std::mt19937& random, std::size_t size, bool withCtrlZ) {
  // Fragments join up at random: "eo" and "p" in a row make a terminator if a line starts there,
  // and "x" in front or behind unmakes it.
  static const char* const kPiecesOfLines[] = {"\r",   "\r\n", "\r\n\n", "\n", "\n\r", "eop", "EOP",
                                               "eopx", "xeop", "eo",     "p",  "e",    "\r\r"};
  std::string out;
  while (out.size() < size) {
    // Out of 24 picks, 0 to 12 take a fragment, 13 to 19 a row of 80, 20 and 21 a short run, 22 a
    // line of 250 to 309 characters around the limit of 255, and 23 a Ctrl-Z or an eop line.
    auto pick = static_cast<std::size_t>(random() % 24);
    if (pick < std::size(kPiecesOfLines)) {
      out += kPiecesOfLines[pick];
    } else if (pick < 20) {
      out += Repeat(80, static_cast<char>('0' + random() % 40)) + "\r\n";
    } else if (pick < 22) {
      out += Repeat(random() % 64, 'q');
    } else if (pick < 23) {
      // These runs have no line end of their own, so their length goes on growing with whatever
      // fragment follows.
      out += Repeat(250 + random() % 60, 'L');
    } else if (withCtrlZ && random() % 8 == 0) {
      out += kZ;
    } else {
      out += "eop\r\n";
    }
  }
  return out;
}

TEST(SkipLines, EndsAsLineByLineOnHandPickedFiles) {
  const std::string row = Repeat(80, 'r');
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"rows, then eop", row + "\r\n" + row + "\r\neop\r\n" + row + "\r\n"},
      {"rows without eop", row + "\r\n" + row + "\r\n"},
      {"last row without line end", row + "\r\n" + row},
      {"eop without line end", row + "\r\neop"},
      {"eop behind CR alone", row + "\reop\r" + row},
      {"eop behind a lone LF is not eop", row + "\r\n\neop\r\n" + row},
      {"EOP and eopx are rows", "EOP\r\neopx\r\neo\r\nxeop\r\n" + row},
      {"empty lines", "\r\n\r\n\r\r\n\n\r"},
      {"empty file", ""},
      {"only CR", "\r"},
      {"lone LFs only", "\n\n\n"},
      {"CR LF LF", row + "\r\n\n" + row + "\r\n\n"},
      {"lines over 255", Repeat(256, 'a') + "\r\n" + Repeat(1000, 'b') + "\r\neop\r\n"},
      {"a long line with eop in it", Repeat(300, 'a') + "eop\r\n" + row},
      {"Ctrl-Z first", kZ + row},
      {"Ctrl-Z behind CR", row + "\r" + kZ + "\n" + row},
      {"Ctrl-Z behind CR LF", row + "\r\n" + kZ + row},
      {"Ctrl-Z inside eop", "ab\r\neo" + kZ + "p\r\n"},
      {"Ctrl-Z behind eop", "ab\r\neop" + kZ},
      {"Ctrl-Z behind eop CR", "ab\r\neop\r" + kZ},
  };
  // 4093 is prime and no multiple of the 82 bytes of a row, so the ends of the reads wander
  // through the rows instead of meeting the same place each time.
  for (const Case& c : cases) ExpectSkipsAlike(c.name, c.input, {0, 1, 2, 3, 4093});
}

// A Ctrl-Z at every place of a short file.
TEST(SkipLines, EndsAsLineByLineWithCtrlZAnywhere) {
  const std::string base = "ab\r\neop\r\n\r\nxy\r\r\n\nEOP\reop\r\n\nz";
  // The last round puts the Ctrl-Z behind the final byte, hence the comparison with <=.
  for (std::size_t at = 0; at <= base.size(); ++at) {
    std::string input = base;
    input.insert(at, kZ);
    ExpectSkipsAlike("Ctrl-Z at " + std::to_string(at), input, {0, 1, 2});
  }
}

// Every line end at and around a block boundary, and a Ctrl-Z there.
TEST(SkipLines, EndsAsLineByLineAtBlockBoundaries) {
  const std::string tails[] = {"\r\nab\r\n", "\rab",    "\r\n\nab", "eop\r\nab", "eop\r",
                               "eop",        kZ + "ab", "\r" + kZ,  "\r\n" + kZ};
  for (std::size_t before = kBlock - 6; before <= kBlock + 1; ++before) {
    for (const std::string& tail : tails) {
      std::string input;
      while (input.size() + 82 <= before) input += Repeat(80, 'r') + "\r\n";
      // Fills up to exactly `before` bytes, so the tail starts at that offset. With `before` at
      // kBlock - 1 the CR of a CR LF is the last byte of the first block and its LF the first of
      // the second.
      input += Repeat(before - input.size(), 's') + tail;
      ExpectSkipsAlike("tail at " + std::to_string(before), input, {0});
    }
  }
}

TEST(SkipLines, EndsAsLineByLineOnRandomFiles) {
  // The fixed seed makes each round repeatable, so the round number in a failure message is enough
  // to find the input again.
  std::mt19937 random(5150);
  for (int round = 0; round < 24; ++round) {
    // Every fourth round spans more than three blocks. Those leave out the reads of one to three
    // bytes, which would take a call for nearly every byte, in every run of the comparison.
    bool big = round % 4 == 0;
    std::string input =
        RandomLines(random, big ? 3 * kBlock + random() % 5000 : 3000 + random() % 9000, round % 3 == 0);
    std::vector<std::size_t> pieces =
        big ? std::vector<std::size_t>{0, 4093} : std::vector<std::size_t>{0, 1, 2, 3, 4093};
    ExpectSkipsAlike("round " + std::to_string(round), input, pieces);
  }
}

// The point of the bulk skip: a mebibyte of rows, and no line is read one
// by one except where a block ends.
TEST(SkipLines, TakesABlockOfRowsInOneSweep) {
  std::string input;
  while (input.size() < (1u << 20)) input += Repeat(80, 'r') + "\r\n";
  input += "eop\r\n";
  Files f;
  f.fs.AddFile("BIG.VEK", input);
  testing::FailingFileService counting(*f);
  ASSERT_EQ(counting.OpenText(MakeText("BIG.VEK")), kIoOk);
  BoundedText line;
  LineSkip skip = counting.SkipLines(line);
  // The rows fill whole multiples of 82 and the five bytes of the eop line vanish in the division,
  // so 1 is added for it: 12788 rows and the terminator make 12789 lines.
  EXPECT_EQ(skip.lines, input.size() / 82 + 1);
  EXPECT_TRUE(skip.terminator);
  EXPECT_EQ(AsString(line), "eop");
  EXPECT_EQ(f->TextOffset(), input.size());
  // The same bound as for single lines; sweeping over rows must not cost additional reads.
  EXPECT_LE(f.fs.reads, static_cast<int>(input.size() / kBlock) + 2);
}

// ---- The byte file ------------------------------------------------------------

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  // The slow second term shifts the sequence every 251 bytes. Without it the bytes would repeat
  // every 256, and data from a wrong place could look right: here byte 0 is 0 but byte 256 is 1.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// Goes through an unsigned type, since char may be signed and values from 128 up would then not
// equal the byte read.
std::uint8_t At(const std::string& s, std::uint64_t i) { return static_cast<std::uint8_t>(s[i]); }

TEST(ByteFile, ReadsToTheEndAndNoFurther) {
  // In the byte file CR, LF and Ctrl-Z are plain data: all five bytes are read, including the one
  // behind the Ctrl-Z.
  const std::string input = "a\r\n" + kZ + "b";
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("read size " + std::to_string(piece));
    Files f(piece);
    f.fs.AddFile("P.VEK", input);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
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
    // A failed read must leave the caller's byte alone, which the preset value shows, and must not
    // move the position either.
    std::uint8_t byte = 0x55;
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
  Files f;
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
  // Forty bytes more than a block, so that stepping back is also tried on the first byte of the
  // second block, when the byte before it belongs to a block already given up.
  const std::string input = Pattern(kBlock + 40);
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("read size " + std::to_string(piece));
    Files f(piece);
    f.fs.AddFile("P.VEK", input);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
    std::size_t checked = piece == 0 ? input.size() : 600;  // byte-sized reads: a start is enough
    for (std::uint64_t i = 0; i < checked; ++i) {
      std::uint8_t byte = 0;
      ASSERT_EQ(f->ReadByte(byte), kIoOk);
      // Byte i has just been read, so the position is i + 1 and this goes back by one.
      ASSERT_EQ(f->SeekBytes(i), kIoOk);
      std::uint8_t again = 0;
      ASSERT_EQ(f->ReadByte(again), kIoOk);
      ASSERT_EQ(again, At(input, i)) << "at " << i;
      ASSERT_EQ(byte, again);
    }
    // Steps back are served from memory, even across a block boundary. One seek in the file system
    // here would mean that a viewer stepping back after its lines pays for it each time.
    EXPECT_EQ(f.fs.seeks, 0);
  }
}

// The targets go forward and back and lie on, just before and just behind block boundaries,
// including the first and the last byte.
TEST(ByteFile, SeeksAnywhere) {
  const std::string input = Pattern(3 * kBlock + 17);
  const std::uint64_t size = input.size();
  Files f;
  f.fs.AddFile("P.VEK", input);
  ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
  for (std::uint64_t target : {std::uint64_t{5}, kBlock - 1, std::uint64_t{kBlock}, 2 * kBlock + 5, size - 1,
                               std::uint64_t{1}, std::uint64_t{0}, 3 * kBlock}) {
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
  // A block is filled from the position sought, not from a multiple of its size: after the seek to
  // 10 it holds bytes 10 to kBlock + 9. The three targets are its inside, its first and its last
  // byte.
  for (std::uint64_t target : {std::uint64_t{1000}, std::uint64_t{10}, kBlock + 9}) {
    ASSERT_EQ(f->SeekBytes(target), kIoOk);
    ASSERT_EQ(f->ReadByte(byte), kIoOk);
    EXPECT_EQ(byte, At(input, target));
  }
  EXPECT_EQ(f.fs.reads, reads);
  EXPECT_EQ(f.fs.seeks, seeks);
  // At and beyond the end.
  for (std::uint64_t target : {size, size + 10}) {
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
// bytes and positions as single reads give.
TEST(ByteFile, BufferedBytesActLikeSingleReads) {
  const std::string input = Pattern(2 * kBlock + 1000);
  // The largest step usually takes whatever is buffered, and the small ones leave a rest, so both
  // the used-up and the partly used buffer are met.
  const std::size_t steps[] = {1, 5, 80, 1000, 70000};
  for (std::size_t piece : {std::size_t{0}, std::size_t{3}, std::size_t{997}}) {
    SCOPED_TRACE("read size " + std::to_string(piece));
    Files f(piece);
    f.fs.AddFile("P.VEK", input);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
    std::uint64_t expected = 0;
    std::size_t turn = 0;
    bool atEnd = false;
    while (!atEnd) {
      const std::uint8_t* bytes = nullptr;
      // Returns what lies in memory from the current position on, without consuming it;
      // ConsumeBuffered then moves the position.
      std::size_t available = f->BufferedBytes(bytes);
      ASSERT_LE(expected + available, input.size());
      // Nothing buffered doesn't mean the end of the file. A single read is what brings in the
      // next block, so a bulk reader has to fall back on it or it would never get on.
      if (available == 0) {
        std::uint8_t byte = 0;
        ASSERT_EQ(f->ReadByte(byte), kIoOk);
        ASSERT_EQ(byte, At(input, expected));
        ++expected;
      } else {
        ASSERT_EQ(std::memcmp(bytes, input.data() + expected, available), 0);
        std::size_t take = std::min(available, steps[turn++ % std::size(steps)]);
        f->ConsumeBuffered(take);
        expected += take;
        // At least one byte has been taken just before, so the step back can't go below the start.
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
  Files f;
  f.fs.AddFile("BIG.VEK", input);
  ASSERT_EQ(f->OpenBytes(MakeText("BIG.VEK")), kIoOk);
  std::uint8_t byte = 0;
  for (std::uint64_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(f->ReadByte(byte), kIoOk);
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
    Files f(piece);
    f.fs.AddFile("P.VEK", "abcdef");
    // The size is reported as 10 while six bytes exist, as when a file shrinks after it was
    // opened. The end must follow the data and not the promise.
    f.fs.SetReportedSize("P.VEK", 10);
    ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
    std::uint8_t byte = 0;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(f->ReadByte(byte), kIoOk);
    EXPECT_EQ(byte, 'f');
    EXPECT_EQ(f->ReadByte(byte), kIoReadPastEnd);
    EXPECT_EQ(byte, 'f');
    std::uint64_t position = 0;
    ASSERT_EQ(f->BytePosition(position), kIoOk);
    EXPECT_EQ(position, 6u);
    bool atEnd = false;
    ASSERT_EQ(f->BytesAtEnd(atEnd), kIoOk);
    EXPECT_TRUE(atEnd);
    // Having met the early end doesn't spoil the file: going back to byte 5 gives the last byte
    // again.
    ASSERT_EQ(f->SeekBytes(5), kIoOk);
    ASSERT_EQ(f->ReadByte(byte), kIoOk);
    EXPECT_EQ(byte, 'f');
  }
}

// ---- Errors ---------------------------------------------------------------------

TEST(FileErrors, OpeningPassesTheFileSystemsError) {
  // Error numbers pass through unchanged, such as the 13 given for the locked file, for text and
  // byte opening alike.
  Files f;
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
  Files f;
  f.fs.AddFile("P.VEK", "ab\r\ncd\r\n");
  f.fs.failReadError = testing::kIoFailure;

  // Armed before the file is opened, yet the opening succeeds and the first line reports the
  // failure: a read error comes out at the call that needs the data.
  f.fs.failReadCall = f.fs.reads + 1;
  ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  EXPECT_EQ(f->ReadLine(line), testing::kIoFailure);

  ASSERT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  f.fs.failReadCall = f.fs.reads + 1;
  bool atEnd = false;
  // The end test has to look at the next byte and may therefore read, so it can fail as well as a
  // line read.
  EXPECT_EQ(f->TextAtEnd(atEnd), testing::kIoFailure);

  ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
  f.fs.failReadCall = f.fs.reads + 1;
  std::uint8_t byte = 0x55;
  EXPECT_EQ(f->ReadByte(byte), testing::kIoFailure);
  EXPECT_EQ(byte, 0x55);
  // The next read tries again.
  EXPECT_EQ(f->ReadByte(byte), kIoOk);
  EXPECT_EQ(byte, 'a');
}

TEST(FileErrors, FilesNotOpenFailWith103) {
  Files f;
  BoundedText line;
  bool atEnd = false;
  std::uint8_t byte = 0;
  std::uint64_t position = 0;
  const std::uint8_t* bytes = nullptr;
  EXPECT_EQ(f->ReadLine(line), kIoFileNotOpen);
  EXPECT_EQ(f->TextAtEnd(atEnd), kIoFileNotOpen);
  EXPECT_EQ(f->CloseText(), kIoFileNotOpen);
  // These two calls have no error to return and answer 0 for a file not open, here and with
  // BufferedBytes below.
  EXPECT_EQ(f->TextOffset(), 0u);
  EXPECT_EQ(f->ReadByte(byte), kIoFileNotOpen);
  EXPECT_EQ(f->BytesAtEnd(atEnd), kIoFileNotOpen);
  EXPECT_EQ(f->BytePosition(position), kIoFileNotOpen);
  EXPECT_EQ(f->SeekBytes(0), kIoFileNotOpen);
  EXPECT_EQ(f->CloseBytes(), kIoFileNotOpen);
  EXPECT_EQ(f->BufferedBytes(bytes), 0u);

  f.fs.AddFile("P.VEK", "ab");
  ASSERT_EQ(f->OpenBytes(MakeText("P.VEK")), kIoOk);
  ASSERT_EQ(f->ReadByte(byte), kIoOk);
  ASSERT_EQ(f->CloseBytes(), kIoOk);
  // The "b" was still in the buffer when the file was closed. Closing must drop it, or a bulk
  // reader would go on in a closed file.
  EXPECT_EQ(f->BufferedBytes(bytes), 0u);
  EXPECT_EQ(f->ReadByte(byte), kIoFileNotOpen);
  EXPECT_EQ(f->CloseBytes(), kIoFileNotOpen);
}

// Opening again starts afresh at the beginning; the old file is closed.
TEST(FileErrors, OpeningAnOpenFileClosesItFirst) {
  Files f;
  f.fs.AddFile("A.VEK", "one\r\ntwo\r\n");
  f.fs.AddFile("B.VEK", "xyz");
  BoundedText line;
  ASSERT_EQ(f->OpenText(MakeText("A.VEK")), kIoOk);
  ASSERT_EQ(f->ReadLine(line), kIoOk);
  ASSERT_EQ(f->OpenText(MakeText("A.VEK")), kIoOk);
  ASSERT_EQ(f->ReadLine(line), kIoOk);
  EXPECT_EQ(AsString(line), "one");
  // The offset starts afresh too: 5 is "one" with its CR LF, not the sum of both openings.
  EXPECT_EQ(f->TextOffset(), 5u);

  std::uint8_t byte = 0;
  ASSERT_EQ(f->OpenBytes(MakeText("A.VEK")), kIoOk);
  ASSERT_EQ(f->ReadByte(byte), kIoOk);
  ASSERT_EQ(f->OpenBytes(MakeText("B.VEK")), kIoOk);
  ASSERT_EQ(f->ReadByte(byte), kIoOk);
  EXPECT_EQ(byte, 'x');
  // The text file and the byte file are held apart, so opening one leaves the other open;
  // reopening either replaces its handle and leaks none.
  EXPECT_EQ(f.fs.OpenHandles(), 2);  // one text file, one byte file
}

// ---- The failing stand-in ---------------------------------------------------

TEST(FailingFiles, FailsTheChosenCallOnce) {
  Files f;
  f.fs.AddFile("P.VEK", "ab\r\ncd\r\n");
  FailingFileService failing(*f);
  // Picks the call by its number among the calls of that kind and gives the error to return for
  // it.
  failing.FailCall(FileOp::kReadLine, 2, testing::kIoFailure);
  ASSERT_EQ(failing.OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  ASSERT_EQ(failing.ReadLine(line), kIoOk);
  EXPECT_EQ(AsString(line), "ab");
  EXPECT_EQ(failing.ReadLine(line), testing::kIoFailure);
  EXPECT_EQ(line.length, 0);
  // The failed call did not reach the service behind, so the second line is still there for the
  // next read.
  ASSERT_EQ(failing.ReadLine(line), kIoOk);
  EXPECT_EQ(AsString(line), "cd");
  // The failed call is counted like the others.
  EXPECT_EQ(failing.Calls(FileOp::kReadLine), 3);
  EXPECT_EQ(failing.Calls(FileOp::kTextAtEnd), 0);
}

TEST(FailingFiles, BulkReadersMeetAnArmedByteReadFault) {
  Files f;
  f.fs.AddFile("P.VEK", "abcdef");
  FailingFileService failing(*f);
  ASSERT_EQ(failing.OpenBytes(MakeText("P.VEK")), kIoOk);
  std::uint8_t byte = 0;
  ASSERT_EQ(failing.ReadByte(byte), kIoOk);
  const std::uint8_t* bytes = nullptr;
  EXPECT_EQ(failing.BufferedBytes(bytes), 5u);

  // Calls are counted from the start and one read has been made, so the next succeeds and the one
  // after it fails.
  failing.FailCall(FileOp::kReadByte, 3, kIoReadPastEnd);
  // While a byte fault is armed no buffered bytes are shown. Bulk readers are thus forced to
  // single reads and can't run past the call that has to fail; once it has failed, the buffer
  // shows again.
  EXPECT_EQ(failing.BufferedBytes(bytes), 0u);
  ASSERT_EQ(failing.ReadByte(byte), kIoOk);
  EXPECT_EQ(failing.ReadByte(byte), kIoReadPastEnd);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(failing.BufferedBytes(bytes), 4u);
  EXPECT_EQ(bytes[0], 'c');
}

// ---- Reading ahead ----------------------------------------------------------

// One file in memory, on a file system that also reads at offsets from any
// thread, as a plain file on disk is read; with `readsAhead` off it is read
// in order only, which gives the run to compare with. The first `faults`
// reads that touch byte `faultAt` fail; reads at offsets may come in pieces
// of `piece` bytes; the file may turn out cut short at `cutAt`.
class AheadFileSystem final : public FileSystem {
 public:
  AheadFileSystem(std::string contents, bool readsAhead) : contents_(std::move(contents)), readsAhead_(readsAhead) {}

  // The highest value stands for no fault, as no byte lies there; cutAt uses it likewise for no
  // cut.
  std::uint64_t faultAt = ~std::uint64_t{0};
  // Atomic, as is the count of reads below, because reads at offsets come from several threads at
  // once.
  std::atomic<int> faults{0};
  std::size_t piece = 0;
  std::uint64_t cutAt = ~std::uint64_t{0};
  std::atomic<int> readsAt{0};

  IoError Open(const BoundedText&, int& handle) override {
    // The handle is the index of its own read position, so two openings of the one file do not
    // disturb each other.
    handle = static_cast<int>(offsets_.size());
    offsets_.push_back(0);
    return kIoOk;
  }
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override {
    IoError error = Copy(offsets_[handle], buffer, count, got);
    // On a failure got is 0, so the position stays and a repeated read starts at the same byte.
    offsets_[handle] += got;
    return error;
  }
  IoError Size(int, std::uint64_t& size) override {
    // Reports the full size even if cutAt lies below it; the shortage is found only by reading.
    size = contents_.size();
    return kIoOk;
  }
  IoError Seek(int handle, std::uint64_t offset) override {
    offsets_[handle] = offset;
    return kIoOk;
  }
  IoError Close(int) override { return kIoOk; }
  // The one difference between the two runs of a comparison: with false the service has to read in
  // order.
  bool ReadsAtOffsets(int) override { return readsAhead_; }
  // Leaves offsets_ alone, which is why that vector needs no lock although several threads read at
  // once.
  IoError ReadAt(int, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    ++readsAt;
    return Copy(offset, buffer, piece > 0 ? std::min(count, piece) : count, got);
  }

 private:
  IoError Copy(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    std::uint64_t size = std::min<std::uint64_t>(contents_.size(), cutAt);
    // Gives 0 from the end on, which a reader takes for the end of the data; otherwise as much of
    // the count as is left.
    std::size_t n = offset < size ? static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset)) : 0;
    // Written as a difference so that no sum can overflow. With offset 4096 and n 4096 a fault at
    // 5000 is hit, since 5000 - 4096 = 904 is below 4096.
    if (faultAt >= offset && faultAt - offset < n) {
      int left = faults.load();
      // Takes one fault off the count. If another thread was quicker, the exchange fails and loads
      // the new count into left, so exactly as many reads fail as were asked for; at 0 the read
      // goes through.
      while (left > 0 && !faults.compare_exchange_weak(left, left - 1)) {
      }
      if (left > 0) return testing::kIoFailure;
    }
    std::memcpy(buffer, contents_.data() + offset, n);
    got = n;
    return kIoOk;
  }

  // Never changed after construction, so threads may read it side by side.
  const std::string contents_;
  const bool readsAhead_;
  std::vector<std::uint64_t> offsets_;
};

struct AheadCase {
  std::string name;
  std::string input;
  // Left at their defaults, the remaining members mean a file without faults, without a limit on
  // pieces and without a cut.
  std::uint64_t faultAt = ~std::uint64_t{0};
  int faults = 0;
  std::size_t piece = 0;
  std::uint64_t cutAt = ~std::uint64_t{0};
};

struct Ahead {
  Ahead(const AheadCase& c, bool readsAhead) : fs(c.input, readsAhead) {
    // The service already exists at this point but has opened nothing, so the settings are in
    // place before the first read.
    fs.faultAt = c.faultAt;
    fs.faults = c.faults;
    fs.piece = c.piece;
    fs.cutAt = c.cutAt;
  }
  // Declared first so that it is destroyed last: the service, whose threads read from it, has to
  // be gone by then.
  AheadFileSystem fs;
  std::unique_ptr<BufferedFileService> files = std::make_unique<BufferedFileService>(fs);
};

// Something a reader did and what came of it, as text, so that two runs
// compare at a glance.
using Trace = std::vector<std::string>;

std::string Describe(const LineSkip& skip, const BoundedText& line, std::uint64_t offset) {
  // Shortens the line to 20 characters for readable messages; the offset still tells apart steps
  // that the shortened text does not.
  return "skip " + std::to_string(skip.lines) + (skip.terminator ? " eop" : "") + (skip.atEnd ? " end" : "") +
         " error " + std::to_string(skip.error) + (skip.endTestFailed ? "(end test)" : "") + " last '" +
         AsString(line).substr(0, 20) + "' at " + std::to_string(offset);
}

// The viewer's way with a text file, and more: a few hundred lines read and
// tested one by one, then the rest skipped, on past terminators and errors,
// then a line read at the end.
Trace ReadAllLines(const AheadCase& c, bool readsAhead, BufferedFileService::LineScan scan) {
  Ahead a(c, readsAhead);
  a.files->UseLineScan(scan);
  Trace trace;
  trace.push_back("open " + std::to_string(a.files->OpenText(MakeText("P.VEK"))));
  BoundedText line;
  // Up to 300 single lines get the reader going before the skipping starts, so the change from one
  // way to the other in the middle of a block is covered too.
  for (int i = 0; i < 300; ++i) {
    IoError error = a.files->ReadLine(line);
    bool atEnd = false;
    IoError endError = a.files->TextAtEnd(atEnd);
    trace.push_back("line '" + AsString(line).substr(0, 30) + "' " + std::to_string(line.length) + " error " +
                    std::to_string(error) + "/" + std::to_string(endError) + (atEnd ? " end" : "") + " at " +
                    std::to_string(a.files->TextOffset()));
    // A file that ends this early returns without the skips and the close; both runs of a
    // comparison do so at the same line.
    if (atEnd && endError == kIoOk) return trace;
  }
  for (int call = 0; call < 60; ++call) {
    LineSkip skip = a.files->SkipLines(line);
    trace.push_back(Describe(skip, line, a.files->TextOffset()));
    if (skip.atEnd && skip.error == kIoOk) break;
  }
  IoError error = a.files->ReadLine(line);
  trace.push_back("last read " + std::to_string(error) + " " + std::to_string(line.length));
  trace.push_back("close " + std::to_string(a.files->CloseText()));
  return trace;
}

// Lines of picture files over many blocks, more than the ring holds.
std::string ManyBlocksOfLines(std::mt19937& random, std::size_t size) {
  std::string out;
  while (out.size() < size) {
    // One pick in ten brings something other than a row. The terminator is written only in
    // capitals, which doesn't count as one, and rows use no small letters, so an effective eop is
    // there only where a case puts it.
    switch (random() % 40) {
      case 0: out += "EOP\r\n"; break;
      case 1: out += "\r\n\n"; break;
      case 2: out += Repeat(300 + random() % 3000, 'L') + "\r\n"; break;
      case 3: out += "\n\r"; break;
      default: out += Repeat(80, static_cast<char>('0' + random() % 40)) + "\r\n"; break;
    }
  }
  return out;
}

std::vector<AheadCase> LineAheadCases() {
  std::mt19937 random(2718);
  const std::size_t size = 15 * kBlock + 5000;
  std::string plain = ManyBlocksOfLines(random, size);
  std::vector<AheadCase> cases;
  cases.push_back({"plain", plain});
  std::string withEop = plain;
  withEop.insert(11 * kBlock + 17 - (11 * kBlock + 17) % 82, "eop\r\n");
  cases.push_back({"eop far on", withEop});
  std::string eopAtBlock = plain;
  // Replaces seven bytes by seven, so the length stays. The first CR LF fills the last two bytes
  // of a block and "eop" begins the next.
  eopAtBlock.replace(6 * kBlock - 2, 7, "\r\neop\r\n");
  cases.push_back({"eop across a block end", eopAtBlock});
  std::string lfEop = plain;
  // Here the LF at the start of the block belongs to the line, which makes it LF and "eop" and
  // thus no terminator. A reader that forgets the CR LF in the block before would get this wrong.
  lfEop.replace(7 * kBlock - 2, 8, "\r\n\neop\r\n");
  cases.push_back({"a lone LF and eop at a block's start", lfEop});
  // A Ctrl-Z two bytes behind a stride, with an eop line ending there, in
  // a block whose slot was used before.
  std::string strideEnd = plain;
  std::size_t at = 12 * kBlock + 2 * LineIndex::kStride;
  // Nine bytes from at - 6 on: the CR of the eop line is at - 1, the last byte of a stride, its LF
  // is at, and the Ctrl-Z is at + 2.
  strideEnd.replace(at - 6, 9, "\r\neop\r\nx\x1a");
  cases.push_back({"eop ending where the counted CRs end", strideEnd});
  std::string ctrlZ = plain;
  ctrlZ[9 * kBlock + 100] = '\x1a';
  cases.push_back({"Ctrl-Z far on", ctrlZ});
  std::string manyEops;
  while (manyEops.size() < 4 * kBlock) manyEops += "x\r\neop\r\n\r\neop\r\n";
  cases.push_back({"eop after eop", Repeat(3 * kBlock, 'a') + "\r\n" + manyEops + plain});
  // Twenty blocks without a line end, so nearly all of the line is thrown away while the reading
  // ahead has to go on beneath it.
  std::string longLine = "//vkpic\r\nSOP5\r\n" + Repeat(20 * kBlock + 3, 'x') + "\r\n" + plain.substr(0, 3 * kBlock);
  cases.push_back({"one line over many blocks", longLine});
  for (std::uint64_t block : {1, 2, 7, 12, 15}) {
    // With one fault the next attempt at the block succeeds; with two it can fail once more. Both
    // have to come out as in the run in order.
    cases.push_back({"fault in block " + std::to_string(block), withEop, block * kBlock + 40, 1});
    cases.push_back({"two faults in block " + std::to_string(block), plain, block * kBlock + 40, 2});
  }
  cases.push_back({"fault behind the eop", withEop, 13 * kBlock, 1});
  cases.push_back({"fault in the long line", longLine, 9 * kBlock + 5, 1});
  cases.push_back({"reads at offsets in pieces", plain, ~std::uint64_t{0}, 0, 4093});
  cases.push_back({"a fault in a block read in pieces", plain, 8 * kBlock + 9, 1, 4093});
  cases.push_back({"cut short", plain, ~std::uint64_t{0}, 0, 0, 10 * kBlock + 777});
  // At a block's end the data stop without a part block, so the end shows only as a read that
  // gives nothing.
  cases.push_back({"cut short at a block end", plain, ~std::uint64_t{0}, 0, 0, 10 * kBlock});
  return cases;
}

TEST(ReadAhead, LinesReadAheadEndAsLinesReadInOrder) {
  using LineScan = BufferedFileService::LineScan;
  for (const AheadCase& c : LineAheadCases()) {
    SCOPED_TRACE(c.name);
    // Read in order, the file gives the reference; each scan then has to match it while reading
    // ahead.
    Trace expected = ReadAllLines(c, false, LineScan::kFastest);
    for (LineScan scan : {LineScan::kFastest, LineScan::kPortable, LineScan::kSse2})
      EXPECT_EQ(ReadAllLines(c, true, scan), expected) << "scan " << static_cast<int>(scan);
  }
}

// A read at offsets that fails after some pieces of a block: the bytes it
// gave are read, the failure comes where they end, and nothing is lost.
TEST(ReadAhead, AFailureWithinABlockIsMetWhereTheGoodBytesEnd) {
  std::string input;
  while (input.size() < 12 * kBlock) input += Repeat(80, 'r') + "\r\n";
  // With pieces of 4096 bytes the first piece of block 8 arrives and the second, 4096 to 8191,
  // holds the fault at 5000. The failure is therefore expected at 8 * kBlock + 4096, neither at
  // the fault nor at the block's start.
  const std::uint64_t fault = 8 * kBlock + 5000;
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "bytes");
    AheadFileSystem fs(input, true);
    fs.faultAt = fault;
    fs.faults = 1;
    fs.piece = 4096;
    auto files = std::make_unique<BufferedFileService>(fs);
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
        if (error == kIoOk) error = files->TextAtEnd(atEnd);
        if (error != kIoOk) {
          ++failures;
          failedAt = files->TextOffset();
          afterFailure = true;
          // Goes on after the failure with atEnd unchanged, so the next read takes up the broken
          // line and the total still reaches the full size.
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
          failedAt = read;
        } else {
          ASSERT_EQ(byte, static_cast<std::uint8_t>(input[read])) << "at " << read;
          ++read;
        }
        ASSERT_EQ(files->BytesAtEnd(atEnd), kIoOk);
      }
    }
    // One fault was set, so it must be reported once: not swallowed on another thread, and not
    // repeated when the block is read anew.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(read, input.size());
    EXPECT_EQ(failedAt, 8 * kBlock + 4096);
  }
  // A byte file that leaves the good bytes for elsewhere reads on there.
  AheadFileSystem fs(input, true);
  fs.faultAt = fault;
  fs.faults = 1;
  fs.piece = 4096;
  auto files = std::make_unique<BufferedFileService>(fs);
  ASSERT_EQ(files->OpenBytes(MakeText("P.VEK")), kIoOk);
  std::uint8_t byte = 0;
  // Stops at the last good byte, so the failure is known to the service but not yet reported.
  // Seeking away must drop it: byte 100 reads without an error.
  for (std::uint64_t i = 0; i < 8 * kBlock + 4096; ++i) ASSERT_EQ(files->ReadByte(byte), kIoOk) << "at " << i;
  ASSERT_EQ(files->SeekBytes(100), kIoOk);
  EXPECT_EQ(files->ReadByte(byte), kIoOk);
  EXPECT_EQ(byte, static_cast<std::uint8_t>(input[100]));
}

// The viewer's way with a byte file, and more: single bytes, steps back,
// buffered bytes taken in steps, seeks here and there. Every buffered
// stretch said to hold no line break is checked to hold none.
Trace ReadAllBytes(const AheadCase& c, bool readsAhead, bool* hinted = nullptr) {
  Ahead a(c, readsAhead);
  BufferedFileService& files = *a.files;
  Trace trace;
  trace.push_back("open " + std::to_string(files.OpenBytes(MakeText("P.VEK"))));
  // The same seed in both runs gives the same choices as long as both behave alike; a first
  // difference in results can lead to different steps from there on.
  std::mt19937 random(99);
  std::uint64_t position = 0;
  for (int step = 0; step < 5000; ++step) {
    std::string what;
    unsigned pick = static_cast<unsigned>(random() % 100);
    if (pick < 2) {
      // Up to nine bytes beyond the end are tried as well.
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
      const std::uint8_t* bytes = nullptr;
      std::size_t count = files.BufferedBytes(bytes);
      // Says how many of the buffered bytes are known to hold neither CR nor LF. It may say less
      // than is true, 0 included, but never too much, since a reader skips its own search on the
      // strength of it.
      std::size_t breakFree = files.BufferedBytesWithoutLineBreak();
      EXPECT_LE(breakFree, count);
      std::size_t breaks = 0;
      for (std::size_t i = 0; i < breakFree && i < count; ++i) breaks += bytes[i] == '\r' || bytes[i] == '\n';
      EXPECT_EQ(breaks, 0u) << "line breaks said not to be there";
      // Records that the hint was given at least once; otherwise the check above would pass
      // without having looked at anything.
      if (hinted != nullptr && breakFree > 0) *hinted = true;
      // Limited to what is buffered, so the number taken shows in the trace if the two runs have
      // different stretches in memory.
      std::size_t take = std::min<std::size_t>(count, random() % 20000);
      files.ConsumeBuffered(take);
      what = "took " + std::to_string(take);
    }
    bool atEnd = false;
    IoError endError = files.BytesAtEnd(atEnd);
    files.BytePosition(position);
    trace.push_back(what + " at " + std::to_string(position) + (atEnd ? " end" : "") + " " + std::to_string(endError));
    // Leaves the end again in about one case of four, so the remaining steps are not all spent
    // there.
    if (atEnd && random() % 4 == 0) files.SeekBytes(random() % c.input.size());
  }
  trace.push_back("close " + std::to_string(files.CloseBytes()));
  return trace;
}

TEST(ReadAhead, BytesReadAheadActAsBytesReadInOrder) {
  std::string rows;
  while (rows.size() < 14 * kBlock) rows += Repeat(80, 'r');
  std::string broken = rows;
  // CR and LF take turns, 7919 bytes apart: byte 1000 becomes LF, byte 8919 CR. Long stretches
  // between them stay free, so the hint has something to report.
  for (std::size_t at = 1000; at < broken.size(); at += 7919) broken[at] = (at / 7919) % 2 ? '\r' : '\n';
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
    bool hinted = false;
    // The hint is asked for only in the run that reads ahead; the trace leaves it out, so it can't
    // make the two differ.
    EXPECT_EQ(ReadAllBytes(c, true, &hinted), ReadAllBytes(c, false));
    EXPECT_TRUE(hinted) << "no stretch without line breaks was known";
  }
}

// A text file and a byte file read by turns: one of them reads ahead, the
// other in order, and neither disturbs the other's blocks.
Trace ReadBothByTurns(const std::string& input, bool readsAhead) {
  AheadFileSystem fs(input, readsAhead);
  auto files = std::make_unique<BufferedFileService>(fs);
  Trace trace;
  BoundedText line;
  files->OpenText(MakeText("P.VEK"));
  files->OpenBytes(MakeText("P.VEK"));
  bool textEnd = false;
  bool bytesEnd = false;
  for (int turn = 0; !(textEnd && bytesEnd); ++turn) {
    // Every third turn the byte file jumps, which makes the blocks prepared for it useless while
    // the text file carries on in sequence.
    if (turn % 3 == 0) files->SeekBytes(static_cast<std::uint64_t>(turn) * 7777 % input.size());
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
      // Only every 97th byte is recorded, which keeps the trace short with 9000 bytes a turn.
      if (i % 97 == 0) trace.push_back("byte " + std::to_string(error) + " " + std::to_string(byte));
    }
  }
  return trace;
}

TEST(ReadAhead, TwoFilesReadByTurnsKeepTheirOwnBlocks) {
  std::string input;
  for (int i = 0; input.size() < 12 * kBlock + 30000; ++i)
    input += Repeat(80, static_cast<char>('A' + i % 26)) + "\r\n";
  EXPECT_EQ(ReadBothByTurns(input, true), ReadBothByTurns(input, false));

  // The text file's last block was read ahead and is still being read when
  // the byte file is read through.
  AheadFileSystem fs(input, true);
  auto files = std::make_unique<BufferedFileService>(fs);
  ASSERT_EQ(files->OpenText(MakeText("P.VEK")), kIoOk);
  BoundedText line;
  std::size_t lines = 0;
  // Stops less than 2000 bytes before the end, with the text file in its last stretch and lines
  // still to come.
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
    // The letter follows from the line's number, so the lines left over must still come from the
    // text file's own block after the byte file has gone through all the others.
    ASSERT_EQ(AsString(line), Repeat(80, static_cast<char>('A' + lines % 26))) << "line " << lines;
    ++lines;
    ASSERT_EQ(files->TextAtEnd(atEnd), kIoOk);
  }
}

// Once the file is closed (or the service gone), nothing more is read.
TEST(ReadAhead, StopsReadingWhenTheFileIsClosed) {
  std::string input = Repeat(40 * kBlock, 'r');
  // Puts a terminator at the start of block 3, so the skip ends there with most of the 40 blocks
  // unread.
  input.replace(3 * kBlock, 7, "\r\neop\r\n");
  AheadFileSystem fs(input, true);
  auto files = std::make_unique<BufferedFileService>(fs);
  BoundedText line;
  ASSERT_EQ(files->OpenText(MakeText("P.VEK")), kIoOk);
  LineSkip skip = files->SkipLines(line);
  ASSERT_TRUE(skip.terminator);
  ASSERT_EQ(files->CloseText(), kIoOk);
  int readsAtClose = fs.readsAt.load();
  EXPECT_GT(readsAtClose, 0);
  // What may have been read by then: the blocks passed, a full ring of slots and one read in hand
  // for each worker. More would mean that the reading ahead has no bound.
  EXPECT_LT(readsAtClose, 3 + static_cast<int>(ReadAhead::kSlots) + ReadAhead::kWorkers);

  ASSERT_EQ(files->OpenBytes(MakeText("P.VEK")), kIoOk);
  std::uint8_t byte = 0;
  for (std::size_t i = 0; i < 2 * kBlock + 10; ++i) ASSERT_EQ(files->ReadByte(byte), kIoOk);
  ASSERT_EQ(files->CloseBytes(), kIoOk);
  int readsAtByteClose = fs.readsAt.load();
  EXPECT_GT(readsAtByteClose, readsAtClose);
  // Gives a worker that was still going time to show itself in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fs.readsAt.load(), readsAtByteClose);

  // Nothing is read ahead behind a Ctrl-Z.
  std::string early = Repeat(30 * kBlock, 'r');
  early[2 * kBlock + 5] = '\x1a';
  AheadFileSystem zfs(early, true);
  auto zfiles = std::make_unique<BufferedFileService>(zfs);
  ASSERT_EQ(zfiles->OpenText(MakeText("P.VEK")), kIoOk);
  skip = zfiles->SkipLines(line);
  EXPECT_TRUE(skip.atEnd);
  // The Ctrl-Z stands in block 2, so the same bound applies even though 30 blocks exist.
  EXPECT_LT(zfs.readsAt.load(), 3 + static_cast<int>(ReadAhead::kSlots) + ReadAhead::kWorkers);

  // Still reading ahead, and then the service goes.
  ASSERT_EQ(files->OpenText(MakeText("P.VEK")), kIoOk);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(files->ReadLine(line), kIoOk);
  // The file system outlives the service here, so its counter can show whether a thread went on
  // reading after the destructor returned.
  files.reset();
  int readsAtEnd = fs.readsAt.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fs.readsAt.load(), readsAtEnd);
}

// The whole viewer over a file read ahead: the screen, the cursor, the exit
// and any report are those of the same file read in order.
struct AheadViewer {
  AheadViewer(const AheadCase& c, bool readsAhead) : fs(c.input, readsAhead) {
    fs.faultAt = c.faultAt;
    fs.faults = c.faults;
    fs.piece = c.piece;
    fs.cutAt = c.cutAt;
  }
  AheadFileSystem fs;
  // The members below are handed references to the ones above them, down to the platform and the
  // viewer, so their order is the order of construction and can't be changed freely.
  BufferedFileService files{fs};
  testing::WindowlessPresenter presenter{kDriverVga};
  testing::RecordingTerminal terminal;
  BreakKey breakKey;
  testing::CatchingProcessEnd end;
  Console console{terminal, breakKey, end};
  Screen screen{presenter, console, end};
  testing::ScriptedKeys keys{breakKey};
  Keyboard keyboard{keys, breakKey, console};
  testing::RecordingOutput output;
  Platform platform{screen, console, keyboard, files, output, end};
  Viewer viewer{platform};
};

Trace RunViewerOver(const AheadCase& c, bool readsAhead) {
  auto run = std::make_unique<AheadViewer>(c, readsAhead);
  run->keys.TypeAhead('x');
  const char* argv[] = {"vekshow", "bild"};
  // Stays -1 if the viewer returns without ending the process, which no proper exit code equals.
  int exitCode = -1;
  try {
    RunViewer(run->viewer, 2, argv);
  } catch (const testing::ProcessEnded& ended) {
    exitCode = ended.exitCode;
  }
  std::string corner;
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 280; x += 3) corner += static_cast<char>('a' + run->screen.PixelAt(x, y));
  return {"exit " + std::to_string(exitCode), "y " + std::to_string(run->viewer.cursor.y), "report " + run->output.text,
          "screen " + corner};
}

TEST(ReadAhead, TheViewerShowsAPictureReadAheadAsOneReadInOrder) {
  std::string lineRows;
  std::string rows;
  for (int i = 0; lineRows.size() < 14 * kBlock; ++i) {
    // Characters 64 to 127 in turn, so neighbouring rows differ and a swapped block shows in the
    // samples.
    std::string row = Repeat(80, static_cast<char>(64 + i % 64));
    lineRows += row + "\r\n";
    rows += row;
  }
  const std::string head = "lead\r\n//vkpic\r\nSOP5\r\n";
  const std::string lines = head + lineRows + "eop\r\n";
  // The ten rows behind the terminator would move the cursor further down if they were drawn.
  const std::string unbroken = head + rows + "\r\neop\r\n" + rows.substr(0, 800);
  std::vector<AheadCase> cases = {
      {"lines", lines},
      {"lines, no eop", head + lineRows},
      {"unbroken", unbroken},
      {"unbroken, no eop", head + rows},
      {"lines, a fault below the screen", lines, 9 * kBlock + 1, 1},
      {"lines, a fault on the screen", lines, 100, 1},
      {"unbroken, a fault in the probe line", unbroken, 6 * kBlock + 1, 1},
      {"unbroken, faults in the probe line and the rows", unbroken, 6 * kBlock + 1, 2},
      {"unbroken, cut short", unbroken, ~std::uint64_t{0}, 0, 0, 8 * kBlock + 33},
  };
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Trace inOrder = RunViewerOver(c, false);
    // The faults have to come out alike as well: the same exit code and report, at the same place
    // in the picture.
    EXPECT_EQ(RunViewerOver(c, true), inOrder);
  }
}

}  // namespace
}  // namespace vekshow
