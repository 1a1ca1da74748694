/*
 * Passes bytes on to a C file and keeps the latest failed write's reason for Failure().
 */
#include "vekconv/linux/file_sink.h"

#include <cerrno>

#include "vekconv/core/system_error.h"

namespace vekconv {

bool FileSink::Write(const void* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, file_) == size) return true;
  failure_ = SystemFailure("write", errno != 0 ? errno : EIO);
  return false;
}

}  // namespace vekconv
