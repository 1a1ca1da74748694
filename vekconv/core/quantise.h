// Rows of grey values, measured in levels (0.0 black to 3.0 white), to the
// screen's four levels: to the nearest level, or by Floyd-Steinberg error
// diffusion in serpentine order (--dither).
#pragma once

#include <cstdint>
#include <vector>

namespace vekconv {

// Each value to its nearest level (NearestLevel in grey.h).
void QuantiseRow(const double* values, std::uint32_t width, std::uint8_t* levels);

// Floyd-Steinberg: the error of each pixel goes 7/16 to the next pixel
// along the row, 3/16, 5/16 and 1/16 to the three below it. Even rows run
// left to right, odd rows right to left, so no drift builds up to one side.
class Ditherer {
 public:
  explicit Ditherer(std::uint32_t width);
  // The next row of the picture.
  void Row(const double* values, std::uint8_t* levels);

 private:
  std::uint32_t width_;
  bool leftToRight_ = true;
  // Errors carried into the current and the next row, one guard cell at
  // either end so the edges need no test.
  std::vector<double> current_;
  std::vector<double> next_;
};

}  // namespace vekconv
