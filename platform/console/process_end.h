// The one way the viewer's process ends. Nothing else runs at exit: each
// exit path does its own work before it calls this.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace vekshow {

class ProcessEnd {
 public:
  virtual ~ProcessEnd() = default;

  // Ends the process with this exit code.
  [[noreturn]] void End(std::uint8_t exitCode) {
    EndProcess(exitCode);
    std::abort();  // not reached: EndProcess never returns
  }

  [[noreturn]] virtual void EndProcess(std::uint8_t exitCode) = 0;
};

}  // namespace vekshow
