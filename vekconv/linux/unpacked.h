// Where the members of archives wait to be converted: one unnamed
// temporary file of the run (in $TMPDIR, else /tmp), gone when vekconv
// ends however it ends, each member a stretch of it. The workers read the
// stretches at their offsets, all at once; the page cache holds them while
// they are small, and memory does not grow with the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/files.h"
#include "vekconv/linux/byte_source.h"

namespace vekconv {

// A member's bytes in the store.
struct Stretch {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

class UnpackedStore {
 public:
  UnpackedStore() = default;
  ~UnpackedStore();
  UnpackedStore(const UnpackedStore&) = delete;
  UnpackedStore& operator=(const UnpackedStore&) = delete;

  // Makes the file on first use. False with `reason` set.
  bool Append(const void* data, std::size_t size, std::string* reason);
  // Gives up what was appended from `offset` on (a member refused).
  void Rewind(std::uint64_t offset);
  std::uint64_t End() const { return end_; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint64_t end_ = 0;
};

// Reads a stretch at `offset` of it, as pread does.
vekshow::IoError ReadStretch(int fd, const Stretch& stretch, std::uint64_t offset, void* buffer, std::size_t count,
                             std::size_t& got);

// A member's bytes as the picture's file system: every name opens them,
// up to three times at once, as a file does.
class StretchFiles final : public vekshow::FileSystem {
 public:
  StretchFiles(int fd, const Stretch& stretch) : fd_(fd), stretch_(stretch) {}

  vekshow::IoError Open(const vekshow::BoundedText& name, int& handle) override;
  vekshow::IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override;
  vekshow::IoError Size(int handle, std::uint64_t& size) override;
  vekshow::IoError Seek(int handle, std::uint64_t offset) override;
  vekshow::IoError Close(int handle) override;
  bool Stamp(int handle, vekshow::FileStamp& stamp) override;
  bool ReadsAtOffsets(int handle) override { return Valid(handle); }
  vekshow::IoError ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;

 private:
  static constexpr int kHandles = 3;
  bool Valid(int handle) const { return handle >= 0 && handle < kHandles && open_[handle]; }

  int fd_;
  Stretch stretch_;
  bool open_[kHandles] = {};
  std::uint64_t at_[kHandles] = {};
};

// A member's bytes as a converter's input.
class StretchSource final : public ByteSource {
 public:
  StretchSource(int fd, const Stretch& stretch) : fd_(fd), stretch_(stretch) {}

 protected:
  std::size_t Fetch(std::uint8_t* data, std::size_t size) override;

 private:
  int fd_;
  Stretch stretch_;
  std::uint64_t at_ = 0;
};

}  // namespace vekconv
