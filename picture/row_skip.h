// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Rows in bulk: where the rows of a picture only count and may end it
// (below the screen, or when only their number is wanted), they are found
// in the blocks of the file that are at hand, by the notes of where their
// CRs and LFs stand, without reading them one by one. The result is always what reading
// them one by one would have given, failures included.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// What SkipLines did: how many lines it read, why it stopped, and which
// operation failed if one did.
struct LineSkip {
  std::uint64_t lines = 0;
  bool terminator = false;  // the last line read was "eop"
  bool atEnd = false;       // the end test after the last line was true
  IoError error = kIoOk;
  bool endTestFailed = false;  // the error came from an end test, not a line read
  bool cancelled = false;
};

// Reads lines of the text file of which only their number and their end
// matter: line after line, exactly as ReadLine followed by TextAtEnd, until
// a line is "eop", the end test after a line is true, an operation fails or
// `cancel` is set. `lastLine` is left with the last line read. Lines that
// lie wholly in a block at hand are taken in bulk; a line that runs into
// the next block goes through ReadLine and TextAtEnd, so it meets a failing
// read where they would.
LineSkip SkipLines(FileService& files, BoundedText& lastLine, const std::atomic<bool>* cancel = nullptr);

// The same, one line at a time through ReadLine and TextAtEnd alone.
LineSkip SkipLinesOneByOne(FileService& files, BoundedText& lastLine);

// Unbroken rows: the chunks found in a block of the byte file.
struct ChunkRun {
  std::size_t bytes = 0;  // taken from the block's position on
  std::uint64_t chunks = 0;
  bool terminator = false;  // the last chunk taken was "eop"
};

// Splits the bytes at hand into chunks as ReadRawChunk would. Only chunks
// with at least one byte behind them are taken, so the end test after each
// of them is false. A whole chunk of 80 bytes is never "eop"; only a chunk
// ended early by a line break can be.
ChunkRun SplitIntoChunks(const BufferedBlock& block);

}  // namespace vekshow
