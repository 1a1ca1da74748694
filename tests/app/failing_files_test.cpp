// Every file operation of the reader failing once: the run ends with the
// fatal I/O error report under the operation's error number and its own
// site, and graphics are not left first.
#include <gtest/gtest.h>

#include "support/vek_builder.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::FileOp;
using testing::MakeRig;
using testing::UniformRow;

// Each layout leads the reader down another path: format 1 reads its rows at once, format 5 probes
// a line first and opens the file again, and unbroken rows go over to reading bytes.
enum class Layout { kFormat1Lines, kFormat5Lines, kUnbroken };

std::string FileOf(Layout layout) {
  switch (layout) {
    case Layout::kFormat1Lines: return testing::LineFile(1, {UniformRow(1, '3'), UniformRow(1, '2')});
    case Layout::kFormat5Lines: return testing::LineFile(5, {UniformRow(5, '3'), UniformRow(5, '2')});
    // No line break stands between the rows, so the probe meets one line of 160 characters instead
    // of 80.
    case Layout::kUnbroken: return "lead\r\n//vkpic\r\nSOP5\r\n" + UniformRow(5, '3') + UniformRow(5, '2');
  }
  // Every layout has returned above; this only gives the function a value on its last path.
  return "";
}

// `nth` counts the calls of `op` from 1 over the whole run, the existence test's included; `site`
// is the address the report must name.
struct FaultCase {
  const char* what;
  Layout layout;
  FileOp op;
  int nth;
  IoError error;
  const char* site;
};

TEST(FailingFiles, EachOperationEndsTheRunAtItsOwnSite) {
  // The counts follow the run. The existence test opens and closes the file first, so the reader's
  // own open is the 2nd. Line reads 1 to 3 are the leading line, the marker and the header, so the
  // 4th is the first row, or in format 5 the probe. After opening again the same three lines are
  // reads 5 to 7, and the first row is the 8th.
  const FaultCase cases[] = {
      {"existence test's close", Layout::kFormat1Lines, FileOp::kCloseText, 1, 5, "0001:0001"},
      {"reader's open", Layout::kFormat1Lines, FileOp::kOpenText, 2, 13, "0002:0001"},
      {"marker search's line read", Layout::kFormat1Lines, FileOp::kReadLine, 1, 5, "0002:0002"},
      {"marker search's end test", Layout::kFormat1Lines, FileOp::kTextAtEnd, 1, 9, "0002:0003"},
      {"end test after the marker", Layout::kFormat1Lines, FileOp::kTextAtEnd, 2, 5, "0002:0004"},
      {"header line read", Layout::kFormat1Lines, FileOp::kReadLine, 3, 5, "0002:0005"},
      {"row line read", Layout::kFormat1Lines, FileOp::kReadLine, 4, 6, "0002:000A"},
      {"row end test", Layout::kFormat1Lines, FileOp::kTextAtEnd, 3, 5, "0002:000B"},
      {"close after the rows", Layout::kFormat1Lines, FileOp::kCloseText, 2, 5, "0002:000C"},
      {"probe line read", Layout::kFormat5Lines, FileOp::kReadLine, 4, 5, "0002:0006"},
      {"close after the probe", Layout::kFormat5Lines, FileOp::kCloseText, 2, 5, "0002:0007"},
      {"opening again", Layout::kFormat5Lines, FileOp::kOpenText, 3, 24, "0002:0008"},
      {"marker search again", Layout::kFormat5Lines, FileOp::kReadLine, 5, 5, "0002:0002"},
      {"header read again", Layout::kFormat5Lines, FileOp::kReadLine, 7, 5, "0002:0009"},
      {"first row after opening again", Layout::kFormat5Lines, FileOp::kReadLine, 8, 5, "0002:000A"},
      {"text close before bytes", Layout::kUnbroken, FileOp::kCloseText, 2, 5, "0003:0001"},
      {"byte open", Layout::kUnbroken, FileOp::kOpenBytes, 1, 23, "0003:0002"},
      {"seek to the header line", Layout::kUnbroken, FileOp::kSeekBytes, 1, 22, "0003:0003"},
      {"chunk byte read", Layout::kUnbroken, FileOp::kReadByte, 10, 5, "0003:0004"},
      {"chunk end test", Layout::kUnbroken, FileOp::kBytesAtEnd, 10, 5, "0003:0005"},
      {"end test after a chunk", Layout::kUnbroken, FileOp::kBytesAtEnd, 85, 5, "0003:0006"},
      {"byte close", Layout::kUnbroken, FileOp::kCloseBytes, 1, 5, "0003:0007"},
      // The line skip tests nothing: its failures surface at the first
      // chunk's first byte, under their own numbers.
      {"byte read of the line skip", Layout::kUnbroken, FileOp::kReadByte, 1, 5, "0003:0004"},
      {"end test of the line skip", Layout::kUnbroken, FileOp::kBytesAtEnd, 1, 9, "0003:0004"},
      {"position of the line skip", Layout::kUnbroken, FileOp::kBytePosition, 1, 22, "0003:0004"},
      {"step back of the line skip", Layout::kUnbroken, FileOp::kSeekBytes, 2, 22, "0003:0004"},
  };
  for (const FaultCase& c : cases) {
    auto rig = MakeRig();
    rig->fileSystem.AddFile("BILD.VEK", FileOf(c.layout));
    rig->files.FailCall(c.op, c.nth, c.error);
    // Lets a run whose fault never fires get past the final key wait, to be caught by the checks
    // below.
    rig->keys.TypeAhead('x');
    testing::RunOutcome out = rig->Run({"bild"});
    char expected[64];
    // Three digits with leading zeros: error 5 at 0002:000A reads "Runtime error 005 at
    // 0002:000A.", 33 characters with CR LF.
    std::snprintf(expected, sizeof expected, "Runtime error %03d at %s.\r\n", c.error, c.site);
    EXPECT_EQ(out.standardOutput, expected) << c.what;
    EXPECT_EQ(out.exitCode, c.error) << c.what;
    EXPECT_EQ(out.console, "") << c.what;
    EXPECT_EQ(rig->presenter.closes, 0) << c.what << ": graphics are not left";
    // Tells a count in the table that is too high from a fault that was met but not reported.
    EXPECT_EQ(rig->files.Calls(c.op) >= c.nth, true) << c.what << ": the fault was never reached";
  }
}

