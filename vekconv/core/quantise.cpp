/*
 * Turns grey values into levels a row at a time; a Ditherer carries rounding errors from row to
 * row, so each picture needs a Ditherer of its own and its rows in order.
 */
#include "vekconv/core/quantise.h"

#include <algorithm>

#include "vekconv/core/grey.h"

namespace vekconv {

void QuantiseRow(const double* values, std::uint32_t width, std::uint8_t* levels) {
  for (std::uint32_t x = 0; x < width; ++x) levels[x] = NearestLevel(values[x]);
}

Ditherer::Ditherer(std::uint32_t width) : width_(width), current_(width + 2u, 0.0), next_(width + 2u, 0.0) {}

void Ditherer::Row(const double* values, std::uint8_t* levels) {
  // Cell i + 1 belongs to pixel i.
  const long step = leftToRight_ ? 1 : -1;
  long x = leftToRight_ ? 0 : static_cast<long>(width_) - 1;
  for (std::uint32_t n = 0; n < width_; ++n, x += step) {
    std::size_t cell = static_cast<std::size_t>(x + 1);
    double wanted = values[x] + current_[cell];
    std::uint8_t level = NearestLevel(wanted);
    levels[x] = level;
    // A wanted value of 1.4 gives level 1 and error 0.4, of which 0.175 goes to the next pixel.
    double error = wanted - level;
    current_[static_cast<std::size_t>(static_cast<long>(cell) + step)] += error * (7.0 / 16);
    next_[static_cast<std::size_t>(static_cast<long>(cell) - step)] += error * (3.0 / 16);
    next_[cell] += error * (5.0 / 16);
    next_[static_cast<std::size_t>(static_cast<long>(cell) + step)] += error * (1.0 / 16);
  }
  // What fell into the guard cells leaves the picture.
  current_.swap(next_);
  // After the swap next_ holds errors already spent; left there, they would be added again two
  // rows on.
  std::fill(next_.begin(), next_.end(), 0.0);
  leftToRight_ = !leftToRight_;
}

}  // namespace vekconv
