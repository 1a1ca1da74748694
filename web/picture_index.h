// The whole picture, every row of it, for a view that shows only the rows
// in sight: read once to count the rows and to note, every so many rows,
// where in the file a row starts; then any range of rows is read again
// from the nearest note before it. So a picture of millions of rows costs
// a few notes, not its rows, in memory.
//
// A range is read by the reader's own row loop from the noted row on
// (ReadRowsFrom), with the picture's format and the form of its rows.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/vek_reader.h"
#include "web/host/handed_files.h"

namespace vekshow {

class PictureIndex {
 public:
  // Reads the whole picture once. `bytes` must outlive the index.
  explicit PictureIndex(HandedBytes& bytes);

  const PictureOutcome& Outcome() const { return outcome_; }
  bool Accepted() const { return outcome_.verdict == PictureVerdict::kAccepted; }
  int Width() const;
  // The picture's rows: every row text but a final "eop".
  std::uint64_t Height() const { return height_; }

  // The grey levels 0 to 3 of rows [first, first + count), Width() bytes a
  // row; a row text of the wrong length is a black row, as the viewer
  // leaves it. False when the file no longer reads as it did.
  bool ReadRows(std::uint64_t first, std::uint64_t count, std::uint8_t* levels);

  // Where a row starts: its number and the offset of its first byte.
  struct RowStart {
    std::uint64_t row;
    std::uint64_t offset;
  };
  const std::vector<RowStart>& Notes() const { return notes_; }

  // A note every this many rows, at most.
  static constexpr std::uint64_t kRowsPerNote = 256;

 private:
  friend class NotingSink;
  HandedBytes& bytes_;
  PictureOutcome outcome_;
  std::uint64_t height_ = 0;
  std::vector<RowStart> notes_;
};

}  // namespace vekshow
