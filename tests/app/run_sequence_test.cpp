// Every way a run ends: the bytes on the console and on standard output,
// the exit code, and whether graphics were left.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/texts.h"
#include "support/vek_builder.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::LineFile;
using testing::MakeRig;
using testing::UniformRow;

// Stands in the recorded console where the screen was cleared, so a test can check that the clear
// came before the text.
const std::string kClear = "<clear>";

// The console of a run that showed its picture: what stood there `before`,
// the screen cleared, and the banner alone: "VekShow V1.0", two spaces and
// a notice of authorship, on one line of the 80-column text screen.
::testing::AssertionResult EndsWithTheBanner(const std::string& console, const std::string& before = "") {
  const std::string start = before + kClear + "VekShow V1.0  ";
  if (console.rfind(start, 0) != 0) return ::testing::AssertionFailure() << "no banner after the clear: " << console;
  // The length is compared first: the line end must be two bytes beyond `start`, and
  // console.size() - 2 cannot wrap.
  if (console.size() < start.size() + 2 || console.compare(console.size() - 2, 2, "\r\n") != 0)
    return ::testing::AssertionFailure() << "the banner ends in no line end: " << console;
  const std::string line =
      console.substr(before.size() + kClear.size(), console.size() - 2 - before.size() - kClear.size());
  const std::string notice = line.substr(std::string("VekShow V1.0  ").size());
  if (notice.empty() || notice[0] == ' ')
    return ::testing::AssertionFailure() << "no notice behind two spaces: " << line;
  // Unsigned, so that code page 437 bytes above 127 count as characters and not as negative values
  // below 32.
  for (unsigned char c : line)
    if (c < 32) return ::testing::AssertionFailure() << "the banner holds control character " << int{c} << ": " << line;
  if (line.size() > 80) return ::testing::AssertionFailure() << "the banner is longer than a line: " << line;
  return ::testing::AssertionSuccess();
}

// The plain run from file to banner. One row of '3' and one of '1' give colours 15 and 8, checked
// at x 55, the last of format 1's 56 pixels; x 56 must still be black. The key typed ahead ends
// the wait and is taken, so `waiting` is empty.
TEST(RunSequence, ShowsThePictureWaitsForAKeyAndEndsWithTheBanner) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {UniformRow(1, '3'), UniformRow(1, '1')}));
  rig->keys.TypeAhead('x');
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_TRUE(EndsWithTheBanner(out.console));
  EXPECT_EQ(out.standardOutput, "");
  EXPECT_FALSE(out.graphicsOn);
  EXPECT_EQ(rig->presenter.opens, 1);
  EXPECT_EQ(rig->presenter.closes, 1);
  EXPECT_EQ(rig->screen.PixelAt(55, 0), 15);
  EXPECT_EQ(rig->screen.PixelAt(55, 1), 8);
  EXPECT_EQ(rig->screen.PixelAt(56, 0), 0);
  EXPECT_TRUE(rig->keys.waiting.empty());
}

struct AdapterCase {
  std::int16_t adapter;
  const char* codeLine;
};

TEST(RunSequence, RefusesEveryDisplayButEgaAndVga) {
  const AdapterCase cases[] = {{1, "1"}, {-2, "-2"}, {2, "2"}, {6, "6"}, {7, "7"}, {8, "8"}, {10, "10"}, {0, "0"}};
  for (const AdapterCase& c : cases) {
    auto rig = MakeRig(c.adapter);
    rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {}));
    testing::RunOutcome out = rig->Run({"bild"});
    EXPECT_EQ(out.exitCode, 1) << c.adapter;
    // The expected texts are code page 437 bytes: \x94 is the o umlaut here and \x81 the u umlaut
    // further down.
    EXPECT_EQ(out.console, std::string("Dieses Programm ben\x94tigt EGA/VGA-Grafik !\r\n") + c.codeLine + "\r\n");
    EXPECT_EQ(rig->presenter.opens, 0);
    EXPECT_EQ(rig->terminal.linesRead, 0);
  }
}

TEST(RunSequence, AcceptsTheFourEgaAndVgaAdapters) {
  for (std::int16_t adapter : {kDriverEga, kDriverEga64, kDriverEgaMono, kDriverVga}) {
    auto rig = MakeRig(adapter);
    rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {UniformRow(1, '2')}));
    rig->keys.TypeAhead(' ');
    testing::RunOutcome out = rig->Run({"bild"});
    EXPECT_EQ(out.exitCode, 0) << adapter;
    EXPECT_TRUE(EndsWithTheBanner(out.console));
  }
}

