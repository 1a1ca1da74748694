/*
 * Appends unpacked bytes to one temporary file and reads them back as separate stretches. Append
 * writes at end_ and moves it on, while Rewind moves it back so that the next bytes replace those
 * given up. StretchFiles and StretchSource both read through ReadStretch, which takes its offset
 * from the caller, so readers share the descriptor without sharing a file position. They borrow
 * that descriptor, and the store must outlive them because its destructor closes it.
 */
#include "vekconv/linux/unpacked.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vekconv/core/system_error.h"

namespace vekconv {

using vekshow::IoError;

namespace {

// A relative or empty TMPDIR is passed over for /tmp.
std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

// An unnamed file, or where the file system has none, one whose name goes
// at once.
int MakeUnnamedFile(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors mean that O_TMPFILE is not supported here; a kernel that does not know the flag
  // sees a directory opened for writing and says EISDIR. Other failures, such as a full disk, go
  // back with errno intact.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/.vekconv-unpacked-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

UnpackedStore::~UnpackedStore() {
  if (fd_ >= 0) close(fd_);
}

bool UnpackedStore::Append(const void* data, std::size_t size, std::string* reason) {
  if (fd_ < 0) {
    const std::string dir = TemporaryDirectory();
    fd_ = MakeUnnamedFile(dir);
    if (fd_ < 0) {
      *reason = "unpacking into " + dir + ": " + SystemFailure("create", errno);
      return false;
    }
  }
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // A write may be partial, so end_ advances by what was really put. A failure midway leaves the
    // earlier bytes counted, and Rewind to the old end drops them.
    ssize_t put = pwrite(fd_, bytes, size, static_cast<off_t>(end_));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *reason = "unpacking: " + SystemFailure("write", put < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
    end_ += static_cast<std::uint64_t>(put);
  }
  return true;
}

// With end_ at 500, Rewind(300) makes the next Append write at 300; Rewind(500) or more changes
// nothing.
void UnpackedStore::Rewind(std::uint64_t offset) {
  if (offset >= end_) return;
  end_ = offset;
  // The disk's room back; if the file system cannot, the bytes are written over.
  if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(end_)) != 0) return;
}

IoError ReadStretch(int fd, const Stretch& stretch, std::uint64_t offset, void* buffer, std::size_t count,
                    std::size_t& got) {
  got = 0;
  if (offset >= stretch.size) return vekshow::kIoOk;
  // Keeps a read out of the next member: at offset 90 of a 100-byte stretch, a count of 64 becomes
  // 10. The check above keeps the subtraction from wrapping.
  if (count > stretch.size - offset) count = static_cast<std::size_t>(stretch.size - offset);
  for (;;) {
    ssize_t n = pread(fd, buffer, count, static_cast<off_t>(stretch.offset + offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return vekshow::kIoOk;
    }
    if (errno != EINTR) return static_cast<IoError>(errno);
  }
}

IoError StretchFiles::Open(const vekshow::BoundedText&, int& handle) {
  for (int h = 0; h < kHandles; ++h) {
    if (open_[h]) continue;
    open_[h] = true;
    at_[h] = 0;
    handle = h;
    return vekshow::kIoOk;
  }
  return EMFILE;
}

IoError StretchFiles::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  if (!Valid(handle)) return EBADF;
  IoError error = ReadStretch(fd_, stretch_, at_[handle], buffer, count, got);
  // A failed read leaves got at 0, so the position stays.
  at_[handle] += got;
  return error;
}

IoError StretchFiles::Size(int handle, std::uint64_t& size) {
  if (!Valid(handle)) return EBADF;
  size = stretch_.size;
  return vekshow::kIoOk;
}

IoError StretchFiles::Seek(int handle, std::uint64_t offset) {
  if (!Valid(handle)) return EBADF;
  at_[handle] = offset;
  return vekshow::kIoOk;
}

IoError StretchFiles::Close(int handle) {
  if (!Valid(handle)) return EBADF;
  open_[handle] = false;
  return vekshow::kIoOk;
}

bool StretchFiles::Stamp(int handle, vekshow::FileStamp& stamp) {
  if (!Valid(handle)) return false;
  // A stretch is written once, before any worker reads it.
  stamp.device = static_cast<std::uint64_t>(fd_);
  // Members share one descriptor, so the offset tells them apart.
  stamp.inode = stretch_.offset;
  stamp.size = stretch_.size;
  stamp.modified = 0;
  return true;
}

IoError StretchFiles::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  if (!Valid(handle)) return EBADF;
  return ReadStretch(fd_, stretch_, offset, buffer, count, got);
}

std::size_t StretchSource::Fetch(std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  IoError error = ReadStretch(fd_, stretch_, at_, data, size, got);
  // An error also returns 0 bytes, as the end does; error_ tells the two apart.
  if (error != vekshow::kIoOk) error_ = error;
  at_ += got;
  return got;
}

}  // namespace vekconv
