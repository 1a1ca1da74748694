// Pictures whose rows stand on lines: which lines are rows, where each row
// lands on the screen, and where the picture ends.
#include <gtest/gtest.h>

#include "support/vek_builder.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::EncodeRow;
using testing::LineFile;
using testing::MakeRig;
using testing::UniformRow;

// Runs a picture with a key typed ahead; gives the first `width` columns
// of the first `height` screen rows.
std::vector<std::string> Show(testing::ViewerRig& rig, const std::string& file, int width, int height,
                              int* exitCode = nullptr) {
  rig.fileSystem.AddFile("BILD.VEK", file);
  rig.keys.TypeAhead(13);
  testing::RunOutcome out = rig.Run({"bild"});
  if (exitCode != nullptr) *exitCode = out.exitCode;
  // Checked here for every caller: none of these pictures may end in the fatal I/O error report.
  EXPECT_EQ(out.standardOutput, "");
  return rig.ScreenCorner(width, height);
}

// Expected screen text, one character for each pixel: '1' to '3' for the levels, '.' for a pixel
// left black.
std::string Row(char level, int width) { return std::string(static_cast<std::size_t>(width), level); }

TEST(LineReader, DrawsEachPointAsOnePixelFromTheTopLeft) {
  auto rig = MakeRig();
  // 56 points: the levels 0 1 2 3 repeated.
  std::string levels;
  // 56 points are eight pairs of seven, the 16 characters of a format 1 row.
  for (int i = 0; i < 56; ++i) levels.push_back(static_cast<char>('0' + i % 4));
  std::string expected;
  for (char c : levels) expected.push_back(c == '0' ? '.' : c);
  // One column and one row more than the picture, to show that nothing is drawn beyond it.
  auto screen = Show(*rig, LineFile(1, {EncodeRow(levels)}), 57, 2);
  EXPECT_EQ(screen[0], expected + ".");
  EXPECT_EQ(screen[1], Row('.', 57));
}

TEST(LineReader, PassesOverLeadingLinesThatOnlyResembleTheMarker) {
  auto rig = MakeRig();
  // Capitals, a blank behind, a blank in front and a missing slash each spoil the marker; the
  // fifth line is the real one. The header, in contrast, may be in small letters.
  std::string file = "//VKPIC\r\n//vkpic \r\n //vkpic\r\n/vkpic\r\n//vkpic\r\nsop1\r\n" + UniformRow(1, '3') + "\r\n";
  auto screen = Show(*rig, file, 56, 1);
  EXPECT_EQ(screen[0], Row('3', 56));
}

TEST(LineReader, OnlyTheFirstMarkerLineCounts) {
  auto rig = MakeRig();
  // The second marker and header are taken as row texts of 7 and 4 characters instead of 16, so
  // they leave two blank screen rows above the real one.
  std::string file = "//vkpic\r\nSOP1\r\n//vkpic\r\nSOP1\r\n" + UniformRow(1, '2') + "\r\n";
  auto screen = Show(*rig, file, 56, 3);
  EXPECT_EQ(screen[0], Row('.', 56));
  EXPECT_EQ(screen[1], Row('.', 56));
  EXPECT_EQ(screen[2], Row('2', 56));
}

TEST(LineReader, EveryLineIsARowOfTheScreenDrawnOrNot) {
  auto rig = MakeRig();
  std::string row = UniformRow(3, '3');
  // A format 3 row has 48 characters for its 168 points. The texts of 47, 49, 0, 3 and 300
  // characters are skipped, yet each moves the cursor down one row; "EOP" in capitals does not end
  // the picture.
  auto screen = Show(
      *rig, LineFile(3, {row, row.substr(0, 47), row + "x", "", row, "EOP", row, std::string(300, 'A'), row}), 169, 10);
  const std::string full = Row('3', 168) + ".";
  const std::string none = Row('.', 169);
  EXPECT_EQ(screen, (std::vector<std::string>{full, none, none, none, full, none, full, none, full, none}));
}

