#include "render/row_painter.h"

namespace vekshow {

namespace {

// Level 0 is never drawn: it stays the black of the cleared screen.
constexpr std::uint16_t kLevelColour[4] = {0, 8, 7, 15};

}  // namespace

void PlotLevel(GraphicsDisplay& graph, PixelCursor& cursor, std::uint8_t level) {
  if (level != 0) graph.PutPixel(cursor.x, cursor.y, kLevelColour[level & 3]);
  ++cursor.x;
}

// Only a text of exactly the format's row length is drawn; any other is
// skipped whole.
void PaintRow(GraphicsDisplay& graph, PixelCursor& cursor, const BoundedText& row, std::int16_t format) {
  if (row.length != RowLength(format)) return;
  if (graph.RowIsClipped(cursor.y)) {
    cursor.x = static_cast<std::int16_t>(cursor.x + RowWidth(format));
    return;
  }
  std::uint8_t levels[kPairPoints];
  for (int i = 0; i + 1 < row.length; i += 2) {
    DecodePair(row.chars[i], row.chars[i + 1], levels);
    for (std::uint8_t level : levels) PlotLevel(graph, cursor, level);
  }
}

void AdvanceRowCursor(PixelCursor& cursor, std::uint64_t rows) {
  cursor.x = 0;
  // Held at the largest row rather than wrapping round to the top: rows of
  // very tall pictures stay below the screen.
  std::uint64_t y = static_cast<std::uint64_t>(cursor.y) + rows;
  cursor.y = static_cast<std::int16_t>(y < INT16_MAX ? y : INT16_MAX);
}

void ScreenRowSink::TakeRow(const BoundedText& text, std::uint64_t row) {
  (void)row;
  PaintRow(graph_, cursor_, text, format_);
  AdvanceRowCursor(cursor_, 1);
}

// Only while graphics are on: without them the first plotted pixel must
// still end the run with the graphics report.
bool ScreenRowSink::HidesRowsFrom(std::uint64_t row) {
  (void)row;
  return graph_.RowIsClipped(cursor_.y);
}

void ScreenRowSink::PassOverRows(std::uint64_t first, std::uint64_t count) {
  (void)first;
  AdvanceRowCursor(cursor_, count);
}

}  // namespace vekshow
