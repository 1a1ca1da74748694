// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// The reader of a VEK picture file (the format: vek_format.h). It opens the
// picture itself, finds the marker line, checks the header, chooses between
// rows on lines and unbroken rows, and hands every row text to a row sink.
// It reports how the reading went; what follows from that is its caller's
// to decide: the viewer ends the run, a converter goes on with the next
// picture.
//
// Every file operation is tested as soon as it returns, and the first that
// fails ends the reading at once: nothing more is read or handed over, and
// the file is left open (the process end closes it, as the viewer ends at
// once). The one exception is the byte-wise line skip of unbroken rows,
// which tests nothing: its failure is met by the next tested operation.
#pragma once

#include <cstdint>

#include "picture/reader_state.h"
#include "picture/vek_format.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// The whole reader: header, row source, rows. On kAccepted and kCancelled
// the file is closed.
PictureOutcome ReadPicture(PictureReader& reader);

// Its steps, each false once the outcome is decided.
bool ReadTextLine(PictureReader& reader, IoSite site);
bool FindMarkerLine(PictureReader& reader);
bool ParseFormatNumber(const BoundedText& text, std::int32_t& value);
bool ReadPictureHeader(PictureReader& reader);
bool ChooseRowSource(PictureReader& reader);
bool ReadRows(PictureReader& reader);

// The row loop a step at a time, for a caller that takes the rows as it
// needs them: the next row text to the sink and the end test behind it;
// `more` is false once the rows have ended (at the terminator or the end
// of the file). EndRows closes the file behind the last row.
bool ReadNextRow(PictureReader& reader, bool& more);
bool EndRows(PictureReader& reader);

}  // namespace vekshow
