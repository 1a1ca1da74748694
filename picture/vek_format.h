// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// The VEK picture file: a sequence of text lines, any leading lines, the
// marker line "//vkpic", the header line "SOP" and the format number 1 to
// 5, one row text of 16 characters per format step on each line, and an
// optional terminator line "eop". Format 5 may also carry its rows back to
// back without line breaks, read in chunks of 80 bytes.
//
// Every two characters of a row text give seven picture points: bits 0-6
// of the first and of the second character form one 14-bit value, and
// point k (0 to 6, left to right) has the grey level (value >> 2k) & 3.
// Bit 7 plays no part. Level 0 is black, 1 dark grey, 2 light grey, 3 white.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/bounded_text.h"

namespace vekshow {

inline constexpr const char* kMarkerLine = "//vkpic";
// The header line starts with this word, in any mix of case.
inline constexpr const char* kHeaderWord = "SOP";
inline constexpr const char* kTerminatorLine = "eop";

inline constexpr int kMinFormat = 1;
inline constexpr int kMaxFormat = 5;
inline constexpr int kCharsPerFormatStep = 16;
inline constexpr int kPointsPerFormatStep = 56;
inline constexpr int kPairPoints = 7;

// A probe line longer than a format-5 row means the rows are unbroken; they
// are then read in chunks of at most this many bytes.
inline constexpr int kUnbrokenProbeLength = 80;
inline constexpr int kChunkBytes = 80;

inline constexpr bool IsValidFormat(std::int16_t format) { return format >= kMinFormat && format <= kMaxFormat; }
// The length of a row text that is drawn, in characters, and its width in
// points.
inline constexpr int RowLength(std::int16_t format) { return kCharsPerFormatStep * format; }
inline constexpr int RowWidth(std::int16_t format) { return kPointsPerFormatStep * format; }

inline constexpr int kMaxRowWidth = RowWidth(kMaxFormat);

inline bool IsTerminator(const BoundedText& row) { return TextEquals(row, kTerminatorLine); }

// The grey levels 0 to 3 of a pair's seven points, left to right.
void DecodePair(unsigned char first, unsigned char second, std::uint8_t levels[kPairPoints]);

// The two characters of a pair's seven levels (0 to 3, left to right):
// their bits 0 to 6, bit 7 clear. A writer may set bit 7 as it likes.
void EncodePair(const std::uint8_t levels[kPairPoints], unsigned char& first, unsigned char& second);

// The RowWidth(format) levels of a row text, left to right. Only a text of
// the format's row length has points; any other is a row left black (every
// level 0), as the viewer leaves it. True for a text of the row length.
bool DecodeRow(const BoundedText& text, std::int16_t format, std::uint8_t* levels);

// The levels as 8-bit greys, evenly spaced from black to white.
inline constexpr std::uint8_t kGreyOfLevel[4] = {0, 85, 170, 255};
// The row's points as DecodeRow gives them, each as its grey.
bool DecodeRowGreys(const BoundedText& text, std::int16_t format, std::uint8_t* greys);
void GreysOfLevels(const std::uint8_t* levels, std::size_t count, std::uint8_t* greys);

}  // namespace vekshow
