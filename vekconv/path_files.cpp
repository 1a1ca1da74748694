/*
 * Serves one path through the file system interface, whatever name Open is given. The handle is
 * the descriptor itself, so each open has its own position in the kernel and Close must be called
 * to release it. Read and Seek use that position, while ReadAt leaves it alone. System failures
 * come back as IoError codes through LastError.
 */
#include "vekconv/path_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace vekconv {

using vekshow::IoError;
using vekshow::kIoOk;

namespace {

// An errno that IoError cannot hold becomes EIO instead of being cut to another code.
IoError LastError() {
  int error = errno;
  return error > 0 && error <= std::numeric_limits<IoError>::max() ? static_cast<IoError>(error) : EIO;
}

}  // namespace

IoError PathFileSystem::Open(const vekshow::BoundedText&, int& handle) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here; O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastError();
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // Taken before close, which may overwrite errno.
    IoError error = LastError();
    close(fd);
    return error;
  }
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    return EISDIR;
  }
  // From here reads wait for data as usual.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return kIoOk;
}

IoError PathFileSystem::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = read(handle, buffer, count);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kIoOk;
    }
    if (errno != EINTR) return LastError();
  }
}

IoError PathFileSystem::Size(int handle, std::uint64_t& size) {
  struct stat status;
  if (fstat(handle, &status) != 0) return LastError();
  // A pipe or device has no meaningful st_size and reports 0.
  size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  return kIoOk;
}

IoError PathFileSystem::Seek(int handle, std::uint64_t offset) {
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return LastError();
  return kIoOk;
}

IoError PathFileSystem::Close(int handle) { return close(handle) == 0 ? kIoOk : LastError(); }

bool PathFileSystem::Stamp(int handle, vekshow::FileStamp& stamp) {
  struct stat status;
  if (fstat(handle, &status) != 0) return false;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
  stamp.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return true;
}

// pread needs a file that can seek; a pipe would fail with ESPIPE.
bool PathFileSystem::ReadsAtOffsets(int handle) {
  struct stat status;
  return fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
}

IoError PathFileSystem::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = pread(handle, buffer, count, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kIoOk;
    }
    if (errno != EINTR) return LastError();
  }
}

}  // namespace vekconv
