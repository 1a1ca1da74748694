// The caption's place on each screen, and the key wait.
#include "render/caption.h"

#include <gtest/gtest.h>

#include "support/vek_builder.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::MakeRig;

// Draws captions on a simulated 640-pixel-wide screen and measures the white pixels they leave,
// then feeds scripted keys to the key wait. Most caption tests go through RigInGraphics, which
// enters graphics before DrawCaption is called, and WhiteBox, whose Box is compared with the
// expected cells. One test goes through a whole run instead and measures while the viewer waits.
// The key tests count waits and check that no byte is left pending.
struct Box {
  // Starts inside out, so the first white pixel sets all four edges; a box still equal to Box{}
  // means no white pixel was found.
  int left = 9999, top = 9999, right = -1, bottom = -1;
  bool operator==(const Box&) const = default;
};

// The smallest box around every white pixel of the screen.
Box WhiteBox(testing::ViewerRig& rig) {
  Box box;
  // The height follows the graphics mode, so the rig must be in graphics before a scan.
  int height = rig.screen.GetMaxY() + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 640; ++x)
      if (rig.screen.PixelAt(x, y) == 15) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

// Detection comes before InitGraph, which is handed the same adapter and mode variables.
std::unique_ptr<testing::ViewerRig> RigInGraphics(std::int16_t adapter) {
  auto rig = MakeRig(adapter);
  rig->screen.DetectGraph(rig->viewer.adapter, rig->viewer.mode);
  rig->screen.InitGraph(rig->viewer.adapter, rig->viewer.mode, BoundedText{});
  return rig;
}

// The expected boxes put the left edge at 319 - 4 * length and the top ten rows above the last: 12
// characters on VGA give 319 - 48 = 271 and 479 - 10 = 469, and the right edge is 271 + 96 - 1 =
// 366.
TEST(DrawCaption, StandsCentredNearTheBottomOfEveryScreen) {
  struct CaptionCase {
    std::int16_t adapter;
    int length;
    Box box;
  };
  // Character 219 fills its whole cell, so the box is the cells' box.
  const CaptionCase cases[] = {
      {kDriverVga, 8, {287, 469, 350, 476}},  {kDriverVga, 12, {271, 469, 366, 476}},
      {kDriverEga, 12, {271, 339, 366, 346}}, {kDriverEga64, 12, {271, 189, 366, 196}},
      {kDriverVga, 79, {3, 469, 634, 476}},   {kDriverEga64, 79, {3, 189, 634, 196}},
      {kDriverVga, 1, {315, 469, 322, 476}},
  };
  for (const CaptionCase& c : cases) {
    auto rig = RigInGraphics(c.adapter);
    BoundedText name;
    for (int i = 0; i < c.length; ++i) AppendChar(name, 219);
    DrawCaption(rig->viewer, name);
    EXPECT_EQ(WhiteBox(*rig), c.box) << "adapter " << c.adapter << " length " << c.length;
  }
}

// 79 characters still start at column 3, but by the same sum 80 would start at 319 - 320 = -1,
// left of the screen.
TEST(DrawCaption, ANameOf80CharactersOrMoreLeavesNoCaption) {
  for (int length : {80, 81, 126, 255}) {
    auto rig = RigInGraphics(kDriverVga);
    BoundedText name;
    for (int i = 0; i < length; ++i) AppendChar(name, 219);
    DrawCaption(rig->viewer, name);
    EXPECT_EQ(WhiteBox(*rig), Box{}) << length;
  }
}

TEST(DrawCaption, ThePictureShowsBetweenTheCaptionsStrokes) {
  auto rig = RigInGraphics(kDriverVga);
  // The grey patch reaches beyond the caption's cells on every side, so any pixel the caption
  // leaves alone reads 8.
  for (int y = 460; y < 480; ++y)
    for (int x = 260; x < 380; ++x) rig->screen.PutPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 8);
  DrawCaption(rig->viewer, MakeText("BILD.VEK"));
  int white = 0, grey = 0;
  for (int y = 469; y <= 476; ++y)
    for (int x = 287; x <= 350; ++x) {
      std::uint8_t c = rig->screen.PixelAt(x, y);
      EXPECT_TRUE(c == 15 || c == 8);
      (c == 15 ? white : grey)++;
    }
  EXPECT_GT(white, 0);
  EXPECT_GT(grey, 0);
  // Row 477 lies just below the cells and must keep the picture's colour.
  EXPECT_EQ(rig->screen.PixelAt(287, 477), 8);
}

TEST(DrawCaption, TheRunCaptionsThePictureWithItsResolvedName) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", testing::LineFile(1, {}));
  rig->keys.PressWhileWaiting('x');
  Box box;
  // Measured from inside the wait, when the finished picture and its caption are up.
  rig->keys.onWait = [&] { box = WhiteBox(*rig); };
  testing::RunOutcome out = rig->Run({"bild"});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(rig->keys.waits, 1);
  // BILD.VEK: eight cells from (287, 469); the glyphs lie within them.
  EXPECT_GE(box.left, 287);
  EXPECT_LE(box.right, 350);
  EXPECT_GE(box.top, 469);
  EXPECT_LE(box.bottom, 476);
}

TEST(AwaitKey, TakesEveryKeyTypedAheadWithoutWaiting) {
  auto rig = RigInGraphics(kDriverVga);
  for (int i = 0; i < 10; ++i) rig->keys.TypeAhead(static_cast<std::uint8_t>('0' + i));
  rig->keys.TypeAhead(0, 59);  // F1
  rig->keys.TypeAhead(0, 72);  // up arrow
  AwaitKey(rig->viewer);
  EXPECT_EQ(rig->keys.waits, 0);
  EXPECT_EQ(rig->keys.screensShown, 1) << "the finished screen is shown even when the wait ends at once";
  EXPECT_TRUE(rig->keys.waiting.empty());
  EXPECT_FALSE(rig->keyboard.KeyPending());
}

// Reading only the leading zero would leave scan code 59 pending, to be taken for a key of its own
// later.
TEST(AwaitKey, AnExtendedKeyEndsTheWaitWithBothItsBytesRead) {
  auto rig = RigInGraphics(kDriverVga);
  rig->keys.PressWhileWaiting(0, 59);
  AwaitKey(rig->viewer);
  EXPECT_EQ(rig->keys.waits, 1);
  EXPECT_FALSE(rig->keyboard.KeyPending());
}

TEST(ReadKeyByte, GivesAnExtendedKeyAsZeroAndThenItsScanCode) {
  auto rig = RigInGraphics(kDriverVga);
  rig->keys.TypeAhead(0, 68);
  // An ordinary key yields its character alone; its scan code 30 is never handed out.
  rig->keys.TypeAhead('a', 30);
  EXPECT_EQ(rig->keyboard.ReadKeyByte(), 0);
  EXPECT_TRUE(rig->keyboard.KeyPending());
  EXPECT_EQ(rig->keyboard.ReadKeyByte(), 68);
  EXPECT_EQ(rig->keyboard.ReadKeyByte(), 'a');
  EXPECT_FALSE(rig->keyboard.KeyPending());
}

}  // namespace
}  // namespace vekshow
