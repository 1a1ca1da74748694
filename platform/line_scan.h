// Looking at the bytes of a file block in bulk: the CR that ends a line,
// and marks of every CR and LF of a block together with its first Ctrl-Z.
// Each has a portable way and ways with the processor's vector
// instructions (SSE2, AVX2), chosen while running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bounded_text.h"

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

// The index of the first byte marked in `marks` at or behind `from` and in
// front of `to`, or `to`.
std::size_t FindMarked(const std::uint64_t* marks, std::size_t from, std::size_t to);

// The first `byte` in [from, from + count), or from + count.
const unsigned char* FindFirst(const unsigned char* from, std::size_t count, unsigned char byte);

// Marks the CRs and LFs of data[0, fill) in crs and lfs, one word for each
// 64 bytes (fill / 64 rounded up), bits behind fill clear, and gives the
// index of the first Ctrl-Z, or fill. `data` starts on a 64-byte boundary
// and may be read up to fill rounded up to 64.
using BlockMarker = std::size_t (*)(const unsigned char* data, std::size_t fill, std::uint64_t* crs,
                                    std::uint64_t* lfs);
BlockMarker ChooseBlockMarker(ByteScan scan);

inline constexpr std::size_t MarkWords(std::size_t bytes) { return (bytes + 63) / 64; }

}  // namespace vekshow
