#include "render/row_painter.h"

namespace vekshow {

namespace {

// Level 0 is never drawn: it stays the black of the cleared screen.
constexpr std::uint16_t kLevelColour[4] = {0, 8, 7, 15};

constexpr int kCharsPerFormatStep = 16;
constexpr int kPointsPerFormatStep = 56;

}  // namespace

void DecodePair(unsigned char first, unsigned char second, std::uint8_t levels[kPairPoints]) {
  unsigned value = (first & 0x7Fu) | ((second & 0x7Fu) << 7);
  for (int k = 0; k < kPairPoints; ++k) levels[k] = static_cast<std::uint8_t>((value >> (2 * k)) & 3u);
}

void PlotLevel(Viewer& viewer, std::uint8_t level) {
  PixelCursor& cursor = viewer.cursor;
  if (level != 0) viewer.platform.graph.PutPixel(cursor.x, cursor.y, kLevelColour[level & 3]);
  ++cursor.x;
}

// Only a text of exactly the format's row length is drawn; any other is
// skipped whole.
void PaintRow(Viewer& viewer, const BoundedText& row, std::int16_t format) {
  if (row.length != kCharsPerFormatStep * format) return;
  if (viewer.platform.graph.RowIsClipped(viewer.cursor.y)) {
    viewer.cursor.x = static_cast<std::int16_t>(viewer.cursor.x + kPointsPerFormatStep * format);
    return;
  }
  std::uint8_t levels[kPairPoints];
  for (int i = 0; i + 1 < row.length; i += 2) {
    DecodePair(row.chars[i], row.chars[i + 1], levels);
    for (std::uint8_t level : levels) PlotLevel(viewer, level);
  }
}

}  // namespace vekshow