// Registering four junk bytes as a driver must fail, which leaves the error that FailGraphics
// reports. The expected text comes from GraphErrorMsg itself, so the test does not fix its
// wording.
TEST(RunSequence, FailGraphicsNamesWhatFailedWithTheKernelsErrorText) {
  auto rig = MakeRig();
  static const unsigned char kJunk[4] = {1, 2, 3, 4};
  ASSERT_LT(rig->screen.RegisterBGIdriver(DriverImage{kJunk, sizeof kJunk}), 0);
  BoundedText expected;
  rig->screen.GraphErrorMsg(grInvalidDriver, expected);
  try {
    FailGraphics(rig->viewer, "EGA/VGA");
    FAIL() << "FailGraphics returned";
  } catch (const testing::ProcessEnded& ended) {
    EXPECT_EQ(ended.exitCode, 1);
  }
  EXPECT_EQ(rig->terminal.output, "EGA/VGA: " + testing::AsString(expected) + "\r\n");
  EXPECT_EQ(rig->screen.GraphResult(), 0);
}

// A missing file, a directory and a file that cannot be opened (error 13) all end with the same
// message and exit code 1.
TEST(RunSequence, AMissingFileEndsBeforeGraphics) {
  auto rig = MakeRig();
  rig->fileSystem.AddDirectory("BILDER.VEK");
  rig->fileSystem.AddUnopenable("GESPERRT.VEK", 13);
  for (const char* name : {"fehlt", "bilder", "gesperrt"}) {
    rig->terminal.output.clear();
    testing::RunOutcome out = rig->Run({name});
    std::string upper;
    // Upper case by subtracting 32, 'f' 102 becoming 'F' 70; this holds only for lower-case
    // letters, so the names above must hold nothing else.
    for (const char* p = name; *p; ++p) upper.push_back(static_cast<char>(*p - 32));
    EXPECT_EQ(out.exitCode, 1) << name;
    EXPECT_EQ(out.console, upper + ".VEK nicht vorhanden !\r\n");
    EXPECT_EQ(rig->presenter.opens, 0);
  }
}

TEST(RunSequence, HandsTheWholeNameToTheFileSystem) {
  // Longer than 79 characters: only the whole name finds this file, and a
  // file named by its first 79 characters must not be taken for it.
  std::string resolved = std::string(90, 'L') + ".VEK";
  auto rig = MakeRig();
  rig->fileSystem.AddFile(resolved, LineFile(1, {UniformRow(1, '3')}));
  // The decoy holds no picture: were it opened, the run would end with exit code 2 in place of 0.
  rig->fileSystem.AddFile(resolved.substr(0, 79), "no picture here");
  rig->keys.TypeAhead('q');
  testing::RunOutcome out = rig->Run({std::string(90, 'l')});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(rig->screen.PixelAt(0, 0), 15);
}

struct BadFileCase {
  const char* what;
  std::string contents;
  int exitCode;
  std::string message;
};

