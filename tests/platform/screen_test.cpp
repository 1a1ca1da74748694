/*
 * Drives a 640-pixel-wide graphics screen through its calls for detecting, entering, drawing,
 * writing text and closing, and checks the results by reading pixels back. The tests share a
 * fixture whose presenter stands for the display: it offers an adapter number, takes the frame and
 * counts the opens, closes and change notices it receives. A test picks the adapter, enters
 * graphics, draws, then compares a rectangle with rows of characters or counts the pixels of one
 * colour over the whole frame. Errors are read with GraphResult, which hands a code out once and
 * then goes back to 0. Drawing needs graphics on; otherwise the call reports to the terminal and
 * ends the process, which the tests catch as an exception.
 */
#include "platform/screen/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/egavga_driver.h"
#include "platform/screen/font8x8.h"
#include "support/fakes.h"
#include "support/screen_rig.h"
#include "support/texts.h"

namespace {

using vekshow::BoundedText;
using vekshow::DriverImage;
using vekshow::MakeText;
using vekshow::testing::AsString;
using vekshow::testing::ProcessEnded;

using Picture = std::vector<std::string>;

// The colour must lie in 0 to 15, because it indexes a string of sixteen digits. Colours 0 and 15
// are taken out first, so 15 appears as '#' and never as 'f'.
char ColourChar(int colour) { return colour == 0 ? '.' : colour == 15 ? '#' : "0123456789abcdef"[colour]; }

// googletest builds a new fixture for each test, so counters such as presenter.opens can be
// compared with absolute numbers. Protected inheritance still lets test bodies, which are derived
// classes, use screen, presenter and terminal directly.
class ScreenTest : public ::testing::Test, protected vekshow::testing::ScreenRig {
 protected:
  // Detects the adapter the presenter offers and enters graphics with it.
  void EnterGraphics(std::int16_t adapter) {
    // The adapter has to be set before the rig's EnterGraphics runs, since detection reads it.
    // That call is qualified because this method hides the base one of the same name.
    presenter.adapter = adapter;
    ScreenRig::EnterGraphics();
  }

