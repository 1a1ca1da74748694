// The file system of one picture at a Linux path, as it stands: whatever
// name the reader opens, it is that path. The reader opens the picture more
// than once (as text, again, and as bytes), each time anew, so a file that
// changes while it is read is seen as the viewer would see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/files.h"

namespace vekconv {

class PathFileSystem final : public vekshow::FileSystem {
 public:
  explicit PathFileSystem(std::string path) : path_(std::move(path)) {}

  // A directory fails with EISDIR; FIFOs and devices open without waiting.
  vekshow::IoError Open(const vekshow::BoundedText& name, int& handle) override;
  vekshow::IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override;
  vekshow::IoError Size(int handle, std::uint64_t& size) override;
  vekshow::IoError Seek(int handle, std::uint64_t offset) override;
  vekshow::IoError Close(int handle) override;
  bool Stamp(int handle, vekshow::FileStamp& stamp) override;
  bool ReadsAtOffsets(int handle) override;
  vekshow::IoError ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;

 private:
  std::string path_;
};

}  // namespace vekconv
