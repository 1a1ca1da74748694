// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/level_rows.h"

namespace vekshow {

// The terminator is always the last row text, and no row of the picture.
void LevelRowSink::TakeRow(const BoundedText& text, std::uint64_t row) {
  if (IsTerminator(text)) return;
  DecodeRow(text, format_, levels_);
  TakeLevels(levels_, row);
}

}  // namespace vekshow
