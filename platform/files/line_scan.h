// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Looking at the bytes of a file block in bulk: the CR that ends a line,
// and the notes of where a block's CRs, LFs and first Ctrl-Z stand.
// Each has a portable way and ways with the processor's vector
// instructions (SSE2, AVX2), chosen while running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// How the bytes are looked at: the fastest way the processor has, or a
// chosen one (for tests and measurements); one the processor lacks falls
// back to the next slower.
enum class ByteScan : std::uint8_t { kFastest, kPortable, kSse2, kAvx2 };

// Appends as much of [from, from + count) to `line` as fits.
void StoreSpan(BoundedText& line, const unsigned char* from, std::size_t count);

// Scans `span` bytes for the CR that ends the line, appending what fits of
// the bytes in front of it; gives the CR's index, or span if there is none.
std::size_t ScanLine(BoundedText& line, const unsigned char* start, std::size_t span);

// The first `byte` in [from, from + count), or from + count.
const unsigned char* FindFirst(const unsigned char* from, std::size_t count, unsigned char byte);

// Notes where the CRs, LFs and the first Ctrl-Z of data[0, got) stand, in
// one pass, as a block of that kind of file needs them. `data` starts on a
// 64-byte boundary and may be read up to got rounded up to 64.
using BlockNoter = void (*)(const unsigned char* data, std::size_t got, BlockNotes& notes);
BlockNoter ChooseBlockNoter(ByteScan scan, FileKind kind);

}  // namespace vekshow