// Each file here can be opened, so graphics are entered before the fault is found, unlike with a
// missing file. Exit code 2 stands for no usable marker or header, 3 for a format number outside 1
// to 5.
TEST(RunSequence, BadFilesLeaveGraphicsAndSayWhy) {
  const std::string notVek = "BILD.VEK ist kein g\x81ltiges VEK-File !\r\n";
  // The number is kept in sixteen signed bits: 65536 leaves 0, and 65535 leaves -1. Text that is
  // no plain number, such as one with a trailing space or nothing at all, is reported as 0.
  const BadFileCase cases[] = {
      {"empty file", "", 2, notVek},
      {"no marker", "hello\r\nworld\r\n", 2, notVek},
      {"marker is the last line", "x\r\n//vkpic\r\n", 2, notVek},
      {"marker then Ctrl-Z", "//vkpic\r\n\x1aSOP1\r\n", 2, notVek},
      {"marker without line end", "//vkpic", 2, notVek},
      {"lines ended by LF only", "x\n//vkpic\nSOP1\n", 2, notVek},
      {"header too short", "//vkpic\r\nSO\r\n", 2, notVek},
      {"header not SOP", "//vkpic\r\nSEP3\r\n", 2, notVek},
      {"header of SOP alone", "//vkpic\r\nSOP\r\n", 3, "Ung\x81ltiges VEK-Format: sop0 !\r\n"},
      {"format 0", "//vkpic\r\nSOP0\r\n", 3, "Ung\x81ltiges VEK-Format: sop0 !\r\n"},
      {"format 6", "//vkpic\r\nsop6\r\n", 3, "Ung\x81ltiges VEK-Format: sop6 !\r\n"},
      {"negative format", "//vkpic\r\nSOP-7\r\n", 3, "Ung\x81ltiges VEK-Format: sop-7 !\r\n"},
      {"trailing space", "//vkpic\r\nSOP3 \r\n", 3, "Ung\x81ltiges VEK-Format: sop0 !\r\n"},
      {"tab before the number", "//vkpic\r\nSOP\t3\r\n", 3, "Ung\x81ltiges VEK-Format: sop0 !\r\n"},
      {"65536", "//vkpic\r\nSOP65536\r\n", 3, "Ung\x81ltiges VEK-Format: sop0 !\r\n"},
      {"low 16 bits negative", "//vkpic\r\nSOP65535\r\n", 3, "Ung\x81ltiges VEK-Format: sop-1 !\r\n"},
      {"hex overflow", "//vkpic\r\nSOP-$80000000\r\n", 3, "Ung\x81ltiges VEK-Format: sop0 !\r\n"},
  };
  for (const BadFileCase& c : cases) {
    auto rig = MakeRig();
    rig->fileSystem.AddFile("BILD.VEK", c.contents);
    testing::RunOutcome out = rig->Run({"bild"});
    EXPECT_EQ(out.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(out.console, kClear + c.message) << c.what;
    EXPECT_FALSE(out.graphicsOn) << c.what;
    EXPECT_EQ(rig->presenter.opens, 1) << c.what;
  }
}

// The row of '0' has only level 0, which PlotLevel does not draw, and the empty one has the wrong
// length, so PaintRow skips it. The row of '1' makes the first PutPixel call, which must end the
// run before any wait for a key.
TEST(RunSequence, WithoutGraphicsTheFirstPlottedPixelEndsTheRun) {
  auto rig = MakeRig();
  rig->presenter.windowWorks = false;
  // Two rows that plot nothing, then one that does.
  rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {UniformRow(1, '0'), "", UniformRow(1, '1')}));
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.console, "BGI Error: Graphics not initialized (use InitGraph)\r\n");
  EXPECT_EQ(rig->keys.waits, 0);
}

TEST(RunSequence, WithoutGraphicsAPictureFarDownStillEndsTheRunAtItsFirstPixel) {
  auto rig = MakeRig();
  rig->presenter.windowWorks = false;
  // 600 rows of a wrong length bring the cursor to y 600, far below a 480-line screen.
  // RowIsClipped must not hide the row there while graphics are off, or its pixel would not be
  // plotted.
  std::vector<std::string> rows(600, "");
  rows.push_back(UniformRow(2, '2'));
  rig->fileSystem.AddFile("BILD.VEK", LineFile(2, rows));
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.console, "BGI Error: Graphics not initialized (use InitGraph)\r\n");
}

// With no pixel plotted the reading is accepted, and the caption's OutTextXY is what meets the
// missing graphics.
TEST(RunSequence, WithoutGraphicsAndNoPixelTheCaptionEndsTheRun) {
  auto rig = MakeRig();
  rig->presenter.windowWorks = false;
  rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {"", UniformRow(1, '0')}));
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.console, "BGI Error: Graphics not initialized (use InitGraph)\r\n");
  EXPECT_EQ(rig->keys.waits, 0);
}

// The format is refused before a row is painted, so no drawing gets in the way of the bad file's
// message. With no graphics entered there is no clear before it.
TEST(RunSequence, WithoutGraphicsABadFileStillGetsItsMessage) {
  auto rig = MakeRig();
  rig->presenter.windowWorks = false;
  rig->fileSystem.AddFile("BILD.VEK", "//vkpic\r\nSOP9\r\n");
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 3);
  EXPECT_EQ(out.console, "Ung\x81ltiges VEK-Format: sop9 !\r\n");
}

TEST(RunSequence, AFailedReadEndsWithTheFatalReportOnStandardOutput) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {UniformRow(1, '3'), UniformRow(1, '3')}));
  // Marker search reads two lines, the header one; the second row fails.
  rig->files.FailCall(testing::FileOp::kReadLine, 5, 5);
  testing::RunOutcome out = rig->Run({"bild"});
  // Calls 1 to 3 read the marker and header and call 4 the first row, so call 5 fails; its error 5
  // comes back as the exit code and in the report. The first row stays on the screen.
  EXPECT_EQ(out.exitCode, 5);
  EXPECT_EQ(out.standardOutput, "Runtime error 005 at 0002:000A.\r\n");
  EXPECT_EQ(out.console, "");
  EXPECT_TRUE(out.graphicsOn);
  EXPECT_EQ(rig->screen.PixelAt(0, 0), 15);
}

