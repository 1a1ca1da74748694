// --fit: a picture wider than its VEK format reduced by area averaging,
// the aspect kept. Each output pixel is the mean of the input it covers,
// partly covered input pixels weighed by their share. Rows stream through:
// only one input and one output row are held.
#pragma once

#include <cstdint>
#include <vector>

namespace vekconv {

// The height that keeps the aspect at `toWidth`, rounded, at least 1.
std::uint32_t ReducedHeight(std::uint32_t width, std::uint32_t height, std::uint32_t toWidth);

class AreaReducer {
 public:
  // toWidth < width, toHeight <= height.
  AreaReducer(std::uint32_t width, std::uint32_t height, std::uint32_t toWidth, std::uint32_t toHeight);

  // Takes the next input row (`width` values). True when this completes an
  // output row, which Output() then holds (`toWidth` values).
  bool Add(const double* row);
  const double* Output() const { return output_.data(); }

 private:
  std::uint64_t width_, height_, toWidth_, toHeight_;
  std::uint64_t inputRow_ = 0;
  std::uint64_t outputRow_ = 0;
  std::vector<double> reduced_;  // the input row reduced to the output width, times width_
  std::vector<double> sum_;      // the output row so far, times width_ * height_
  std::vector<double> output_;
};

}  // namespace vekconv
