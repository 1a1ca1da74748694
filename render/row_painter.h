// Turns one row text into one run of grey screen pixels at the pixel
// cursor: every pair of characters gives seven points, one pixel each.
#pragma once

#include <cstdint>

#include "picture/row_sink.h"
#include "picture/vek_format.h"
#include "platform/screen/graphics_display.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// Screen pixels from the top-left corner.
struct PixelCursor {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

void PlotLevel(GraphicsDisplay& graph, PixelCursor& cursor, std::uint8_t level);
void PaintRow(GraphicsDisplay& graph, PixelCursor& cursor, const BoundedText& row, std::int16_t format);

// After a row text: x back to 0, y down by `rows`.
void AdvanceRowCursor(PixelCursor& cursor, std::uint64_t rows);

// The viewer's rows: each row text is painted at the cursor, which then
// moves to the start of the next screen row. Rows the screen clips are
// passed over in bulk: they would only move the cursor down.
class ScreenRowSink final : public RowSink {
 public:
  ScreenRowSink(GraphicsDisplay& graph, PixelCursor& cursor) : graph_(graph), cursor_(cursor) {}

  void BeginRows(std::int16_t format) override { format_ = format; }
  void TakeRow(const BoundedText& text, std::uint64_t row) override;
  bool HidesRowsFrom(std::uint64_t row) override;
  void PassOverRows(std::uint64_t first, std::uint64_t count) override;

 private:
  GraphicsDisplay& graph_;
  PixelCursor& cursor_;
  std::int16_t format_ = 0;
};

}  // namespace vekshow