TEST(FailingFiles, TheExistenceTestTurnsAFailedOpenIntoItsMessage) {
  // The first open belongs to the existence test, to which all error numbers are alike: its
  // message on the console, exit code 1, no report, and graphics never opened. The same error 13
  // at the second open is the reader's, and ends in the report, as the table above has it.
  for (IoError error : {IoError{2}, IoError{13}, IoError{21}, IoError{24}, IoError{5}}) {
    auto rig = MakeRig();
    rig->fileSystem.AddFile("BILD.VEK", FileOf(Layout::kFormat1Lines));
    rig->files.FailCall(FileOp::kOpenText, 1, error);
    testing::RunOutcome out = rig->Run({"bild"});
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.console, "BILD.VEK nicht vorhanden !\r\n");
    EXPECT_EQ(out.standardOutput, "");
    EXPECT_EQ(rig->presenter.opens, 0);
  }
}

TEST(FailingFiles, AReadPastTheEndOfTheByteFileIsError100) {
  // The file is cut short behind the first chunk after it was opened.
  auto rig = MakeRig();
  std::string file = FileOf(Layout::kUnbroken);
  // Leaves the first row whole and 40 of the second row's 80 characters.
  rig->fileSystem.AddFile("BILD.VEK", file.substr(0, file.size() - 40));
  // With the full size still reported, the end does not show beforehand, and it is the byte read
  // that comes up empty in the middle of the second chunk.
  rig->fileSystem.SetReportedSize("BILD.VEK", file.size());
  rig->keys.TypeAhead('x');
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 100);
  EXPECT_EQ(out.standardOutput, "Runtime error 100 at 0003:0004.\r\n");
  EXPECT_TRUE(out.graphicsOn);
}

}  // namespace
}  // namespace vekshow
