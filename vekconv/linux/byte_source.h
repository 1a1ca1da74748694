// Where a converter's input bytes come from: an open file, or memory (the
// fuzzer and the tests). Counts what it hands out, for the progress bar, and
// keeps the error number of a failed read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vekconv {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Up to `size` bytes into `data`; 0 at the end or on an error (then
  // Error() is non-zero).
  std::size_t Read(std::uint8_t* data, std::size_t size);
  // One byte, or -1 at the end or on an error.
  int Get() {
    if (at_ == end_ && !Refill()) return -1;
    return *at_++;
  }

  // Makes at least `size` bytes (fewer at the end) readable at `*data`
  // without taking them; `size` at most 4096. Returns how many there are.
  std::size_t Peek(const std::uint8_t** data, std::size_t size);

  std::uint64_t BytesTaken() const { return taken_ - static_cast<std::uint64_t>(end_ - at_); }
  int Error() const { return error_; }

 protected:
  // Fills `data` with the next bytes, returns how many; 0 at the end. On a
  // failure sets `error_` and returns 0.
  virtual std::size_t Fetch(std::uint8_t* data, std::size_t size) = 0;
  int error_ = 0;

 private:
  bool Refill();

  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
  std::uint8_t buffer_[kBufferSize];
  const std::uint8_t* at_ = buffer_;
  const std::uint8_t* end_ = buffer_;
  std::uint64_t taken_ = 0;
};

// A file opened by path; Open() refuses directories.
class FileSource : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // False with `reason` set ("open error 2 (No such file or directory)").
  bool Open(const std::string& path, std::string* reason);
  // Size of a regular file, 0 for anything else.
  std::uint64_t Size() const { return size_; }

 protected:
  std::size_t Fetch(std::uint8_t* data, std::size_t size) override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), left_(size) {}

 protected:
  std::size_t Fetch(std::uint8_t* data, std::size_t size) override;

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

}  // namespace vekconv
