// The caption's place on each screen, and the key wait.
#include "render/caption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/screen_rig.h"

namespace vekshow {
namespace {

// The starting values form an inside-out box, so the first white pixel replaces all four sides,
// and a screen without white stays equal to Box{}. Both ends are inclusive: 287 to 350 is 64
// pixels.
struct Box {
  int left = 9999, top = 9999, right = -1, bottom = -1;
  bool operator==(const Box&) const = default;
};

// The smallest box around every white pixel of the screen.
Box WhiteBox(testing::ScreenRig& rig) {
  Box box;
  // GetMaxY gives the last row, not the number of rows, hence the one added.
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

std::unique_ptr<testing::ScreenRig> RigInGraphics(std::int16_t adapter) {
  auto rig = std::make_unique<testing::ScreenRig>(adapter);
  rig->EnterGraphics();
  return rig;
}

// The expected left edge is 319 - 4 * length, with cells of 8 by 8 pixels. Twelve characters give
// 319 - 48 = 271 and end at 271 + 96 - 1 = 366. The adapter changes only the rows.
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
    DrawCaption(rig->screen, name);
    EXPECT_EQ(WhiteBox(*rig), c.box) << "adapter " << c.adapter << " length " << c.length;
  }
}

// By the same sum, 80 characters would begin at 319 - 320 = -1. The test expects no white pixel at
// all then, not a caption cut at the edge.
TEST(DrawCaption, ANameOf80CharactersOrMoreLeavesNoCaption) {
  for (int length : {80, 81, 126, 255}) {
    auto rig = RigInGraphics(kDriverVga);
    BoundedText name;
    for (int i = 0; i < length; ++i) AppendChar(name, 219);
    DrawCaption(rig->screen, name);
    EXPECT_EQ(WhiteBox(*rig), Box{}) << length;
  }
}

TEST(DrawCaption, ThePictureShowsBetweenTheCaptionsStrokes) {
  auto rig = RigInGraphics(kDriverVga);
  // The grey must be down before the caption is drawn, and it reaches past the caption's box on
  // all four sides.
  for (int y = 460; y < 480; ++y)
    for (int x = 260; x < 380; ++x) rig->screen.PutPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 8);
  DrawCaption(rig->screen, MakeText("BILD.VEK"));
  int white = 0, grey = 0;
  for (int y = 469; y <= 476; ++y)
    for (int x = 287; x <= 350; ++x) {
      std::uint8_t c = rig->screen.PixelAt(x, y);
      EXPECT_TRUE(c == 15 || c == 8);
      (c == 15 ? white : grey)++;
    }
  EXPECT_GT(white, 0);
  EXPECT_GT(grey, 0);
  // Row 477 lies just under the 8 rows of the cells, so it must keep its grey.
  EXPECT_EQ(rig->screen.PixelAt(287, 477), 8);
}

TEST(AwaitKey, TakesEveryKeyTypedAheadWithoutWaiting) {
  auto rig = RigInGraphics(kDriverVga);
  for (int i = 0; i < 10; ++i) rig->keys.TypeAhead(static_cast<std::uint8_t>('0' + i));
  rig->keys.TypeAhead(0, 59);  // F1
  rig->keys.TypeAhead(0, 72);  // up arrow
  AwaitKey(rig->keyboard);
  // Nothing is scripted for a blocked wait, so waiting even once would throw from ScriptedKeys.
  EXPECT_EQ(rig->keys.waits, 0);
  EXPECT_EQ(rig->keys.screensShown, 1) << "the finished screen is shown even when the wait ends at once";
  EXPECT_TRUE(rig->keys.waiting.empty());
  EXPECT_FALSE(rig->keyboard.KeyPending());
}

TEST(AwaitKey, AnExtendedKeyEndsTheWaitWithBothItsBytesRead) {
  auto rig = RigInGraphics(kDriverVga);
  // This key reaches the waiting queue only when the wait blocks; a second wait would find the
  // script empty and throw.
  rig->keys.PressWhileWaiting(0, 59);
  AwaitKey(rig->keyboard);
  EXPECT_EQ(rig->keys.waits, 1);
  // If only the zero had been read, the scan code 59 would still be pending here.
  EXPECT_FALSE(rig->keyboard.KeyPending());
}

TEST(ReadKeyByte, GivesAnExtendedKeyAsZeroAndThenItsScanCode) {
  auto rig = RigInGraphics(kDriverVga);
  rig->keys.TypeAhead(0, 68);
  // A nonzero character code gives one byte only: after 'a' nothing is pending, so scan code 30 is
  // not handed out.
  rig->keys.TypeAhead('a', 30);
  EXPECT_EQ(rig->keyboard.ReadKeyByte(), 0);
  EXPECT_TRUE(rig->keyboard.KeyPending());
  EXPECT_EQ(rig->keyboard.ReadKeyByte(), 68);
  EXPECT_EQ(rig->keyboard.ReadKeyByte(), 'a');
  EXPECT_FALSE(rig->keyboard.KeyPending());
}

}  // namespace
}  // namespace vekshow
