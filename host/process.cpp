/*
 * Ends the process through two optional hooks, one on either side of restoring the terminal, and
 * writes standard output unbuffered.
 */
#include "host/process.h"

#include <unistd.h>

#include <cerrno>

#include "host/terminal.h"

namespace vekshow {

void HostProcessEnd::EndProcess(std::uint8_t exitCode) {
  if (settle_ != nullptr) settle_(exitCode);
  RestoreHostTerminal();
  if (last_ != nullptr) last_(exitCode);
  // Skips static destructors and atexit handlers, so the hooks' objects are never torn down.
  _exit(exitCode);
}

void HostStandardOutput::WriteBytes(const void* bytes, std::size_t count) {
  const char* rest = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t written = write(STDOUT_FILENO, rest, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    // A pipe may take 300 of 1000 bytes; the loop then offers the other 700.
    rest += written;
    count -= static_cast<std::size_t>(written);
  }
}

}  // namespace vekshow
