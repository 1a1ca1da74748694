// The process's standard output. Only the fatal I/O error report goes
// here; every other text of the viewer goes to the console.
#pragma once

#include <cstddef>

namespace vekshow {

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  virtual void WriteBytes(const void* bytes, std::size_t count) = 0;
};

}  // namespace vekshow
