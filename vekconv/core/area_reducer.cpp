#include "vekconv/core/area_reducer.h"

#include <algorithm>

namespace vekconv {

std::uint32_t ReducedHeight(std::uint32_t width, std::uint32_t height, std::uint32_t toWidth) {
  std::uint64_t scaled = (2 * std::uint64_t{height} * toWidth + width) / (2 * std::uint64_t{width});
  return scaled < 1 ? 1 : static_cast<std::uint32_t>(scaled);
}

AreaReducer::AreaReducer(std::uint32_t width, std::uint32_t height, std::uint32_t toWidth, std::uint32_t toHeight)
    : width_(width),
      height_(height),
      toWidth_(toWidth),
      toHeight_(toHeight),
      reduced_(toWidth, 0.0),
      sum_(toWidth, 0.0),
      output_(toWidth, 0.0) {}

bool AreaReducer::Add(const double* row) {
  // Across: input pixel x spans [x * toWidth, (x + 1) * toWidth), output
  // pixel X spans [X * width, (X + 1) * width); an input pixel is never
  // wider than an output pixel, so it touches one or two of them.
  std::fill(reduced_.begin(), reduced_.end(), 0.0);
  for (std::uint64_t x = 0; x < width_; ++x) {
    std::uint64_t start = x * toWidth_;
    std::uint64_t end = start + toWidth_;
    // Below toWidth_, a 32-bit number.
    const auto column = static_cast<std::size_t>(start / width_);
    std::uint64_t boundary = (column + 1) * width_;
    if (end <= boundary) {
      reduced_[column] += static_cast<double>(toWidth_) * row[x];
    } else {
      reduced_[column] += static_cast<double>(boundary - start) * row[x];
      reduced_[column + 1] += static_cast<double>(end - boundary) * row[x];
    }
  }
  // Down, the same way: input row i spans [i * toHeight, (i + 1) * toHeight),
  // output row j spans [j * height, (j + 1) * height).
  std::uint64_t start = inputRow_ * toHeight_;
  std::uint64_t end = start + toHeight_;
  ++inputRow_;
  std::uint64_t boundary = (outputRow_ + 1) * height_;
  if (end < boundary) {
    double weight = static_cast<double>(toHeight_);
    for (std::size_t c = 0; c < reduced_.size(); ++c) sum_[c] += weight * reduced_[c];
    return false;
  }
  double inside = static_cast<double>(boundary - start);
  double beyond = static_cast<double>(end - boundary);
  double area = static_cast<double>(width_) * static_cast<double>(height_);
  for (std::size_t c = 0; c < reduced_.size(); ++c) {
    output_[c] = (sum_[c] + inside * reduced_[c]) / area;
    sum_[c] = beyond * reduced_[c];
  }
  ++outputRow_;
  return true;
}

}  // namespace vekconv
