// Rows in bulk: the line skip and the chunk split give what reading the
// rows one by one gives, at every block boundary and with every failure.
#include "picture/row_skip.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/files/buffered_files.h"
#include "support/ahead_files.h"
#include "support/memory_files.h"

namespace vekshow {
namespace {

using testing::AheadCase;
using testing::AsString;
using testing::MemoryFiles;
using testing::Repeat;
using testing::Trace;

constexpr std::size_t kBlock = BufferedFileService::kBufferSize;
const std::string kZ = "\x1a";  // Ctrl-Z

// The ways of noting the blocks to compare.
struct Way {
  ByteScan scan;
};
constexpr Way kWays[] = {{ByteScan::kFastest}, {ByteScan::kAvx2}, {ByteScan::kSse2}, {ByteScan::kPortable}};

// One SkipLines call and where it left the file.
struct SkipStep {
  std::uint64_t lines;
  bool terminator;
  bool atEnd;
  IoError error;
  bool endTestFailed;
  std::string lastLine;
  std::uint64_t offset;
  int reads;
  bool operator==(const SkipStep&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SkipStep& s) {
  return out << "{lines " << s.lines << ", eop " << s.terminator << ", at end " << s.atEnd << ", error " << s.error
             << (s.endTestFailed ? " in the end test" : "") << ", last line of " << s.lastLine.size() << ", offset "
             << s.offset << ", reads " << s.reads << "}";
}

// Skips on through the whole file, past terminators and failed reads, as
// far as the end, then reads one more line; every step is recorded. With
// `lineByLine` the lines are read one by one.
std::vector<SkipStep> SkipThrough(const std::string& input, std::size_t piece, int failRead, bool lineByLine,
                                  Way way = kWays[0]) {
  MemoryFiles f(piece);
  f.fs.AddFile("P.VEK", input);
  f->UseByteScan(way.scan);
  EXPECT_EQ(f->OpenText(MakeText("P.VEK")), kIoOk);
  f.fs.failReadCall = failRead;
  std::vector<SkipStep> steps;
  BoundedText line;
  for (int call = 0; call < 40; ++call) {
    LineSkip skip = lineByLine ? SkipLinesOneByOne(*f, line) : SkipLines(*f, line);
    steps.push_back({skip.lines, skip.terminator, skip.atEnd, skip.error, skip.endTestFailed, AsString(line),
                     f->TextOffset(), f.fs.reads});
    if (skip.atEnd && skip.error == kIoOk) break;
  }
  IoError error = f->ReadLine(line);
  steps.push_back({0, false, false, error, false, AsString(line), f->TextOffset(), f.fs.reads});
  return steps;
}

// Compares the bulk skip with the line-by-line one on `input`, read in
// pieces of every given size, with no failing read and with the read that
// fails at many points of the way.
void ExpectSkipsAlike(const std::string& name, const std::string& input, const std::vector<std::size_t>& pieces) {
  for (std::size_t piece : pieces) {
    std::vector<SkipStep> clean = SkipThrough(input, piece, 0, true);
    int reads = clean.back().reads;
    std::vector<int> failures = {0, 1, 2, 3, reads / 3, reads / 2, reads - 2, reads - 1, reads, reads + 1};
    for (int failRead : failures) {
      if (failRead < 0) continue;
      SCOPED_TRACE(name + ", read size " + std::to_string(piece) + ", read " + std::to_string(failRead) + " fails");
      std::vector<SkipStep> expected = SkipThrough(input, piece, failRead, true);
      for (const Way& way : kWays)
        ASSERT_EQ(SkipThrough(input, piece, failRead, false, way), expected) << "scan " << static_cast<int>(way.scan);
    }
  }
}

// Pieces of picture files: rows, line ends of every kind, terminators that
// count and ones that do not, long lines.
std::string RandomLines(std::mt19937& random, std::size_t size, bool withCtrlZ) {
  static const char* const kPiecesOfLines[] = {"\r",   "\r\n", "\r\n\n", "\n", "\n\r", "eop", "EOP",
                                               "eopx", "xeop", "eo",     "p",  "e",    "\r\r"};
  std::string out;
  while (out.size() < size) {
    auto pick = static_cast<std::size_t>(random() % 24);
    if (pick < std::size(kPiecesOfLines)) {
      out += kPiecesOfLines[pick];
    } else if (pick < 20) {
      out += Repeat(80, static_cast<char>('0' + random() % 40)) + "\r\n";
    } else if (pick < 22) {
      out += Repeat(random() % 64, 'q');
    } else if (pick < 23) {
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
  for (const Case& c : cases) ExpectSkipsAlike(c.name, c.input, {0, 1, 2, 3, 4093});
}

// A Ctrl-Z at every place of a short file.
TEST(SkipLines, EndsAsLineByLineWithCtrlZAnywhere) {
  const std::string base = "ab\r\neop\r\n\r\nxy\r\r\n\nEOP\reop\r\n\nz";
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
      input += Repeat(before - input.size(), 's') + tail;
      ExpectSkipsAlike("tail at " + std::to_string(before), input, {0});
    }
  }
}

TEST(SkipLines, EndsAsLineByLineOnRandomFiles) {
  std::mt19937 random(5150);
  for (int round = 0; round < 24; ++round) {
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
  MemoryFiles f;
  f.fs.AddFile("BIG.VEK", input);
  testing::FailingFileService counting(*f);
  ASSERT_EQ(counting.OpenText(MakeText("BIG.VEK")), kIoOk);
  BoundedText line;
  LineSkip skip = SkipLines(counting, line);
  EXPECT_EQ(skip.lines, input.size() / 82 + 1);
  EXPECT_TRUE(skip.terminator);
  EXPECT_EQ(AsString(line), "eop");
  EXPECT_EQ(f->TextOffset(), input.size());
  EXPECT_LE(f.fs.reads, static_cast<int>(input.size() / kBlock) + 2);
}

// ---- Reading ahead ----------------------------------------------------------

std::string Describe(const LineSkip& skip, const BoundedText& line, std::uint64_t offset) {
  return "skip " + std::to_string(skip.lines) + (skip.terminator ? " eop" : "") + (skip.atEnd ? " end" : "") +
         " error " + std::to_string(skip.error) + (skip.endTestFailed ? "(end test)" : "") + " last '" +
         AsString(line).substr(0, 20) + "' at " + std::to_string(offset);
}

// The viewer's way with a text file, and more: a few hundred lines read and
// tested one by one, then the rest skipped, on past terminators and errors,
// then a line read at the end.
Trace ReadAllLines(const AheadCase& c, bool readsAhead, Way way) {
  testing::Ahead a(c, readsAhead);
  a.files->UseByteScan(way.scan);
  Trace trace;
  trace.push_back("open " + std::to_string(a.files->OpenText(MakeText("P.VEK"))));
  BoundedText line;
  for (int i = 0; i < 300; ++i) {
    IoError error = a.files->ReadLine(line);
    bool atEnd = false;
    IoError endError = a.files->TextAtEnd(atEnd);
    trace.push_back("line '" + AsString(line).substr(0, 30) + "' " + std::to_string(line.length) + " error " +
                    std::to_string(error) + "/" + std::to_string(endError) + (atEnd ? " end" : "") + " at " +
                    std::to_string(a.files->TextOffset()));
    if (atEnd && endError == kIoOk) return trace;
  }
  for (int call = 0; call < 60; ++call) {
    LineSkip skip = SkipLines(*a.files, line);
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
  // The plain lines with `count` bytes at `at` replaced by `text`.
  auto replaced = [&](std::size_t at, std::size_t count, const std::string& text) {
    std::string changed = plain;
    changed.replace(at, count, text);
    return changed;
  };
  std::vector<AheadCase> cases;
  cases.push_back({"plain", plain});
  std::string withEop = replaced(11 * kBlock + 17 - (11 * kBlock + 17) % 82, 0, "eop\r\n");
  cases.push_back({"eop far on", withEop});
  cases.push_back({"eop across a block end", replaced(6 * kBlock - 2, 7, "\r\neop\r\n")});
  cases.push_back({"a lone LF and eop at a block's start", replaced(7 * kBlock - 2, 8, "\r\n\neop\r\n")});
  cases.push_back({"an eop line split across two blocks", replaced(8 * kBlock - 4, 7, "\r\neop\r\n")});
  cases.push_back({"CR ending one block, LF starting the next", replaced(9 * kBlock - 1, 2, "\r\n")});
  cases.push_back({"eop behind a CR ending the block before", replaced(10 * kBlock - 1, 6, "\reop\r\n")});
  // A Ctrl-Z two bytes behind an eop line, where the bulk count stops, in a
  // block whose slot was used before.
  cases.push_back({"eop ending where the counted CRs end", replaced(12 * kBlock + 1024 - 6, 9, "\r\neop\r\nx\x1a")});
  cases.push_back({"Ctrl-Z far on", replaced(9 * kBlock + 100, 1, kZ)});
  std::string manyEops;
  while (manyEops.size() < 4 * kBlock) manyEops += "x\r\neop\r\n\r\neop\r\n";
  cases.push_back({"eop after eop", Repeat(3 * kBlock, 'a') + "\r\n" + manyEops + plain});
  std::string longLine = "//vkpic\r\nSOP5\r\n" + Repeat(20 * kBlock + 3, 'x') + "\r\n" + plain.substr(0, 3 * kBlock);
  cases.push_back({"one line over many blocks", longLine});
  for (std::uint64_t block : {1, 2, 7, 12, 15}) {
    cases.push_back({"fault in block " + std::to_string(block), withEop, block * kBlock + 40, 1});
    cases.push_back({"two faults in block " + std::to_string(block), plain, block * kBlock + 40, 2});
  }
  cases.push_back({"fault behind the eop", withEop, 13 * kBlock, 1});
  cases.push_back({"fault in the long line", longLine, 9 * kBlock + 5, 1});
  cases.push_back({"reads at offsets in pieces", plain, ~std::uint64_t{0}, 0, 4093});
  cases.push_back({"a fault in a block read in pieces", plain, 8 * kBlock + 9, 1, 4093});
  cases.push_back({"cut short", plain, ~std::uint64_t{0}, 0, 0, 10 * kBlock + 777});
  cases.push_back({"cut short at a block end", plain, ~std::uint64_t{0}, 0, 0, 10 * kBlock});
  return cases;
}

TEST(ReadAhead, LinesReadAheadEndAsLinesReadInOrder) {
  for (const AheadCase& c : LineAheadCases()) {
    SCOPED_TRACE(c.name);
    Trace expected = ReadAllLines(c, false, kWays[0]);
    for (const Way& way : kWays)
      EXPECT_EQ(ReadAllLines(c, true, way), expected) << "scan " << static_cast<int>(way.scan);
  }
}

// A read at offsets that fails after some pieces of a block: the bytes it
// gave are read, the failure comes where they end, and nothing is lost.
}  // namespace
}  // namespace vekshow
