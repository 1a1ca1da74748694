// vekconv's outputs as the page packs them for its PNG encoder, and the
// screen's colours by vekconv's table of screen modes.
#include "web/page_outputs.h"

#include <gtest/gtest.h>

#include "platform/screen/ega_palette.h"
#include "platform/screen/screen_modes.h"
#include "support/vek_builder.h"
#include "web/page_sides.h"

namespace vekshow::testing {
namespace {

// The samples of a row packed as PNG packs them, most significant first.
int SampleAt(const PackedImage& image, std::uint32_t x, std::uint32_t y) {
  // A row starts on a whole byte, so its bits are rounded up: 56 pixels of 2 bits are 112 bits, 14
  // bytes, while 5 such pixels would take 2 bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.depth) + 7) / 8;
  const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(image.depth);
  const int byte = image.bytes[y * rowBytes + bit / 8];
  // For depth 2 and x = 1 the bit offset is 2, so the byte moves right by 8 - 2 - 2 = 4 and the
  // mask 3 keeps one sample. This holds for depths that divide 8, where no sample crosses a byte.
  return (byte >> (8 - image.depth - static_cast<int>(bit % 8))) & ((1 << image.depth) - 1);
}

TEST(PageOutputsTest, ThePicturesLevelsArePackedInTwoBits) {
  // 4 + 48 + 4 levels fill the 56 pixels of format 1. The rising start and falling end show
  // samples packed in the wrong order within a byte.
  const std::string levels = "0123" + std::string(48, '2') + "3210";
  StringBytes file(LineFile(1, {EncodeRow(levels), "", EncodeRow(std::string(56, '3'))}));
  PackedImage image;
  std::string failure;
  ASSERT_TRUE(MakePageOutput(file, U"bild.vek", vekconv::Target::kPng, {}, image, failure)) << failure;
  EXPECT_EQ(image.width, 56u);
  EXPECT_EQ(image.height, 3u);
  EXPECT_EQ(image.depth, 2);
  for (std::uint32_t x = 0; x < 56; ++x) {
    EXPECT_EQ(SampleAt(image, x, 0), levels[x] - '0') << x;
    EXPECT_EQ(SampleAt(image, x, 1), 0) << x;  // the empty line: a black row
    EXPECT_EQ(SampleAt(image, x, 2), 3) << x;
  }
}

TEST(PageOutputsTest, TheScreenHasItsPaletteAndTheFailuresTheirReasons) {
  StringBytes file(LineFile(2, {UniformRow(2, '1')}));
  PackedImage image;
  std::string failure;
  vekconv::Options options;
  options.screen = FindNamedScreenMode("ega");
  ASSERT_TRUE(MakePageOutput(file, U"bild.vek", vekconv::Target::kScreen, options, image, failure)) << failure;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 350u);
  EXPECT_TRUE(image.palette);
  EXPECT_EQ(image.depth, 4);
  ASSERT_EQ(image.colourCount, 16);
  EXPECT_EQ(image.colours[8], 0x555555u);
  EXPECT_EQ(SampleAt(image, 0, 0), 8);  // level 1: dark grey

  StringBytes bad("no picture\r\n");
  EXPECT_FALSE(MakePageOutput(bad, U"x.vek", vekconv::Target::kPng, {}, image, failure));
  EXPECT_NE(failure.find("not a VEK file"), std::string::npos) << failure;
}

// The page shows a mode's screen in the colours of the mode's row of the
// table: the EGA's palette, or the greys of the monochrome monitor.
TEST(PageOutputsTest, TheScreensColoursComeFromTheTableOfModes) {
  const std::uint32_t* vga = FindNamedScreenMode("vga")->palette;
  for (std::uint8_t i = 0; i < 16; ++i) EXPECT_EQ(vga[i], EgaPaletteColour(i));
  const std::uint32_t* mono = FindNamedScreenMode("egamono")->palette;
  const std::uint32_t greys[4] = {0x000000, 0xAAAAAA, 0xAAAAAA, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mono[i], greys[i & 3]);
}

TEST(PageOutputsTest, RgbaPixelsBecomeAVekPicture) {
  // The four greys, opaque, and a transparent white laid over black.
  const std::uint8_t rgba[] = {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255, 255, 255, 255, 0};
  std::string vek;
  std::string failure;
  ASSERT_TRUE(MakeVekFromRgba(rgba, 5, 1, {}, vek, failure)) << failure;
  // Five pixels fit the 56 of the smallest format, so the header must say SOP1.
  EXPECT_NE(vek.find("//vkpic\r\nSOP1\r\n"), std::string::npos);
  EXPECT_EQ(vek.substr(vek.size() - 5), "eop\r\n");
}

}  // namespace
}  // namespace vekshow::testing
