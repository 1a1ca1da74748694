/*
 * Feeds encoded rows to PaintRow and checks both the pixels it plots and how far it moves the
 * cursor. PixelRecorder takes the place of the display and keeps the plots in call order, so the
 * comparisons cover order as well as position and colour. The cursor is passed in by the caller
 * and advances by 7 columns for each pair of characters, whether or not anything was plotted. A
 * row of the wrong length leaves both the plots and the cursor untouched.
 */
#include "render/row_painter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vekshow {
namespace {

// Records every pixel plotted; stands in for the screen so the painter's
// calls can be seen one by one.
class PixelRecorder final : public GraphicsDisplay {
 public:
  struct Plot {
    int x, y, colour;
    bool operator==(const Plot&) const = default;
  };
  void DetectGraph(std::int16_t&, std::int16_t&) override {}
  std::int16_t RegisterBGIdriver(const DriverImage&) override { return 0; }
  void InitGraph(std::int16_t&, std::int16_t&, const BoundedText&) override {}
  void CloseGraph() override {}
  void PutPixel(std::int16_t x, std::int16_t y, std::uint16_t colour) override { plots.push_back({x, y, colour}); }
  void OutTextXY(std::int16_t, std::int16_t, const BoundedText&) override {}
  std::int16_t GetMaxX() override { return 639; }
  std::int16_t GetMaxY() override { return 479; }
  std::int16_t GraphResult() override { return 0; }
  void GraphErrorMsg(std::int16_t, BoundedText&) override {}
  // Clearing clipRows makes every row count as visible, which lets a test see plots below row 479.
  bool RowIsClipped(std::int16_t y) override { return clipRows && (y < 0 || y > 479); }

  bool clipRows = true;
  std::vector<Plot> plots;
};

struct PainterRig {
  PixelRecorder graph;
  PixelCursor cursor;
};

// The expected pixels match two bits per point, lowest first, with 7 bits from each character. 'A'
// is 65 and 'p' is 112, so 65 + 128 * 112 = 14401, whose base-4 digits from the lowest are 1, 0,
// 0, 1, 0, 2, 3. Levels 1, 2 and 3 show as colours 8, 7 and 15, and level 0 is not plotted.
TEST(PaintRow, PlotsEachPointOfAPairInItsColumnWithTheLevelColour) {
  PainterRig rig;
  rig.cursor = {0, 7};
  BoundedText row = MakeText("Ap");
  // A format-1 row needs 16 characters: pad with pairs of level 0.
  for (int i = 0; i < 14; ++i) AppendChar(row, 0);
  PaintRow(rig.graph, rig.cursor, row, 1);
  using Plot = PixelRecorder::Plot;
  EXPECT_EQ(rig.graph.plots, (std::vector<Plot>{{0, 7, 8}, {3, 7, 8}, {5, 7, 7}, {6, 7, 15}}));
  EXPECT_EQ(rig.cursor.x, 56);
  EXPECT_EQ(rig.cursor.y, 7);
}

TEST(PaintRow, DrawsOnlyTextsOfTheFormatsRowLength) {
  struct LengthCase {
    int format;
    int length;
    bool drawn;
  };
  // A drawn row has 16 characters per format step: 16, 32, 48, 64 or 80.
  const LengthCase cases[] = {
      {3, 48, true}, {3, 47, false}, {3, 49, false}, {5, 80, true}, {5, 81, false},  {1, 16, true},
      {1, 0, false}, {1, 3, false},  {2, 32, true},  {4, 64, true}, {4, 255, false},
  };
  for (const LengthCase& c : cases) {
    PainterRig rig;
    BoundedText row;
    // A pair of 127s sets all 14 bits, so every point has level 3 and is plotted.
    for (int i = 0; i < c.length; ++i) AppendChar(row, 127);
    PaintRow(rig.graph, rig.cursor, row, static_cast<std::int16_t>(c.format));
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " length " << c.length);
    if (c.drawn) {
      // This has to be an ASSERT: it stops the test before back() is called on an empty vector.
      ASSERT_EQ(rig.graph.plots.size(), static_cast<std::size_t>(56 * c.format));
      EXPECT_EQ(rig.graph.plots.back().x, 56 * c.format - 1);
      EXPECT_EQ(rig.cursor.x, 56 * c.format);
    } else {
      EXPECT_TRUE(rig.graph.plots.empty());
      EXPECT_EQ(rig.cursor.x, 0);
    }
  }
}

TEST(PaintRow, TerminatorAndEmptyTextsDrawNothing) {
  PainterRig rig;
  PaintRow(rig.graph, rig.cursor, MakeText("eop"), 1);
  PaintRow(rig.graph, rig.cursor, MakeText(""), 1);
  EXPECT_TRUE(rig.graph.plots.empty());
}

TEST(PaintRow, RowsBelowTheScreenAreCountedButNotPlotted) {
  PainterRig rig;
  BoundedText row;
  for (int i = 0; i < 80; ++i) AppendChar(row, 127);
  // Row 480 is the first one below the screen.
  rig.cursor = {0, 480};
  PaintRow(rig.graph, rig.cursor, row, 5);
  EXPECT_TRUE(rig.graph.plots.empty());
  EXPECT_EQ(rig.cursor.x, 280);
  // Without graphics the screen clips nothing, so the plot still reaches it.
  rig.graph.clipRows = false;
  rig.cursor = {0, 480};
  PaintRow(rig.graph, rig.cursor, row, 5);
  EXPECT_EQ(rig.graph.plots.size(), 280u);
}

}  // namespace
}  // namespace vekshow