TEST(RunSequence, ThePromptReadsTheNameWhenNoArgumentIsGiven) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("MOND.VEK", LineFile(1, {UniformRow(1, '3')}));
  rig->terminal.typedLines.push_back("mond");
  rig->keys.TypeAhead('k');
  testing::RunOutcome out = rig->Run({});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_TRUE(EndsWithTheBanner(out.console, "Name des Bildes:mond\r\n"));
}

// An empty name gets the extension too, so the file looked for is .VEK, and the run ends like that
// of a missing file.
TEST(RunSequence, AnEmptyLineAtThePromptLooksForDotVek) {
  auto rig = MakeRig();
  rig->terminal.typedLines.push_back("");
  testing::RunOutcome out = rig->Run({});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.console, "Name des Bildes:\r\n.VEK nicht vorhanden !\r\n");
}

TEST(RunSequence, OnlyTheFirstArgumentCountsAndNoPromptIsShown) {
  auto rig = MakeRig();
  testing::RunOutcome out = rig->Run({"eins", "zwei"});
  EXPECT_EQ(out.console, "EINS.VEK nicht vorhanden !\r\n");
  EXPECT_EQ(rig->terminal.linesRead, 0);
}

// 200 letters go in and 126 come out; the extension is added after the cut, so the name shown has
// 130 characters.
TEST(RunSequence, TheArgumentIsCutTo126Characters) {
  auto rig = MakeRig();
  testing::RunOutcome out = rig->Run({std::string(200, 'n')});
  EXPECT_EQ(out.console, std::string(126, 'N') + ".VEK nicht vorhanden !\r\n");
}

TEST(RunSequence, TheBreakKeyAtThePromptEndsWithCaretC) {
  auto rig = MakeRig();
  rig->terminal.typedLines.push_back(testing::RecordingTerminal::kBreakLine);
  testing::RunOutcome out = rig->Run({});
  EXPECT_EQ(out.exitCode, 255);
  EXPECT_EQ(out.console, "Name des Bildes:^C\r\n");
  EXPECT_FALSE(rig->breakKey.IsPressed());
}

// With the break already pressed, the run must not block: waits stays 0, and both keys typed ahead
// are gone. Graphics are left on and the console holds ^C with no clear.
TEST(RunSequence, ABreakDuringDrawingEndsTheWaitAtOnceAndDropsTheWaitingKeys) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {UniformRow(1, '3')}));
  rig->breakKey.Press();
  rig->keys.TypeAhead('a');
  rig->keys.TypeAhead(0, 59);
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 255);
  EXPECT_EQ(out.console, "^C\r\n");
  EXPECT_TRUE(out.graphicsOn);
  EXPECT_TRUE(rig->keys.waiting.empty());
  EXPECT_EQ(rig->keys.waits, 0);
}

TEST(RunSequence, ABreakWhileThePictureStandsEndsTheWait) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", LineFile(1, {UniformRow(1, '3')}));
  rig->keys.BreakWhileWaiting();
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 255);
  EXPECT_EQ(out.console, "^C\r\n");
  EXPECT_TRUE(out.graphicsOn);
  EXPECT_EQ(rig->keys.waits, 1);
}

// The caption is drawn with the resolved name before the wait begins.
TEST(RunSequence, TheRunCaptionsThePictureWithItsResolvedName) {
  auto rig = MakeRig();
  // No rows, so every pixel of colour 15 belongs to the caption.
  rig->fileSystem.AddFile("BILD.VEK", testing::LineFile(1, {}));
  rig->keys.PressWhileWaiting('x');
  int left = 9999, top = 9999, right = -1, bottom = -1;
  // Runs while the wait is on, when the caption is drawn and graphics are still open; the loops
  // find the box around its pixels.
  rig->keys.onWait = [&] {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (rig->screen.PixelAt(x, y) == 15) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
  };
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(rig->keys.waits, 1);
  // BILD.VEK: eight cells from (287, 469); the glyphs lie within them.
  EXPECT_GE(left, 287);
  // GetMaxX() / 2 is 319 and half of eight characters 32 pixels, giving x 287; 479 - 10 gives y
  // 469. The eight cells of 8 by 8 pixels end at 287 + 63 = 350 and 469 + 7 = 476.
  EXPECT_LE(right, 350);
  EXPECT_GE(top, 469);
  EXPECT_LE(bottom, 476);
}

}  // namespace
}  // namespace vekshow
