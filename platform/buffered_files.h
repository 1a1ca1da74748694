// The file services over the host's file system: one text file and one byte
// file open at a time, each read through a buffer of its own, so a line or a
// byte costs no system call of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bounded_text.h"
#include "platform/files.h"

namespace vekshow {

// An operation on a file that is not open.
inline constexpr IoError kIoFileNotOpen = 103;

class BufferedFileService final : public FileService {
 public:
  static constexpr std::size_t kBufferSize = 128 * 1024;

  explicit BufferedFileService(FileSystem& files) : files_(files) {}

  // Nothing is closed on destruction: the process end leaves that to the host.
  ~BufferedFileService() override = default;
  BufferedFileService(const BufferedFileService&) = delete;
  BufferedFileService& operator=(const BufferedFileService&) = delete;

  // Opening a file of a kind that is already open closes that one first; if
  // the close fails, its error is returned and nothing is opened. A close
  // that fails leaves the file closed all the same. Every operation on a
  // file that is not open fails with kIoFileNotOpen (a TextOffset there is
  // 0, buffered bytes there are none).
  IoError OpenText(const BoundedText& name) override;
  IoError ReadLine(BoundedText& line) override;
  IoError TextAtEnd(bool& atEnd) override;
  std::uint64_t TextOffset() override;
  IoError CloseText() override;

  // The size is taken at the opening. When the file turns out shorter than
  // that (cut short while open), its data ends where the reads stop giving
  // bytes: a read there fails with 100 and the file is at its end.
  IoError OpenBytes(const BoundedText& name) override;
  IoError ReadByte(std::uint8_t& byte) override;
  IoError BytesAtEnd(bool& atEnd) override;
  IoError BytePosition(std::uint64_t& position) override;
  IoError SeekBytes(std::uint64_t position) override;
  IoError CloseBytes() override;

  std::size_t BufferedBytes(const std::uint8_t*& bytes) override;
  void ConsumeBuffered(std::size_t count) override;

 private:
  IoError RefillText();
  IoError FillBytesAt(std::uint64_t position);
  bool InByteBuffer(std::uint64_t position) const;

  FileSystem& files_;

  // The text file: buffer[0, fill) holds the bytes from bufferOffset on,
  // consumed up to pos. limit is the first Ctrl-Z among them, or fill.
  // Nothing at or behind a Ctrl-Z is ever consumed, so pos <= limit.
  struct TextFile {
    bool open = false;
    int handle = -1;
    std::uint64_t bufferOffset = 0;
    std::size_t pos = 0;
    std::size_t limit = 0;
    std::size_t fill = 0;
    unsigned char buffer[kBufferSize];
  } text_;

  // The byte file: buffer[0, fill) holds the bytes from bufferOffset on, and
  // never any at or beyond the size. The byte just read is always among
  // them, so the step back by one byte behind a line stays in the buffer.
  struct ByteFile {
    bool open = false;
    int handle = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::uint64_t fileOffset = 0;  // where the next Read of the file system starts
    std::uint64_t bufferOffset = 0;
    std::size_t fill = 0;
    unsigned char buffer[kBufferSize];
  } bytes_;
};

}  // namespace vekshow
