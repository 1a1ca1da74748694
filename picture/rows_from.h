// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// A picture's rows read again from the middle of its file: while the whole
// picture is read, a sink notes where a row text starts (NextRowOffset);
// later the rows from there on are read by the reader's own row loop, with
// the picture's format and the form of its rows known, and nothing read of
// what stands before them. So a view of a few rows of a tall picture costs
// those rows, not the rows above them.
#pragma once

#include <atomic>
#include <cstdint>

#include "picture/reader_state.h"
#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// Where the row text the reader reads next starts: the text file's offset,
// or for unbroken rows the byte file's position. Asked in a sink's
// BeginRows (the first row) or TakeRow (the row behind the one taken).
std::uint64_t NextRowOffset(PictureReader& reader);

// What the rows are: the picture's format, and whether they are unbroken.
struct RowForm {
  std::int16_t format = 0;
  bool unbroken = false;
};

// Reads the rows of the picture `name` from the row text that starts at
// `offset` (as NextRowOffset noted it for a picture of `form`) to the
// terminator or the end of the file, exactly as the reading of the whole
// picture read them there; the sink takes them numbered from 0. The
// outcome counts those rows. Reads without workers: a range is short.
PictureOutcome ReadRowsFrom(FileSystem& fileSystem, const BoundedText& name, RowForm form, std::uint64_t offset,
                            RowSink& sink, const std::atomic<bool>* cancel = nullptr);

}  // namespace vekshow
