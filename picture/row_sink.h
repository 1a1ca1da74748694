// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Where the reader's row texts go: the viewer paints them on the screen, a
// converter turns them into the rows of an image. The reader hands over
// every row text in the order of the file, whatever it holds: a row of the
// format's length, one of another length (drawn as nothing: a one-pixel
// black gap), an empty line, and the terminator "eop" last.
#pragma once

#include <cstdint>

#include "platform/text/bounded_text.h"

namespace vekshow {

class RowSink {
 public:
  virtual ~RowSink() = default;

  // The header is accepted: rows of this format follow.
  virtual void BeginRows(std::int16_t format) { (void)format; }

  // The row text of picture row `row`, counted from 0.
  virtual void TakeRow(const BoundedText& text, std::uint64_t row) = 0;

  // Whether nothing from picture row `row` on would leave a mark; the
  // reader then passes over the rest of the rows in bulk, telling only how
  // many there were. Once true, it must stay true for the rows behind.
  virtual bool HidesRowsFrom(std::uint64_t row) {
    (void)row;
    return false;
  }
  virtual void PassOverRows(std::uint64_t first, std::uint64_t count) {
    (void)first;
    (void)count;
  }
};

// The rows only counted: every row is hidden, so they pass in bulk.
class CountingSink final : public RowSink {
 public:
  void TakeRow(const BoundedText& text, std::uint64_t row) override {
    (void)text;
    (void)row;
  }
  bool HidesRowsFrom(std::uint64_t row) override {
    (void)row;
    return true;
  }
};

}  // namespace vekshow
