// The VEK picture file and its reader.
//
// A VEK file is a sequence of text lines: any leading lines, the marker
// line "//vkpic", the header line "SOP" and the format number 1 to 5, one
// row text of 16 characters per format step on each line, and an optional
// terminator line "eop". Format 5 may also carry its rows back to back
// without line breaks (see unbroken_reader.h).
#pragma once

#include <cstdint>

#include "app/viewer.h"
#include "picture/io_check.h"

namespace vekshow {

inline constexpr const char* kMarkerLine = "//vkpic";
inline constexpr const char* kTerminatorLine = "eop";
// A probe line longer than a format-5 row means the rows are unbroken.
inline constexpr int kUnbrokenProbeLength = 80;

void ReadTextLine(Viewer& viewer, IoSite site);
void FindMarkerLine(Viewer& viewer);
bool ParseFormatNumber(const BoundedText& text, std::int32_t& value);
void ReadPictureHeader(Viewer& viewer);
void ChooseRowSource(Viewer& viewer);
void ReadRows(Viewer& viewer);

// After a row text: x back to 0, y down by `rows`.
void AdvanceRowCursor(Viewer& viewer, std::uint64_t rows);

// The whole reader: header, row source, rows. Returns with the file closed,
// or ends the run on a bad file or a failed file operation.
void ReadPicture(Viewer& viewer);

}  // namespace vekshow
