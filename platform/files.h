// The file services the picture reader uses: a text file read line by line
// and a byte file read one byte at a time, both read-only. Every operation
// gives an error number: 0 when it succeeded, otherwise the host's error
// code of the failed call (ENOENT is 2, EISDIR 21), or 100 for a byte read
// at the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bounded_text.h"

namespace vekshow {

using IoError = std::uint16_t;

inline constexpr IoError kIoOk = 0;
inline constexpr IoError kIoReadPastEnd = 100;
// ReadAt on a file system or file that does not offer it.
inline constexpr IoError kIoNoReadAt = 104;

// Ctrl-Z: the end of the data in a text file.
inline constexpr unsigned char kCtrlZ = 26;

// What SkipLines did: how many lines it read, why it stopped, and which
// operation failed if one did.
struct LineSkip {
  std::uint64_t lines = 0;
  bool terminator = false;  // the last line read was "eop"
  bool atEnd = false;       // the end test after the last line was true
  IoError error = kIoOk;
  bool endTestFailed = false;  // the error came from an end test, not a line read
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

  // Reads lines of which only their number and their end matter: line after
  // line, exactly as ReadLine followed by TextAtEnd, until a line is "eop",
  // the end test after a line is true, or an operation fails. `lastLine`
  // may be left with any line read.
  virtual LineSkip SkipLines(BoundedText& lastLine);

  // One line of SkipLines the plain way: reads it and its end test into
  // `skip`. True when the skip is over there.
  bool SkipOneLine(BoundedText& lastLine, LineSkip& skip);

  // The byte file, its position counted from 0. It is at its end when the
  // position is at or beyond the file's size. A read at the end fails with
  // 100 and leaves position and byte unchanged.
  virtual IoError OpenBytes(const BoundedText& name) = 0;
  virtual IoError ReadByte(std::uint8_t& byte) = 0;
  virtual IoError BytesAtEnd(bool& atEnd) = 0;
  virtual IoError BytePosition(std::uint64_t& position) = 0;
  virtual IoError SeekBytes(std::uint64_t position) = 0;
  virtual IoError CloseBytes() = 0;

  // The bytes from the current position on that are already in memory, for
  // readers that scan them in bulk; taking them with ConsumeBuffered acts
  // exactly like reading them one by one. May give none at any time.
  virtual std::size_t BufferedBytes(const std::uint8_t*& bytes) {
    bytes = nullptr;
    return 0;
  }
  virtual void ConsumeBuffered(std::size_t count) { (void)count; }
  // How many of the bytes BufferedBytes gives, from the first on, are
  // already known to hold no CR and no LF; 0 where nothing is known.
  virtual std::size_t BufferedBytesWithoutLineBreak() { return 0; }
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
