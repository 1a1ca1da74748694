// Turns one row text into one run of grey screen pixels at the pixel
// cursor: every pair of characters gives seven points, one pixel each.
#pragma once

#include <cstdint>

#include "app/viewer.h"

namespace vekshow {

inline constexpr int kPairPoints = 7;

// The grey levels 0 to 3 of a pair's seven points, left to right. Bits 0-6
// of the first and the second character form one 14-bit value; point k is
// its k-th 2-bit field from the lowest up. Bit 7 of both plays no part.
void DecodePair(unsigned char first, unsigned char second, std::uint8_t levels[kPairPoints]);

void PlotLevel(Viewer& viewer, std::uint8_t level);
void PaintRow(Viewer& viewer, const BoundedText& row, std::int16_t format);

}  // namespace vekshow
