// Grey values of the pictures vekconv reads, and their place among the four
// levels of the screen: 0 black, 1 dark grey, 2 light grey, 3 white.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vekconv {

// Colour becomes grey by Rec. 601 luma on the stored values,
// Y = 0.299 R + 0.587 G + 0.114 B, kept exact in thousandths: white of a
// colour picture with samples up to M is kLumaScale * M.
constexpr std::uint64_t kLumaScale = 1000;
constexpr std::uint64_t LumaThousandths(std::uint64_t r, std::uint64_t g, std::uint64_t b) {
  return 299 * r + 587 * g + 114 * b;
}

// A grey value 0..maxGrey measured in levels, 0.0 (black) to 3.0 (white).
// Exact for grey values that sit on a level.
inline double GreyInLevels(std::uint64_t grey, std::uint64_t maxGrey) {
  return 3.0 * static_cast<double>(grey) / static_cast<double>(maxGrey);
}

// The nearest level, halves rounded up: for an integer grey v of 0..max the
// same as (6 v + max) / (2 max), the rounding of the first VEK encoder, so
// pictures that came from VEK files come back unchanged.
inline std::uint8_t NearestLevel(double levels) {
  double rounded = std::floor(levels + 0.5);
  if (rounded <= 0) return 0;
  if (rounded >= 3) return 3;
  return static_cast<std::uint8_t>(rounded);
}

}  // namespace vekconv