  // The pixels of a rectangle: '.' colour 0, '#' colour 15, other colours
  // as a hex digit.
  Picture Region(int left, int top, int width, int height) const {
    // Rows go from top to bottom and each string holds one character per column, so a mismatch
    // prints as a readable picture.
    Picture rows;
    for (int y = top; y < top + height; ++y) {
      std::string row;
      for (int x = left; x < left + width; ++x) {
        int c = screen.PixelAt(x, y);
        row += ColourChar(c);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Scans the whole frame, so it also finds pixels drawn outside a region a test looks at. The
  // comparison adds 1 for a match and 0 otherwise.
  long CountPixels(int colour) const {
    long n = 0;
    for (int y = 0; y < screen.Frame().height; ++y)
      for (int x = 0; x < screen.Frame().width; ++x) n += screen.PixelAt(x, y) == colour;
    return n;
  }

  // Goes through PutPixel, so graphics must be on, and the pixels are clipped, mapped to the
  // mode's colours and counted as changes like ordinary drawing.
  void Fill(int left, int top, int width, int height, std::uint16_t colour) {
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x)
        screen.PutPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour);
  }

  // Runs a drawing call that must end the process; gives its exit code.
  template <typename Call>
  int ExitCodeOf(Call call) {
    // The end of the process arrives here as a ProcessEnded exception, which lets the test carry
    // on and make further calls.
    try {
      call();
    } catch (const ProcessEnded& ended) {
      return ended.exitCode;
    }
    // ADD_FAILURE records the failure without returning; FAIL would not compile in a function that
    // returns a value. The -1 then differs from the exit code 1 the tests expect.
    ADD_FAILURE() << "the process did not end";
    return -1;
  }
};

// One adapter with the mode detection should choose, the last row of that mode, and the colour in
// which text comes out by default.
struct ModeCase {
  std::int16_t adapter;
  std::int16_t mode;
  std::int16_t maxY;
  int drawColour;
};

TEST_F(ScreenTest, EachAdapterGetsItsModeAndAClearedScreen) {
  const ModeCase cases[] = {{3, 1, 349, 15}, {4, 0, 199, 15}, {5, 0, 349, 3}, {9, 2, 479, 15}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.adapter);
    presenter.adapter = c.adapter;
    // -99 is none of the expected values, so a DetectGraph that left its arguments alone would
    // fail the checks below.
    std::int16_t driver = -99;
    std::int16_t mode = -99;
    screen.DetectGraph(driver, mode);
    EXPECT_EQ(driver, c.adapter);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(screen.GraphResult(), 0);

    screen.InitGraph(driver, mode, MakeText(""));
    // ASSERT leaves the test here, because the drawing further down would end the process if
    // graphics were off.
    ASSERT_TRUE(screen.GraphicsOn());
    EXPECT_EQ(screen.GraphResult(), 0);
    EXPECT_EQ(screen.GetMaxX(), 639);
    EXPECT_EQ(screen.GetMaxY(), c.maxY);
    EXPECT_EQ(screen.Frame().width, 640);
    EXPECT_EQ(screen.Frame().height, c.maxY + 1);
    // Compares addresses: the presenter must hold the screen's own frame, not a copy, to see later
    // drawing.
    EXPECT_EQ(presenter.frame, &screen.Frame());
    EXPECT_TRUE(presenter.open);
    // Left over from the previous mode, if any, must be gone.
    EXPECT_EQ(CountPixels(0), 640L * (c.maxY + 1));

    // The drawing colour shows in the text: the full block sets all 64.
    BoundedText block;
    vekshow::AppendChar(block, 219);
    screen.OutTextXY(0, 0, block);
    // The region is nine columns wide for an eight-column cell, so the final '.' shows that the
    // block does not spill to the right.
    EXPECT_EQ(Region(0, 0, 9, 1), Picture{std::string(8, ColourChar(c.drawColour)) + "."});
    EXPECT_EQ(CountPixels(c.drawColour), 64);

    // Leave a mark in the corner for the next mode to clear.
    screen.PutPixel(639, c.maxY, 1);
    screen.CloseGraph();
  }
}

// Pixel x gets colour x, so the string reads as a table from requested to stored colour: 0 to 3
// stay as they are, and 4 to 15 all become 3.
TEST_F(ScreenTest, MonochromeDrawsColoursAboveThreeAsThree) {
  EnterGraphics(5);
  for (std::uint16_t colour = 0; colour < 16; ++colour) screen.PutPixel(static_cast<std::int16_t>(colour), 0, colour);
  EXPECT_EQ(Region(0, 0, 16, 1), Picture{".123333333333333"});
}

TEST_F(ScreenTest, ColourModesKeepAllSixteenColours) {
  EnterGraphics(9);
  for (std::uint16_t colour = 0; colour < 16; ++colour) screen.PutPixel(static_cast<std::int16_t>(colour), 0, colour);
  EXPECT_EQ(Region(0, 0, 16, 1), Picture{".123456789abcde#"});
}

TEST_F(ScreenTest, NoDisplayIsReportedAsNotDetected) {
  presenter.adapter = -2;
  // The starting values are a valid pair, so the test also shows that a failed detection
  // overwrites both.
  std::int16_t driver = 9;
  std::int16_t mode = 2;
  screen.DetectGraph(driver, mode);
  EXPECT_EQ(driver, -2);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(screen.GraphResult(), -2);
  // The second read gives 0 because the first one cleared the error.
  EXPECT_EQ(screen.GraphResult(), 0);
}

// Detection succeeds even for an adapter that InitGraph has no mode for: number 1 comes back with
// mode 0 and no error, and only InitGraph turns it down, with -3.
TEST_F(ScreenTest, OtherAdaptersArePassedThrough) {
  presenter.adapter = 1;
  std::int16_t driver = 0;
  std::int16_t mode = 7;
  screen.DetectGraph(driver, mode);
  EXPECT_EQ(driver, 1);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(screen.GraphResult(), 0);
}

TEST_F(ScreenTest, InitGraphRefusesPairsItHasNoModeFor) {
  struct Case {
    std::int16_t driver, mode, error;
  };
  // A driver that has modes, paired with a mode it lacks, gives -10; a driver without any mode
  // here gives -3.
  const Case cases[] = {{9, 0, -10}, {9, 1, -10}, {3, 0, -10}, {5, 3, -10}, {1, 0, -3}, {-2, 0, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.driver << "/" << c.mode);
    std::int16_t driver = c.driver;
    std::int16_t mode = c.mode;
    screen.InitGraph(driver, mode, MakeText(""));
    EXPECT_FALSE(screen.GraphicsOn());
    EXPECT_EQ(screen.GraphResult(), c.error);
  }
  // The pair is checked before the presenter is asked for a window, so none of the refusals counts
  // as an open.
  EXPECT_EQ(presenter.opens, 0);
}

TEST_F(ScreenTest, InitGraphWithDriverZeroDetectsFirst) {
  presenter.adapter = 4;
  // Driver 0 asks InitGraph to detect by itself; the number it finds is written back into the
  // variable.
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  screen.InitGraph(driver, mode, MakeText(""));
  EXPECT_TRUE(screen.GraphicsOn());
  EXPECT_EQ(driver, 4);
  EXPECT_EQ(screen.GetMaxY(), 199);
}

TEST_F(ScreenTest, PixelsOutsideTheScreenAreDropped) {
  EnterGraphics(9);
  std::uint64_t before = screen.Frame().changes;
  // The first four points lie one step past each edge. The pair -1, 479 needs its own column
  // check: as an offset it is 479 * 640 - 1 = 306559, which is inside the frame's 307200 pixels
  // and would hit the end of row 478.
  const std::int16_t outside[][2] = {{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {-32768, -32768}, {32767, 32767}, {-1, 479}};
  for (const auto& p : outside) screen.PutPixel(p[0], p[1], 15);
  EXPECT_EQ(CountPixels(0), 640L * 480);
  // Dropped pixels must not count as changes either, or the presenter could be told of drawing
  // that never happened.
  EXPECT_EQ(screen.Frame().changes, before);

  screen.PutPixel(639, 479, 15);
  screen.PutPixel(0, 0, 8);
  EXPECT_EQ(screen.PixelAt(639, 479), 15);
  EXPECT_EQ(screen.PixelAt(0, 0), 8);
  EXPECT_GT(screen.Frame().changes, before);
}

// Adapter 4 has rows 0 to 199, so of the two pixels only the first is stored, and RowIsClipped
// switches between 199 and 200.
TEST_F(ScreenTest, ShortScreenDropsRowsFrom200) {
  EnterGraphics(4);
  screen.PutPixel(5, 199, 7);
  screen.PutPixel(5, 200, 7);
  EXPECT_EQ(CountPixels(7), 1);
  EXPECT_FALSE(screen.RowIsClipped(0));
  EXPECT_FALSE(screen.RowIsClipped(199));
  EXPECT_TRUE(screen.RowIsClipped(200));
  EXPECT_TRUE(screen.RowIsClipped(-1));
}

// Without a mode there is no height to compare with, so even row -1 counts as not clipped.
TEST_F(ScreenTest, NoRowIsClippedWithGraphicsOff) {
  EXPECT_FALSE(screen.RowIsClipped(0));
  EXPECT_FALSE(screen.RowIsClipped(5000));
  EXPECT_FALSE(screen.RowIsClipped(-1));
}

TEST_F(ScreenTest, PresenterIsToldNowAndThenNotPerPixel) {
  EnterGraphics(9);
  Fill(0, 0, 640, 160, 7);  // 102400 pixels
  EXPECT_GE(presenter.changes, 1);
  // At most 102 notices for 102400 pixels, while the check above still demands at least one during
  // a long run of drawing.
  EXPECT_LE(presenter.changes, 102400 / 1000);
}

TEST_F(ScreenTest, ErrorMessages) {
  struct Case {
    std::int16_t code;
    const char* text;
  };
  // Codes without a text of their own, such as -15 or 5, fall back to the general form with the
  // number, while -11 gives that text without one. -32768 is the edge case for formatting, as its
  // positive value does not fit in 16 bits.
  const Case cases[] = {
      {0, "No error"},
      {-1, "(BGI) graphics not installed"},
      {-2, "Graphics hardware not detected"},
      {-3, "Device driver file not found ()"},
      {-4, "Invalid device driver file ()"},
      {-5, "Not enough memory to load driver"},
      {-6, "Out of memory in scan fill"},
      {-7, "Out of memory in flood fill"},
      {-8, "Font file not found ()"},
      {-9, "Not enough memory to load font"},
      {-10, "Invalid graphics mode for selected driver"},
      {-11, "Graphics error"},
      {-12, "Graphics I/O error"},
      {-13, "Invalid font file ()"},
      {-14, "Invalid font number"},
      {-15, "Graphics error (-15)"},
      {-16, "Graphics error (-16)"},
      {-17, "Graphics error (-17)"},
      {-18, "Invalid version"},
      {-19, "Graphics error (-19)"},
      {1, "Graphics error (1)"},
      {5, "Graphics error (5)"},
      {32767, "Graphics error (32767)"},
      {-32768, "Graphics error (-32768)"},
  };
  for (const Case& c : cases) {
    // The old content shows that GraphErrorMsg replaces the text instead of adding to it.
    BoundedText message = MakeText("left over");
    screen.GraphErrorMsg(c.code, message);
    EXPECT_EQ(AsString(message), c.text) << c.code;
  }
}

TEST_F(ScreenTest, FileNamesStayEmptyAfterEnteringGraphics) {
  EnterGraphics(9);
  BoundedText message;
  screen.GraphErrorMsg(-4, message);
  EXPECT_TRUE(vekshow::TextEquals(message, "Invalid device driver file ()"));
  screen.GraphErrorMsg(-13, message);
  EXPECT_TRUE(vekshow::TextEquals(message, "Invalid font file ()"));
}

TEST_F(ScreenTest, OurDriverImageRegisters) {
  EXPECT_GE(screen.RegisterBGIdriver(vekshow::EgaVgaDriverImage()), 0);
  EXPECT_EQ(screen.GraphResult(), 0);
}

TEST_F(ScreenTest, DamagedDriverImagesAreRefused) {
  const DriverImage& good = vekshow::EgaVgaDriverImage();
  // Works on a copy, so the shared driver image stays intact for the other tests.
  std::vector<unsigned char> bytes(good.bytes, good.bytes + good.size);

  std::vector<std::vector<unsigned char>> bad;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bad.push_back(bytes);
    // Flipping one bit always changes the byte, so each position yields one image that differs
    // from the good one in that byte alone.
    bad.back()[i] ^= 0x20;  // one byte of signature, version, name or checksum
  }
  bad.emplace_back(bytes.begin(), bytes.end() - 1);  // cut short
  bad.push_back(bytes);
  bad.back().push_back(0);  // one byte too many
  bad.emplace_back();       // empty

  for (std::size_t i = 0; i < bad.size(); ++i) {
    // With n bytes in the good image, traces 0 to n - 1 name the flipped byte, n is the shortened
    // image, n + 1 the lengthened one and n + 2 the empty one.
    SCOPED_TRACE(i);
    DriverImage image{bad[i].data(), bad[i].size()};
    EXPECT_EQ(screen.RegisterBGIdriver(image), -4);
    EXPECT_EQ(screen.GraphResult(), -4);
  }
  EXPECT_EQ(screen.RegisterBGIdriver(DriverImage{nullptr, 0}), -4);
}

TEST_F(ScreenTest, RegisteringInGraphicsIsAnError) {
  EnterGraphics(9);
  unsigned char junk[4] = {};
  EXPECT_EQ(screen.RegisterBGIdriver(vekshow::EgaVgaDriverImage()), -11);
  EXPECT_EQ(screen.GraphResult(), -11);
  // The junk bytes give -11 here and not -4, so the graphics state decides before the image is
  // looked at.
  EXPECT_EQ(screen.RegisterBGIdriver(DriverImage{junk, sizeof junk}), -11);
  EXPECT_EQ(screen.GraphResult(), -11);
  EXPECT_EQ(screen.GraphResult(), 0);
}

TEST_F(ScreenTest, CloseGraphReturnsToABlankTextScreen) {
  EnterGraphics(9);
  screen.CloseGraph();
  EXPECT_FALSE(screen.GraphicsOn());
  EXPECT_EQ(presenter.closes, 1);
  EXPECT_FALSE(presenter.open);
  EXPECT_EQ(terminal.clears, 1);
  EXPECT_EQ(terminal.output, "<clear>");
  EXPECT_EQ(screen.GraphResult(), 0);
}

// The error is the only effect: the terminal is not cleared and the presenter is not asked to
// close anything.
TEST_F(ScreenTest, CloseGraphWithGraphicsOffOnlySetsTheError) {
  screen.CloseGraph();
  EXPECT_EQ(screen.GraphResult(), -1);
  EXPECT_EQ(screen.GraphResult(), 0);
  EXPECT_EQ(terminal.clears, 0);
  EXPECT_EQ(terminal.output, "");
  EXPECT_EQ(presenter.closes, 0);
}

TEST_F(ScreenTest, WindowThatCannotBeMadeLeavesGraphicsOff) {
  presenter.windowWorks = false;
  EnterGraphics(9);
  // The attempt counts as an open although no window came of it, which separates this failure from
  // the pairs refused beforehand.
  EXPECT_EQ(presenter.opens, 1);
  EXPECT_FALSE(screen.GraphicsOn());
  EXPECT_EQ(screen.GraphResult(), -5);
  BoundedText message;
  screen.GraphErrorMsg(-5, message);
  EXPECT_TRUE(vekshow::TextEquals(message, "Not enough memory to load driver"));
}

TEST_F(ScreenTest, DrawingWithGraphicsOffEndsTheRun) {
  const char* kReport = "BGI Error: Graphics not initialized (use InitGraph)\r\n";
  // A failed window leaves graphics off after a full InitGraph, so the drawing calls below meet
  // the state a program would be in if it ignored the error.
  presenter.windowWorks = false;
  EnterGraphics(9);

  EXPECT_EQ(ExitCodeOf([&] { screen.PutPixel(0, 0, 15); }), 1);
  EXPECT_EQ(terminal.output, kReport);

  terminal.output.clear();
  EXPECT_EQ(ExitCodeOf([&] { screen.OutTextXY(287, 469, MakeText("BILD.VEK")); }), 1);
  EXPECT_EQ(terminal.output, kReport);

  // Off the screen or empty makes no difference: the call itself fails.
  terminal.output.clear();
  EXPECT_EQ(ExitCodeOf([&] { screen.PutPixel(-1, -1, 15); }), 1);
  EXPECT_EQ(ExitCodeOf([&] { screen.OutTextXY(0, 0, MakeText("")); }), 1);
  // The output was not cleared between the last two calls, so it must hold the report twice.
  EXPECT_EQ(terminal.output, std::string(kReport) + kReport);
}

TEST_F(ScreenTest, DrawingAfterCloseGraphEndsTheRun) {
  EnterGraphics(3);
  screen.CloseGraph();
  // CloseGraph has already written its clear marker to the output; without this line the exact
  // comparison below would fail.
  terminal.output.clear();
  EXPECT_EQ(ExitCodeOf([&] { screen.PutPixel(10, 10, 7); }), 1);
  EXPECT_EQ(terminal.output, "BGI Error: Graphics not initialized (use InitGraph)\r\n");
}

TEST_F(ScreenTest, TextDrawsOnlyTheGlyphsStrokes) {
  EnterGraphics(9);
  // A background other than 0 shows that the unset dots of a glyph leave the picture alone. The
  // cell covers columns and rows 1 to 8, so the outer ring must stay untouched as well.
  Fill(0, 0, 10, 10, 8);
  screen.OutTextXY(1, 1, MakeText("A"));
  EXPECT_EQ(Region(0, 0, 10, 10), (Picture{
                                      "8888888888",
                                      "888###8888",
                                      "88##8##888",
                                      "8##888##88",
                                      "8#######88",
                                      "8##888##88",
                                      "8##888##88",
                                      "8##888##88",
                                      "8888888888",
                                      "8888888888",
                                  }));
}

TEST_F(ScreenTest, TextStartingLeftOfTheScreenIsLeftOutWhole) {
  EnterGraphics(9);
  // The second W would start at column 7 and fit on the screen, yet it must not appear: a negative
  // start drops the whole text, unlike cells that stick out on the right.
  screen.OutTextXY(-1, 100, MakeText("WWWWWWWWWW"));
  screen.OutTextXY(-32768, 100, MakeText("W"));
  EXPECT_EQ(CountPixels(15), 0);
}

TEST_F(ScreenTest, CellsStickingOutAreLeftOutOneByOne) {
  EnterGraphics(9);
  BoundedText blocks;
  for (int i = 0; i < 3; ++i) vekshow::AppendChar(blocks, 219);

  // Right edge: cells at 624 and 632 fit, the one at 640 does not.
  screen.OutTextXY(624, 0, blocks);
  // The screen is not cleared between the calls, so the counts add up. From 624 the cells end on
  // 631 and 639; from 625 only the first fits, as the second would end on 640.
  EXPECT_EQ(CountPixels(15), 2 * 64);
  // One pixel further and the second cell sticks out too.
  screen.OutTextXY(625, 20, blocks);
  EXPECT_EQ(CountPixels(15), 3 * 64);
  EXPECT_EQ(Region(625, 20, 15, 1), Picture{"########......."});

  // Bottom edge: a cell from row 472 ends on 479; from 473 it sticks out.
  screen.OutTextXY(0, 472, blocks);
  EXPECT_EQ(CountPixels(15), 6 * 64);
  screen.OutTextXY(100, 473, blocks);
  screen.OutTextXY(100, -1, blocks);
  // The largest 16-bit row tests the arithmetic: 32767 + 7 kept in 16 bits would wrap to a
  // negative number and could pass a check against the bottom edge.
  screen.OutTextXY(100, 32767, blocks);
  EXPECT_EQ(CountPixels(15), 6 * 64);
}

TEST_F(ScreenTest, EmptyTextDrawsNothing) {
  EnterGraphics(9);
  std::uint64_t before = screen.Frame().changes;
  screen.OutTextXY(0, 0, MakeText(""));
  EXPECT_EQ(CountPixels(0), 640L * 480);
  EXPECT_EQ(screen.Frame().changes, before);
}

TEST_F(ScreenTest, TextIsShownAtOnce) {
  EnterGraphics(9);
  long before = presenter.changes;
  screen.OutTextXY(0, 0, MakeText("x"));
  // Exactly one notice for a piece of text, however few pixels it sets, whereas single pixels are
  // reported only now and then.
  EXPECT_EQ(presenter.changes, before + 1);
}

// One character code and its expected cell: eight rows of eight characters from top to bottom, in
// the notation of Region.
struct GlyphCase {
  unsigned char code;
  const char* rows[8];
};

// Drawn by hand from the IBM PC 8x8 font.
const GlyphCase kGlyphs[] = {
    {'A', {"..###...", ".##.##..", "##...##.", "#######.", "##...##.", "##...##.", "##...##.", "........"}},
    {'.', {"........", "........", "........", "........", "........", "...##...", "...##...", "........"}},
    {132 /* a umlaut */,
     {"##...##.", "........", ".####...", "....##..", ".#####..", "##..##..", ".###.##.", "........"}},
    {148 /* o umlaut */,
     {"##...##.", "........", ".#####..", "##...##.", "##...##.", "##...##.", ".#####..", "........"}},
    {129 /* u umlaut */,
     {"##..##..", "........", "##..##..", "##..##..", "##..##..", "##..##..", ".###.##.", "........"}},
    {225 /* sharp s */,
     {".####...", "##..##..", "##..##..", "##.##...", "##..##..", "##...##.", "##..##..", "........"}},
    {155 /* cent */, {"...##...", "...##...", ".######.", "##......", "##......", ".######.", "...##...", "...##..."}},
    {157 /* yen */, {".##..##.", ".##..##.", "..####..", ".######.", "...##...", ".######.", "...##...", "...##..."}},
    {175 /* right guillemet */,
     {"........", "##..##..", ".##..##.", "..##..##", ".##..##.", "##..##..", "........", "........"}},
    {176 /* light shade */,
     {"..#...#.", "#...#...", "..#...#.", "#...#...", "..#...#.", "#...#...", "..#...#.", "#...#..."}},
    {179 /* single vertical */,
     {"...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "...##..."}},
    {201 /* double down and right */,
     {"........", "........", "..######", "..##....", "..##.###", "..##.##.", "..##.##.", "..##.##."}},
    {223 /* upper half block */,
     {"########", "########", "########", "########", "........", "........", "........", "........"}},
    {' ', {"........", "........", "........", "........", "........", "........", "........", "........"}},
};

TEST_F(ScreenTest, GlyphsMatchTheCodePage) {
  EnterGraphics(9);
  for (const GlyphCase& g : kGlyphs) {
    SCOPED_TRACE(static_cast<int>(g.code));
    // Text sets only its strokes, so the previous glyph has to be wiped or its dots would show
    // through in this one.
    Fill(0, 0, 8, 8, 0);
    BoundedText text;
    vekshow::AppendChar(text, g.code);
    screen.OutTextXY(0, 0, text);
    EXPECT_EQ(Region(0, 0, 8, 8), Picture(g.rows, g.rows + 8));
  }
}

TEST_F(ScreenTest, CaptionOverAPictureRow) {
  // BILD.VEK where the caption goes on a 640x480 screen, over a picture row
  // that reaches the caption's second row.
  EnterGraphics(9);
  // Screen row 470 becomes the fourth line of the picture below, since the region starts at row
  // 467. There colour 7 must show between the strokes and on both sides of them.
  Fill(280, 470, 81, 1, 7);
  screen.OutTextXY(287, 469, MakeText("BILD.VEK"));
  EXPECT_EQ(Region(284, 467, 70, 12), (Picture{
                                          "......................................................................",
                                          "......................................................................",
                                          "...######....####..####....#####...........##...##.#######.###..##....",
                                          "7777##77##7777##7777##777777##7##7777777777##777##77##777#77##77##7777",
                                          "....##..##....##....##......##..##.........##...##..##.#....##.##.....",
                                          "....#####.....##....##......##..##.........##...##..####....####......",
                                          "....##..##....##....##...#..##..##.........##...##..##.#....##.##.....",
                                          "....##..##....##....##..##..##.##.....##....##.##...##...#..##..##....",
                                          "...######....####..#######.#####......##.....###...#######.###..##....",
                                          "......................................................................",
                                          "......................................................................",
                                          "......................................................................",
                                      }));
  // Nothing drawn outside the fixture's frame.
  long strokes = 0;
  for (const std::string& row : Region(284, 467, 70, 12))
    for (char c : row) strokes += c == '#';
  // If the whole frame holds as many pixels of colour 15 as the region, none of the caption landed
  // elsewhere.
  EXPECT_EQ(CountPixels(15), strokes);
}

}  // namespace
