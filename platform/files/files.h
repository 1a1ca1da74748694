// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// The file services a reader uses: a text file read line by line and a byte
// file read one byte at a time, both read-only, and for readers that look at
// many bytes at once the block of the file that is at hand. Every operation
// gives an error number: 0 when it succeeded, otherwise the host's error
// code of the failed call (ENOENT is 2, EISDIR 21), or 100 for a byte read
// at the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/bounded_text.h"

namespace vekshow {

using IoError = std::uint16_t;

inline constexpr IoError kIoOk = 0;
inline constexpr IoError kIoReadPastEnd = 100;
// An operation on a file that is not open.
inline constexpr IoError kIoFileNotOpen = 103;
// ReadAt on a file system or file that does not offer it.
inline constexpr IoError kIoNoReadAt = 104;

// Ctrl-Z: the end of the data in a text file.
inline constexpr unsigned char kCtrlZ = 26;
inline constexpr unsigned char kCr = 13;
inline constexpr unsigned char kLf = 10;

enum class FileKind : std::uint8_t { kText, kBytes };

// Where the line breaks and the first Ctrl-Z of a block stand, noted in one
// pass over its bytes while they are at hand, so that a reader can count
// lines and find the short ones without looking at every byte again.
// Positions count from the block's first byte.
struct BlockNotes {
  static constexpr int kListed = 16;

  std::size_t ctrlZ = 0;  // the first Ctrl-Z, or the block's length
  // The CRs in front of ctrlZ: how many, the first and the last (both
  // ctrlZ when there is none).
  std::uint32_t crs = 0;
  std::size_t firstCr = 0;
  std::size_t lastCr = 0;
  // Of those, the CRs four or five bytes behind the CR before them: the
  // ends of the lines of three characters behind a CR or a CR LF (and of
  // some others). All are counted, the first kListed listed.
  std::uint32_t closeCrs = 0;
  std::uint32_t closeCr[kListed] = {};
  // Byte file: every CR and LF of the block, Ctrl-Z or not: all counted,
  // the first kListed listed. Text file: nothing listed, and the count only
  // tells whether a CR or an LF stands in front of ctrlZ (then not 0).
  std::uint32_t breaks = 0;
  std::uint32_t breakAt[kListed] = {};
};

// The block of an open file that holds the file's position, as it stands in
// memory, with its notes. The notes cover the whole block.
//
// The byte file may also hand over a stretch it knows to hold no line break
// at all without having its bytes at hand: then data is null, and notes say
// no CR or LF stands in it.
struct BufferedBlock {
  const std::uint8_t* data = nullptr;
  std::size_t at = 0;    // data[at] is the byte at the file's position
  std::size_t fill = 0;  // the bytes of the block; none at hand when at == fill
  // Text file: the block's first Ctrl-Z, or fill. Nothing at or behind it
  // is ever read. Byte file: fill, as Ctrl-Z is a byte like any.
  std::size_t end = 0;
  const BlockNotes* notes = nullptr;

  std::size_t Available() const { return end - at; }
};

class FileService {
 public:
  virtual ~FileService() = default;

  // The text file. A line ends at CR, which is consumed together with one LF
  // directly behind it; a lone LF is an ordinary character. Ctrl-Z ends the
  // data: a line stops in front of it and nothing behind it is read. At most
  // 255 characters of a line are stored; the rest of it is skipped. Reading
  // at the end gives an empty line and is no error.
  virtual IoError OpenText(const BoundedText& name) = 0;
  virtual IoError ReadLine(BoundedText& line) = 0;
  // True when no byte is left or the next byte is Ctrl-Z.
  virtual IoError TextAtEnd(bool& atEnd) = 0;
  // Offset from the start of the file of the first byte not yet consumed.
  virtual std::uint64_t TextOffset() = 0;
  virtual IoError CloseText() = 0;

  // The byte file, its position counted from 0. It is at its end when the
  // position is at or beyond the file's size. A read at the end fails with
  // 100 and leaves position and byte unchanged.
  virtual IoError OpenBytes(const BoundedText& name) = 0;
  virtual IoError ReadByte(std::uint8_t& byte) = 0;
  virtual IoError BytesAtEnd(bool& atEnd) = 0;
  virtual IoError BytePosition(std::uint64_t& position) = 0;
  virtual IoError SeekBytes(std::uint64_t position) = 0;
  virtual IoError CloseBytes() = 0;

  // The block that holds the file's position, if it is in memory; none is
  // always a valid answer, and nothing is read for it. Taking bytes of it
  // with Consume (at most Available()) acts exactly like reading them one by
  // one, but that nothing fails: a failure waits for the reads behind them.
  virtual BufferedBlock Buffered(FileKind kind) {
    (void)kind;
    return {};
  }
  virtual void Consume(FileKind kind, std::size_t count) {
    (void)kind;
    (void)count;
  }
};

// Which file an open file is and how it stood when asked: two stamps that
// are equal mean the same file, unchanged.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// What the file services need of the host's file system: whole files opened
// for reading, read in blocks.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the named file for reading. A directory is not a file: opening one
  // fails. On success `handle` names the open file.
  virtual IoError Open(const BoundedText& name, int& handle) = 0;
  // Reads up to `count` bytes at the current offset; `got` is 0 at the end.
  virtual IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) = 0;
  virtual IoError Size(int handle, std::uint64_t& size) = 0;
  virtual IoError Seek(int handle, std::uint64_t offset) = 0;
  virtual IoError Close(int handle) = 0;

  // The open file's stamp; false when the file system cannot tell (then
  // nothing read of one opening is taken for another).
  virtual bool Stamp(int handle, FileStamp& stamp) {
    (void)handle;
    (void)stamp;
    return false;
  }

  // Whether the open file can be read with ReadAt: a plain file, on a file
  // system that offers it. The file services then read ahead of the reader.
  virtual bool ReadsAtOffsets(int handle) {
    (void)handle;
    return false;
  }
  // Reads up to `count` bytes from `offset` on, leaving the offset that Read
  // goes on from alone; `got` is 0 at the end. May run on other threads at
  // the same time as any operation but the file's Close.
  virtual IoError ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
    (void)handle;
    (void)offset;
    (void)buffer;
    (void)count;
    got = 0;
    return kIoNoReadAt;
  }
};

}  // namespace vekshow
