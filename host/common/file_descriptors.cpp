/*
 * Wraps the POSIX calls on descriptors: errors come back as IoError numbers, results through
 * reference parameters. A descriptor from OpenForReading is read in order or at offsets, and
 * CloseDescriptor ends it. Both read functions try again after EINTR, and offsets are checked
 * against off_t before they are cast.
 */
#include "host/common/file_descriptors.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace vekshow {

namespace {

void LookAtBreakKey(const BreakWatch& watch) {
  if (watch.key != nullptr && watch.key->IsPressed()) watch.onBreak();
}

bool FitsOffset(std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

IoError LastIoError() {
  int error = errno;
  // A number the cast would cut short, or an errno that was not set, becomes EIO.
  return error > 0 && error <= std::numeric_limits<IoError>::max() ? static_cast<IoError>(error) : EIO;
}

IoError OpenForReading(int dirFd, const char* name, int& handle) {
  int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastIoError();
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // Taken before close, which may overwrite errno.
    IoError error = LastIoError();
    close(fd);
    return error;
  }
  // Opening a directory with O_RDONLY succeeds, so it has to be refused here.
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

IoError ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& got, const BreakWatch& watch) {
  got = 0;
  for (;;) {
    LookAtBreakKey(watch);
    // May give fewer bytes than count, which is passed on as it is; 0 bytes with kIoOk is the end
    // of the file.
    ssize_t n = read(fd, buffer, count);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kIoOk;
    }
    if (errno != EINTR) return LastIoError();
  }
}

IoError ReadDescriptorAt(int fd, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got,
                         const BreakWatch& watch) {
  got = 0;
  if (!FitsOffset(offset)) return EINVAL;
  for (;;) {
    LookAtBreakKey(watch);
    // pread leaves the descriptor's own position alone, so reads at offsets do not disturb reads
    // in order.
    ssize_t n = pread(fd, buffer, count, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kIoOk;
    }
    if (errno != EINTR) return LastIoError();
  }
}

IoError DescriptorSize(int fd, std::uint64_t& size) {
  struct stat status;
  if (fstat(fd, &status) != 0) return LastIoError();
  size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return kIoOk;
}

IoError SeekDescriptor(int fd, std::uint64_t offset) {
  if (!FitsOffset(offset)) return EINVAL;
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return LastIoError();
  return kIoOk;
}

IoError CloseDescriptor(int fd) {
  // Linux has closed the descriptor even when close reports EINTR.
  if (close(fd) != 0 && errno != EINTR) return LastIoError();
  return kIoOk;
}

bool StampDescriptor(int fd, FileStamp& stamp) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  // Nanoseconds since the epoch in one number: 2 s and 5 ns give 2000000005.
  stamp.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return true;
}

bool IsPlainFile(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

int CoresToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts, not the machine's cores: a process pinned to 2 of 8 gets 2. A failed
  // call gives 1, so the result is at least 1.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace vekshow
