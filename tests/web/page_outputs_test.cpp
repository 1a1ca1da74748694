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
  const std::size_t rowBytes = (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.depth) + 7) / 8;
  const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(image.depth);
  const int byte = image.bytes[y * rowBytes + bit / 8];
  return (byte >> (8 - image.depth - static_cast<int>(bit % 8))) & ((1 << image.depth) - 1);
}

TEST(PageOutputsTest, ThePicturesLevelsArePackedInTwoBits) {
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

// A tall picture's rows reach the sink a stretch at a time, the same rows
// the whole image holds.
TEST(PageOutputsTest, RowsComeAStretchAtATime) {
  std::vector<std::string> rows;
  rows.reserve(20000);
  for (int r = 0; r < 20000; ++r) rows.push_back(r % 3 == 0 ? UniformRow(5, '2') : UniformRow(5, '1'));
  StringBytes file(LineFile(5, rows));
  struct Stretches final : PackedRowSink {
    bool Begin(const PackedShape& shape) override {
      rowBytes = shape.RowBytes();
      return true;
    }
    bool Rows(const std::uint8_t* bytes, std::size_t length, std::uint32_t count) override {
      EXPECT_EQ(length, rowBytes * count);
      EXPECT_LE(length, kRowStretchBytes);
      ++calls;
      seen.insert(seen.end(), bytes, bytes + length);
      return true;
    }
    std::size_t rowBytes = 0;
    int calls = 0;
    std::vector<std::uint8_t> seen;
  } stretches;
  std::string failure;
  ASSERT_TRUE(MakePageOutput(file, U"lang.vek", vekconv::Target::kPng, {}, stretches, failure)) << failure;
  PackedImage whole;
  ASSERT_TRUE(MakePageOutput(file, U"lang.vek", vekconv::Target::kPng, {}, whole, failure)) << failure;
  EXPECT_GT(stretches.calls, 2);
  EXPECT_EQ(stretches.seen, whole.bytes);
  EXPECT_EQ(whole.bytes.size(), 70u * 20000u);
}

// Samples as the page hands them over, one row at a time.
class MemorySamples final : public SampleSource {
 public:
  MemorySamples(std::vector<std::uint8_t> bytes, std::size_t rowBytes)
      : bytes_(std::move(bytes)), rowBytes_(rowBytes) {}
  bool CopyRow(std::uint32_t y, std::uint8_t* samples) override {
    if ((y + 1) * rowBytes_ > bytes_.size()) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(y * rowBytes_), rowBytes_, samples);
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t rowBytes_;
};

TEST(PageOutputsTest, SamplesBecomeAVekPicture) {
  // The four greys, opaque, and a transparent white laid over black.
  const SampleShape rgba{5, 1, 4, 8};
  MemorySamples pixels({0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255, 255, 255, 255, 0},
                       rgba.RowBytes());
  std::string vek;
  std::string failure;
  ASSERT_TRUE(MakeVekFromSamples(rgba, pixels, {}, vek, failure)) << failure;
  EXPECT_NE(vek.find("//vkpic\r\nSOP1\r\n"), std::string::npos);
  EXPECT_EQ(vek.substr(vek.size() - 5), "eop\r\n");
  const std::string levels = vek.substr(vek.find("SOP1\r\n") + 6, 16);

  // 16-bit grey, big-endian: the low byte counts (0x2AAB is just past a
  // third of white, level 1, where its high byte alone would be level 0).
  const SampleShape wide{5, 1, 1, 16};
  MemorySamples greys({0, 0, 0x55, 0x55, 0xAA, 0xAA, 0xFF, 0xFF, 0, 0}, wide.RowBytes());
  std::string same;
  ASSERT_TRUE(MakeVekFromSamples(wide, greys, {}, same, failure)) << failure;
  EXPECT_EQ(same.substr(same.find("SOP1\r\n") + 6, 16), levels);
  const SampleShape one{1, 1, 1, 16};
  MemorySamples third({0x2A, 0xAB}, one.RowBytes());
  std::string level;
  ASSERT_TRUE(MakeVekFromSamples(one, third, {}, level, failure)) << failure;
  MemorySamples darker({0x2A, 0x00}, one.RowBytes());
  std::string black;
  ASSERT_TRUE(MakeVekFromSamples(one, darker, {}, black, failure)) << failure;
  EXPECT_NE(level, black);

  // A row the page cannot give fails the conversion, with a reason.
  MemorySamples cut({0, 0, 0, 255}, rgba.RowBytes());
  EXPECT_FALSE(MakeVekFromSamples(rgba, cut, {}, vek, failure));
  EXPECT_NE(failure.find("row 0"), std::string::npos) << failure;
}

}  // namespace
}  // namespace vekshow::testing
