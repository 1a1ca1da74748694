/*
 * Serves reads of any size from one buffer, which the derived source's Fetch refills from a file
 * or from memory. Read, Get and Peek all consume the stretch between at_ and end_, and whatever is
 * fetched is added to taken_, so the bytes handed out are taken_ less what still waits in the
 * buffer. A Fetch of 0 means the end or, with error_ set, a failure.
 */
#include "vekconv/linux/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vekconv/core/system_error.h"

namespace vekconv {

std::size_t ByteSource::Read(std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (at_ == end_) {
      // Large reads go straight to the destination.
      if (size - done >= kBufferSize) {
        // The buffer is empty here, so bypassing it keeps the bytes in order.
        std::size_t got = Fetch(data + done, size - done);
        if (got == 0) break;
        taken_ += got;
        done += got;
        continue;
      }
      if (!Refill()) break;
    }
    std::size_t n = static_cast<std::size_t>(end_ - at_);
    if (n > size - done) n = size - done;
    std::memcpy(data + done, at_, n);
    at_ += n;
    done += n;
  }
  return done;
}

std::size_t ByteSource::Peek(const std::uint8_t** data, std::size_t size) {
  if (static_cast<std::size_t>(end_ - at_) < size) {
    std::size_t kept = static_cast<std::size_t>(end_ - at_);
    // The unread bytes move to the front to make room behind them: with 3 left and 8 wanted, up to
    // 65533 more are fetched after those 3. The ranges may overlap, hence memmove.
    std::memmove(buffer_, at_, kept);
    at_ = buffer_;
    end_ = buffer_ + kept;
    // One fetch may bring less than asked, as from a pipe, so it repeats until enough is there.
    while (kept < size && error_ == 0) {
      std::size_t got = Fetch(buffer_ + kept, kBufferSize - kept);
      if (got == 0) break;
      taken_ += got;
      kept += got;
      end_ = buffer_ + kept;
    }
  }
  *data = at_;
  std::size_t available = static_cast<std::size_t>(end_ - at_);
  return available < size ? available : size;
}

bool ByteSource::Refill() {
  if (error_ != 0) return false;
  std::size_t got = Fetch(buffer_, kBufferSize);
  at_ = buffer_;
  end_ = buffer_ + got;
  taken_ += got;
  return got > 0;
}

FileSource::~FileSource() {
  if (fd_ >= 0) close(fd_);
}

bool FileSource::Open(const std::string& path, std::string* reason) {
  // Without O_NONBLOCK a FIFO with no writer would hold the open forever.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    *reason = SystemFailure("open", errno);
    return false;
  }
  struct stat st {};
  // On this and later failures fd_ stays open until the destructor closes it.
  if (fstat(fd_, &st) != 0) {
    *reason = SystemFailure("open", errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *reason = "is a directory";
    return false;
  }
  if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  // Non-blocking mode was wanted for the open alone; reads must wait for a slow writer instead of
  // failing with EAGAIN.
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

std::size_t FileSource::Fetch(std::uint8_t* data, std::size_t size) {
  for (;;) {
    ssize_t got = read(fd_, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal interrupted the read before any byte came, so it is no error.
    if (errno == EINTR) continue;
    error_ = errno;
    return 0;
  }
}

std::size_t MemorySource::Fetch(std::uint8_t* data, std::size_t size) {
  std::size_t n = size < left_ ? size : left_;
  std::memcpy(data, data_, n);
  data_ += n;
  left_ -= n;
  return n;
}

}  // namespace vekconv
