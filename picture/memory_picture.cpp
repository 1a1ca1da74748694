// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/memory_picture.h"

#include <cstring>

namespace vekshow {

namespace {

constexpr IoError kTooManyOpenFiles = 4;

}  // namespace

IoError PictureInMemory::Open(const BoundedText& name, int& handle) {
  (void)name;
  for (int h = 0; h < kHandles; ++h) {
    if (open_[h]) continue;
    open_[h] = true;
    offset_[h] = 0;
    handle = h;
    return kIoOk;
  }
  return kTooManyOpenFiles;
}

IoError PictureInMemory::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (!Valid(handle)) return kIoFileNotOpen;
  std::uint64_t& at = offset_[handle];
  if (at >= size_) return kIoOk;
  const std::uint64_t left = size_ - at;
  got = left < count ? static_cast<std::size_t>(left) : count;
  std::memcpy(buffer, bytes_ + at, got);
  at += got;
  return kIoOk;
}

IoError PictureInMemory::Size(int handle, std::uint64_t& size) {
  if (!Valid(handle)) return kIoFileNotOpen;
  size = size_;
  return kIoOk;
}

IoError PictureInMemory::Seek(int handle, std::uint64_t offset) {
  if (!Valid(handle)) return kIoFileNotOpen;
  offset_[handle] = offset;
  return kIoOk;
}

IoError PictureInMemory::Close(int handle) {
  if (!Valid(handle)) return kIoFileNotOpen;
  open_[handle] = false;
  return kIoOk;
}

bool PictureInMemory::Stamp(int handle, FileStamp& stamp) {
  if (!Valid(handle)) return false;
  stamp = FileStamp{};
  stamp.size = size_;
  return true;
}

}  // namespace vekshow
