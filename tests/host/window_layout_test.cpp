// What both windows show: the EGA palette's colours, and where the screen
// stands in the window, scaled by a whole factor and centred.
#include "host/window/window_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/ega_palette.h"

namespace vekshow {
namespace {

TEST(EgaPaletteColour, GivesTheStandardPaletteAndWrapsHighIndices) {
  const std::uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(EgaPaletteColour(static_cast<std::uint8_t>(i)), expected[i & 15]) << "index " << i;
}

TEST(ComputeLayout, ScalesByTheLargestWholeFactorAndCentres) {
  struct Case {
    int windowW, windowH, frameW, frameH;
    int scale, left, top;
  };
  // clang-format off
  const Case cases[] = {
      {1280, 1024, 640, 480, 2, 0, 32},   {1920, 1080, 640, 480, 2, 320, 60},
      {1920, 1080, 640, 350, 3, 0, 15},   {1920, 1080, 640, 200, 3, 0, 240},
      {1024, 768, 640, 200, 1, 192, 284}, {3840, 2160, 640, 480, 4, 640, 120},
      {640, 480, 640, 480, 1, 0, 0},      {1279, 959, 640, 480, 1, 319, 239},
      // A HiDPI output of 1920 x 1440 device pixels: three to a screen pixel.
      {1920, 1440, 640, 480, 3, 0, 0},
      // Too small for the screen: one pixel each, centred, cut on all sides.
      {600, 400, 640, 480, 1, -20, -40},
  };
  // clang-format on
  for (const Case& c : cases) {
    WindowLayout layout = ComputeLayout(c.windowW, c.windowH, c.frameW, c.frameH);
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH) + " showing " + std::to_string(c.frameW) +
                 "x" + std::to_string(c.frameH));
    EXPECT_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.width, c.frameW * c.scale);
    EXPECT_EQ(layout.height, c.frameH * c.scale);
  }
}

}  // namespace
}  // namespace vekshow