TEST(LineReader, ACrInsideARowSplitsItIntoTwoRows) {
  auto rig = MakeRig();
  std::string a = UniformRow(1, '1');
  std::string b = UniformRow(1, '2');
  // The CR ends the line without an LF behind it, so each half has the 16 characters of a whole
  // row.
  auto screen = Show(*rig, LineFile(1, {a + "\r" + b}), 56, 3);
  EXPECT_EQ(screen, (std::vector<std::string>{Row('1', 56), Row('2', 56), Row('.', 56)}));
}

TEST(LineReader, ALoneLfIsACharacterOfTheRow) {
  auto rig = MakeRig();
  // 15 characters and an LF make 16: drawn, with the LF's bits as points.
  std::string row = UniformRow(1, '3').substr(0, 14) + "\x7f\n";
  auto screen = Show(*rig, LineFile(1, {row}), 56, 1);
  std::string expected = Row('3', 49);
  // The last pair: 127 then LF (10): value 127 | 10 << 7.
  unsigned value = 127u | (10u << 7);
  // Two bits a point, lowest first: 1407 gives the levels 3 3 3 1 1 1 0, so the row ends in
  // "333111.".
  for (int k = 0; k < 7; ++k) {
    unsigned level = (value >> (2 * k)) & 3u;
    expected.push_back(level == 0 ? '.' : static_cast<char>('0' + level));
  }
  EXPECT_EQ(screen[0], expected);
}

TEST(LineReader, ThePictureEndsAtEopOrAtTheEndOfTheFile) {
  struct EndCase {
    const char* what;
    std::string file;
    std::vector<std::string> screen;
  };
  const std::string w = UniformRow(1, '3');
  const std::string full = Row('3', 56);
  const std::string none = Row('.', 56);
  const std::string head = "//vkpic\r\nSOP1\r\n";
  // A last row needs no line end: the end of the file or a Ctrl-Z closes it, and it is still
  // drawn. What stands behind eop or Ctrl-Z never reaches the screen.
  const EndCase cases[] = {
      {"eop ends it", head + w + "\r\neop\r\n" + w + "\r\n", {full, none, none}},
      {"eop in capitals does not", head + w + "\r\nEOP\r\n" + w + "\r\n", {full, none, full}},
      {"last line without line end", head + w + "\r\n" + w, {full, full, none}},
      {"Ctrl-Z ends the data", head + w + "\r\n" + w + "\x1a" + w + "\r\n" + w + "\r\n", {full, full, none}},
      {"no rows at all", head, {none, none, none}},
  };
  for (const EndCase& c : cases) {
    auto rig = MakeRig();
    // No run ends with -1, so a code that was never stored would show.
    int exitCode = -1;
    EXPECT_EQ(Show(*rig, c.file, 56, 3, &exitCode), c.screen) << c.what;
    EXPECT_EQ(exitCode, 0) << c.what;
  }
}

TEST(LineReader, HeaderNumbersAreTakenByTheirLow16Bits) {
  // All of them come to format 1: 65537 is 65536 + 1, and -65535 is 1 - 65536, so both have 1 in
  // their low 16 bits. Sign, blanks, leading zeros and a "$" before the digits are accepted.
  for (const char* header : {"SOP65537", "SOP-65535", "sop+1", "SOP  01", "SOP$1", "Sop$00001"}) {
    auto rig = MakeRig();
    auto screen = Show(*rig, std::string("//vkpic\r\n") + header + "\r\n" + UniformRow(1, '2') + "\r\n", 57, 1);
    EXPECT_EQ(screen[0], Row('2', 56) + ".") << header;
  }
}

TEST(LineReader, AFormat5ProbeLineOf80CharactersStaysInLineMode) {
  auto rig = MakeRig();
  std::string a = UniformRow(5, '1');
  std::string b = UniformRow(5, '3');
  auto screen = Show(*rig, LineFile(5, {a, b}), 281, 3);
  EXPECT_EQ(screen, (std::vector<std::string>{Row('1', 280) + ".", Row('3', 280) + ".", Row('.', 281)}));
  // The screen alone could not tell the two ways of reading apart; the count of byte opens does.
  EXPECT_EQ(rig->files.Calls(testing::FileOp::kOpenBytes), 0) << "read as lines";
}

