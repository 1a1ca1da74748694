// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// The picture's rows as their grey levels, one row at a time: every row
// text the reader hands over but the terminator, decoded as the viewer
// reads it (a row text of a wrong length is a black row).
#pragma once

#include <cstdint>

#include "picture/row_sink.h"
#include "picture/vek_format.h"

namespace vekshow {

class LevelRowSink : public RowSink {
 public:
  void BeginRows(std::int16_t format) override { format_ = format; }
  void TakeRow(const BoundedText& text, std::uint64_t row) override;

  std::int16_t Format() const { return format_; }

 protected:
  // Picture row `row`, counted from 0: RowWidth(Format()) levels 0 to 3.
  virtual void TakeLevels(const std::uint8_t* levels, std::uint64_t row) = 0;

 private:
  std::int16_t format_ = 0;
  std::uint8_t levels_[kMaxRowWidth] = {};
};

}  // namespace vekshow
