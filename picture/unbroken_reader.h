// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Unbroken rows: a format-5 picture whose rows follow one another with no
// line breaks between them. The picture is then read as a byte file, each
// row text a chunk of at most 80 bytes; a CR or LF ends a chunk early.
#pragma once

#include "picture/reader_state.h"

namespace vekshow {

bool EnterUnbrokenMode(PictureReader& reader);
void SkipRawLine(PictureReader& reader);
bool ReadRawChunk(PictureReader& reader);
bool TestBytesAtEnd(PictureReader& reader, IoSite site, bool& atEnd);

// The row loop for the rows the sink hides, where a chunk only counts and
// may end the picture: chunks are found in bulk where the bytes are at
// hand, and read one by one where they are not.
bool PassOverRowChunks(PictureReader& reader);

}  // namespace vekshow
