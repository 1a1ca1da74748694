// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// A picture held in memory as the one file of a file system: every name
// opens it. For front ends that are handed a picture's bytes rather than a
// file's name; the bytes must outlive the file system and stay unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"

namespace vekshow {

class PictureInMemory final : public FileSystem {
 public:
  PictureInMemory(const void* bytes, std::size_t size)
      : bytes_(static_cast<const unsigned char*>(bytes)), size_(size) {}

  // A reading opens the picture at most three times at once (the existence
  // test, the text file, the byte file); a fourth fails with 4, "too many
  // open files", as a file system out of handles does.
  IoError Open(const BoundedText& name, int& handle) override;
  IoError Close(int handle) override;
  // The same bytes, unchanged, at every opening.
  bool Stamp(int handle, FileStamp& stamp) override;
  IoError Size(int handle, std::uint64_t& size) override;
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override;
  IoError Seek(int handle, std::uint64_t offset) override;

 private:
  static constexpr int kHandles = 3;
  bool Valid(int handle) const { return handle >= 0 && handle < kHandles && open_[handle]; }

  const unsigned char* bytes_;
  std::size_t size_;
  bool open_[kHandles] = {};
  std::uint64_t offset_[kHandles] = {};
};

}  // namespace vekshow