// Here the probe finds no line behind the header, and the run must still end normally.
TEST(LineReader, AFormat5FileEndingAfterItsHeaderDrawsNothing) {
  auto rig = MakeRig();
  int exitCode = -1;
  auto screen = Show(*rig, "//vkpic\r\nSOP5\r\n", 280, 2, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(screen, (std::vector<std::string>{Row('.', 280), Row('.', 280)}));
}

TEST(LineReader, RowsBelowTheScreenAreReadToTheEnd) {
  // 700 rows on a 480-row screen; the file's last line must still be read,
  // which a failure planted on it shows.
  auto rig = MakeRig();
  std::vector<std::string> rows(700, UniformRow(1, '1'));
  rig->fileSystem.AddFile("BILD.VEK", LineFile(1, rows, false));
  // Lines: leading, marker, header, then 700 rows.
  rig->files.FailCall(testing::FileOp::kReadLine, 3 + 700, 5);
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 5);
  // 699 rows were taken before the read of the 700th failed, each moving the cursor down by one.
  EXPECT_EQ(rig->viewer.cursor.y, 699);
  // Colour 8 is level 1, so the bottom row of the screen was still painted.
  EXPECT_EQ(rig->screen.PixelAt(0, 479), 8);
}

TEST(LineReader, AVeryTallPictureNeverWrapsRoundToTheTop) {
  // The first screenful is blank; 70000 rows further down every row is
  // white. None of them may come back onto the screen.
  auto rig = MakeRig();
  std::string file = "//vkpic\r\nSOP1\r\n";
  for (int i = 0; i < 70000; ++i) file += "\r\n";
  for (int i = 0; i < 600; ++i) file += UniformRow(1, '3') + "\r\n";
  auto screen = Show(*rig, file, 56, 480);
  for (const std::string& row : screen) ASSERT_EQ(row, Row('.', 56));
  // Held at the largest row. A cursor that wrapped would stand at 70600 - 65536 = 5064, also below
  // the screen, so the blank screen alone would not show it.
  EXPECT_EQ(rig->viewer.cursor.y, INT16_MAX);
}

TEST(LineReader, TheEgaScreensShowTheSameRowsInTheirOwnHeights) {
  struct ModeCase {
    std::int16_t adapter;
    int lastRow;
  };
  for (const ModeCase& c : {ModeCase{kDriverEga, 349}, ModeCase{kDriverEga64, 199}, ModeCase{kDriverVga, 479}}) {
    auto rig = MakeRig(c.adapter);
    // 500 rows are more than the tallest of these screens has, so the bottom row is painted on
    // each; level 2 reads back as colour 7.
    std::vector<std::string> rows(500, UniformRow(1, '2'));
    Show(*rig, LineFile(1, rows), 1, 1);
    EXPECT_EQ(rig->screen.PixelAt(0, c.lastRow), 7) << c.adapter;
    EXPECT_EQ(rig->screen.GetMaxY(), c.lastRow);
  }
}

TEST(LineReader, OnTheMonochromeScreenAllThreeLevelsLookAlike) {
  auto rig = MakeRig(kDriverEgaMono);
  // Half the row is level 1 and half level 3, plotted in colours 8 and 15; on this screen both
  // must read back as pixel value 3.
  auto screen = Show(*rig, LineFile(1, {EncodeRow(Row('1', 28) + Row('3', 28))}), 56, 1);
  EXPECT_EQ(screen[0], std::string(56, '3'));
  EXPECT_EQ(rig->screen.PixelAt(0, 0), 3);
  EXPECT_EQ(rig->screen.PixelAt(55, 0), 3);
}

}  // namespace
}  // namespace vekshow
