// Unbroken rows: a format-5 picture whose rows follow one another with no
// line breaks between them. The picture is then read as a byte file, each
// row text a chunk of at most 80 bytes; a CR or LF ends a chunk early.
#pragma once

#include "app/viewer.h"
#include "picture/io_check.h"

namespace vekshow {

inline constexpr int kChunkBytes = 80;

void EnterUnbrokenMode(Viewer& viewer);
void SkipRawLine(Viewer& viewer);
void ReadRawChunk(Viewer& viewer);
bool TestBytesAtEnd(Viewer& viewer, IoSite site);

// The row loop below the screen, where a chunk only moves the cursor down
// and may end the picture: chunks are found in bulk where the bytes are
// at hand, and read one by one where they are not.
void SkipChunksBelowScreen(Viewer& viewer);

}  // namespace vekshow
