// Grey to the four levels: the rounding of the first VEK encoder, the
// Floyd-Steinberg dither, and the area average of --fit.
#include "vekconv/core/quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "vekconv/core/area_reducer.h"
#include "vekconv/core/grey.h"

namespace vekconv {
namespace {

// The first encoder's rounding, as it was written.
int OldQuantiseGrey(std::uint64_t value, std::uint64_t maxValue) {
  return static_cast<int>((value * 6 + maxValue) / (2 * maxValue));
}

TEST(NearestLevel, MatchesTheFirstEncoderForEveryValue) {
  for (std::uint64_t max = 1; max <= 255; ++max) {
    for (std::uint64_t v = 0; v <= max; ++v) {
      ASSERT_EQ(NearestLevel(GreyInLevels(v, max)), OldQuantiseGrey(v, max)) << v << "/" << max;
    }
  }
  // Sixteen-bit samples, luma in thousandths, and alpha on top of it.
  for (std::uint64_t max : {std::uint64_t{65535}, std::uint64_t{255000}, std::uint64_t{1000} * 65535}) {
    for (std::uint64_t v = 0; v <= max; v += max > 300000 ? 97 : 1) {
      ASSERT_EQ(NearestLevel(GreyInLevels(v, max)), OldQuantiseGrey(v, max)) << v << "/" << max;
    }
  }
  const std::uint64_t huge = std::uint64_t{1000} * 65535 * 65535;
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t v = random() % (huge + 1);
    ASSERT_EQ(NearestLevel(GreyInLevels(v, huge)), OldQuantiseGrey(v, huge)) << v;
  }
}

TEST(NearestLevel, ThresholdsOfEightBitGrey) {
  struct Case {
    int grey;
    int level;
  };
  const Case cases[] = {{0, 0}, {42, 0}, {43, 1}, {85, 1}, {127, 1}, {128, 2}, {170, 2}, {212, 2}, {213, 3}, {255, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(NearestLevel(GreyInLevels(static_cast<std::uint64_t>(c.grey), 255)), c.level) << c.grey;
  }
  // The levels themselves are exact, so nothing is left over to diffuse.
  for (int level = 0; level < 4; ++level) {
    EXPECT_EQ(GreyInLevels(static_cast<std::uint64_t>(85 * level), 255), level);
    EXPECT_EQ(GreyInLevels(static_cast<std::uint64_t>(level), 3), level);
  }
  // Out of range values stay on the scale.
  EXPECT_EQ(NearestLevel(-0.7), 0);
  EXPECT_EQ(NearestLevel(4.2), 3);
}

std::vector<std::uint8_t> Dither(const std::vector<double>& picture, std::uint32_t width, std::uint32_t height) {
  Ditherer ditherer(width);
  std::vector<std::uint8_t> out(picture.size());
  for (std::uint32_t y = 0; y < height; ++y)
    ditherer.Row(&picture[std::size_t{y} * width], &out[std::size_t{y} * width]);
  return out;
}

TEST(Dither, FlatHalfGreyBecomesAMixWithTheSameMean) {
  const std::uint32_t w = 64, h = 64;
  // Grey 127.5 of 255: halfway between dark and light grey.
  std::vector<double> picture(std::size_t{w} * h, 1.5);
  std::vector<std::uint8_t> levels = Dither(picture, w, h);
  int counts[4] = {0, 0, 0, 0};
  for (std::uint8_t l : levels) ++counts[l];
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[3], 0);
  EXPECT_GT(counts[1], static_cast<int>(std::size_t{w} * h / 3));
  EXPECT_GT(counts[2], static_cast<int>(std::size_t{w} * h / 3));
  double mean = std::accumulate(levels.begin(), levels.end(), 0.0) / static_cast<double>(levels.size());
  EXPECT_NEAR(mean, 1.5, 0.01);

  // A grey between two levels that is not halfway keeps its mean as well.
  std::vector<double> darker(std::size_t{w} * h, GreyInLevels(60, 255));
  levels = Dither(darker, w, h);
  mean = std::accumulate(levels.begin(), levels.end(), 0.0) / static_cast<double>(levels.size());
  EXPECT_NEAR(mean, GreyInLevels(60, 255), 0.01);
}

TEST(Dither, APictureOfExactLevelsDithersToItself) {
  const std::uint32_t w = 57, h = 23;
  std::vector<double> picture(std::size_t{w} * h);
  std::vector<std::uint8_t> expected(std::size_t{w} * h);
  std::mt19937 random(3);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    expected[i] = static_cast<std::uint8_t>(random() % 4);
    picture[i] = GreyInLevels(std::uint64_t{85} * expected[i], 255);
  }
  EXPECT_EQ(Dither(picture, w, h), expected);
}

