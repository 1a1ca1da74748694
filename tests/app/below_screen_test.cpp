// Rows below the screen are read in bulk; the run must end exactly as it
// does when every row is read one by one.
#include <gtest/gtest.h>

#include <random>

#include "support/vek_builder.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::MakeRig;
using testing::UniformRow;

// What bulk and single reading must agree on. `y` is the cursor's row, so it tells rows counted
// below the screen, where no pixel would show a difference.
struct Ending {
  int exitCode;
  int y;
  std::string standardOutput;
  bool operator==(const Ending&) const = default;
};

// With `oneByOne`, a fault armed far beyond the file keeps every row on the
// single-call path.
Ending RunPicture(const std::string& file, bool oneByOne, std::size_t piece = 4093) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", file);
  rig->fileSystem.maxPiece = piece;
  if (oneByOne) {
    rig->files.FailCall(testing::FileOp::kReadLine, 1 << 30, 5);
    rig->files.FailCall(testing::FileOp::kReadByte, 1 << 30, 5);
  }
  // Answers the key wait on the finished screen.
  rig->keys.TypeAhead('x');
  testing::RunOutcome out = rig->Run({"bild"});
  return {out.exitCode, rig->viewer.cursor.y, out.standardOutput};
}

// Pieces a tall picture is made of: rows, short and long texts, line
// breaks of every kind, terminators that count and ones that do not.
std::string RandomBody(std::mt19937& random, int pieces, bool unbroken) {
  const std::string row = UniformRow(5, '2');
  std::string body;
  for (int i = 0; i < pieces; ++i) {
    switch (random() % 12) {
      case 0: body += "\r\n"; break;
      case 1: body += "\r"; break;
      case 2: body += "\n"; break;
      // 0 to 79 characters, always short of the 80 a format 5 row needs, and with no line end: the
      // next piece joins on to it.
      case 3: body += row.substr(0, random() % 80); break;
      case 4: body += "eo"; break;
      case 5: body += "EOP\r\n"; break;
      // Up to 299 characters, more than the one-byte length of a BoundedText can count.
      case 6: body += std::string(random() % 300, 'z'); break;
      case 7: body += "\n\r"; break;
      // Cases 8 to 11, so about one piece in three is a whole row.
      default: body += unbroken ? row : row + "\r\n"; break;
    }
  }
  return body;
}

TEST(BelowTheScreen, BulkReadingEndsLikeReadingRowByRow) {
  // The fixed seed builds the same 60 files on every run, so a failing round can be repeated by
  // its number.
  std::mt19937 random(20261222);
  for (int round = 0; round < 60; ++round) {
    // The remainders by 2, 3 and 6 work together: each of the six kinds of round has its own mix
    // of layout, inserted eop and ending, and comes up ten times with different bodies. Round 0,
    // for one, is unbroken with eop only at its end; round 3 has lines and nothing added.
    bool unbroken = round % 2 == 0;
    // Enough rows to pass the bottom of the screen, then anything.
    std::string file = "lead\r\n//vkpic\r\nSOP5\r\n";
    for (int i = 0; i < 500; ++i) file += unbroken ? UniformRow(5, '1') : UniformRow(5, '1') + "\r\n";
    file += RandomBody(random, 2000, unbroken);
    if (round % 3 != 0) {
      // The 500 leading rows alone are 40000 characters, so taking off at most 19999 cannot go
      // below zero.
      std::size_t at = file.size() - random() % 20000;
      file.insert(at, round % 3 == 1 ? "\reop\n" : "\neop\r");
    }
    switch (round % 6) {
      case 0: file += "eop"; break;
      case 1: file += "eop\r\n" + UniformRow(5, '3'); break;
      case 2: file += "\x1a" + UniformRow(5, '3'); break;
      default: break;
    }
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Ending bulk = RunPicture(file, false);
    Ending single = RunPicture(file, true);
    EXPECT_EQ(bulk, single);
    EXPECT_EQ(bulk.exitCode, 0);
    // Past the 500 leading rows, so the run did go on below the 480-row screen, where bulk reading
    // matters.
    EXPECT_GT(bulk.y, 500);
  }
}

TEST(BelowTheScreen, EveryWayATallPictureEndsEndsItAlike) {
  const std::string row = UniformRow(5, '3');
  struct EndCase {
    const char* what;
    bool unbroken;
    std::string tail;
  };
  const EndCase cases[] = {
      {"unbroken, plain end", true, ""},
      {"unbroken, eop at the end", true, "eop"},
      {"unbroken, eop on a line", true, "\r\neop\r\n" + row + row},
      {"unbroken, eop between LFs", true, "\neop\n" + row},
      {"unbroken, eop and CR", true, "eop\r" + row},
      {"unbroken, eop and more", true, "eopx\r" + row},
      {"unbroken, end inside a chunk", true, row.substr(0, 40)},
      {"unbroken, a line break last", true, "\r"},
      {"lines, plain end", false, ""},
      {"lines, eop", false, "eop\r\n" + row + "\r\n"},
      {"lines, eop last without line end", false, "eop"},
      {"lines, last row without line end", false, row},
      {"lines, Ctrl-Z", false, "\x1a" + row + "\r\n"},
      {"lines, lone LFs", false, "\n\n" + row + "\n"},
  };
  for (const EndCase& c : cases) {
    std::string file = "lead\r\n//vkpic\r\nSOP5\r\n";
    for (int i = 0; i < 600; ++i) file += c.unbroken ? row : row + "\r\n";
    file += c.tail;
    // 81 is one more than an unbroken row and one less than a row with CR LF, so the piece
    // boundaries shift by one character from row to row.
    for (std::size_t piece : {std::size_t{0}, std::size_t{4093}, std::size_t{81}}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", read in pieces of " << piece);
      Ending bulk = RunPicture(file, false, piece);
      EXPECT_EQ(bulk, RunPicture(file, true, piece));
      EXPECT_EQ(bulk.exitCode, 0);
    }
  }
}

TEST(BelowTheScreen, AFailedReadThereIsStillReportedAtItsOwnSite) {
  std::string file = testing::LineFile(1, std::vector<std::string>(900, UniformRow(1, '1')));
  for (testing::FileOp op : {testing::FileOp::kReadLine, testing::FileOp::kTextAtEnd}) {
    auto rig = MakeRig();
    rig->fileSystem.AddFile("BILD.VEK", file);
    // Three lines stand before the rows, so the 800th line read belongs to row 797 and the 800th
    // end test to row 798: both far below the screen, where bulk reading must still meet the
    // fault.
    rig->files.FailCall(op, 800, 5);
    testing::RunOutcome out = rig->Run({"bild"});
    EXPECT_EQ(out.exitCode, 5);
    // 000A is the site of the row's line read, 000B that of the end test after it.
    EXPECT_EQ(out.standardOutput, op == testing::FileOp::kReadLine ? "Runtime error 005 at 0002:000A.\r\n"
                                                                   : "Runtime error 005 at 0002:000B.\r\n");
  }
}

}  // namespace
}  // namespace vekshow