TEST(Dither, RunsSerpentine) {
  // Worked out by hand from the rule: even rows left to right, odd rows
  // right to left, 7/16 ahead, 3/16, 5/16 and 1/16 below. Plain left to
  // right rows would give 1 3 2 1 in the middle row.
  const std::vector<double> picture = {0.25, 0.75, 1.25, 0.5, 1.25, 2.5, 1.75, 1.75, 1.5, 2.5, 0.5, 1.75};
  const std::vector<std::uint8_t> expected = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 0, 2};
  EXPECT_EQ(Dither(picture, 4, 3), expected);
}

TEST(AreaReducer, HeightKeepsTheAspectRoundedAndAtLeastOne) {
  struct Case {
    std::uint32_t width, height, to, expected;
  };
  const Case cases[] = {
      {100000, 1, 280, 1},   {300, 40, 280, 37}, {560, 3, 280, 2},  // 1.5 rounds up
      {1024, 768, 280, 210}, {281, 1, 280, 1},   {281, 1000, 280, 996}, {10000, 10, 56, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReducedHeight(c.width, c.height, c.to), c.expected) << c.width << "x" << c.height;
  }
}

std::vector<double> Reduce(const std::vector<double>& picture, std::uint32_t w, std::uint32_t h, std::uint32_t toW,
                           std::uint32_t toH) {
  AreaReducer reducer(w, h, toW, toH);
  std::vector<double> out;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (reducer.Add(&picture[std::size_t{y} * w])) out.insert(out.end(), reducer.Output(), reducer.Output() + toW);
  }
  return out;
}

TEST(AreaReducer, EachOutputPixelIsTheMeanOfWhatItCovers) {
  // Halving: each output pixel the mean of a 2 x 2 block.
  const std::vector<double> square = {0, 1, 2, 3, 1, 2, 3, 3, 3, 3, 0, 0, 1, 1, 0, 2};
  EXPECT_EQ(Reduce(square, 4, 4, 2, 2), (std::vector<double>{1.0, 2.75, 2.0, 0.5}));

  // Three pixels to two: the middle one shared half and half, and the same
  // down three rows to two.
  const std::vector<double> nine = {3, 0, 3, 0, 0, 0, 3, 3, 0};
  // Output (0,0) covers 1.5 x 1.5 pixels: 3 (weight 1), 0 (0.5), 0 (0.5), 0 (0.25).
  const double area = 2.25;
  std::vector<double> got = Reduce(nine, 3, 3, 2, 2);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_DOUBLE_EQ(got[0], 3 / area);
  EXPECT_DOUBLE_EQ(got[1], (0.5 * 0 + 3 + 0.5 * 0 + 0.25 * 0) / area);
  EXPECT_DOUBLE_EQ(got[2], (3 * 1 + 0.5 * 3 + 0.5 * 0 + 0.25 * 0) / area);
  EXPECT_DOUBLE_EQ(got[3], (0.25 * 0 + 0.5 * 3 + 0.5 * 0 + 0) / area);
}

TEST(AreaReducer, KeepsFlatPicturesExactAndTheMeanOfAnyPicture) {
  const std::uint32_t w = 1001, h = 37, toW = 280;
  const std::uint32_t toH = ReducedHeight(w, h, toW);
  std::vector<double> flat(std::size_t{w} * h, 2.0);
  for (double v : Reduce(flat, w, h, toW, toH)) ASSERT_EQ(v, 2.0);

  std::vector<double> picture(std::size_t{w} * h);
  std::mt19937 random(11);
  for (double& v : picture) v = static_cast<double>(random() % 3001) / 1000.0;
  std::vector<double> out = Reduce(picture, w, h, toW, toH);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(toW) * toH);
  double in = std::accumulate(picture.begin(), picture.end(), 0.0) / static_cast<double>(picture.size());
  double reduced = std::accumulate(out.begin(), out.end(), 0.0) / static_cast<double>(out.size());
  EXPECT_NEAR(reduced, in, 1e-9);
}

}  // namespace
}  // namespace vekconv
