// Where a converter's bytes go: a file, standard output, memory. The
// converters write only through this, and never close or flush it.
#pragma once

#include <cstddef>
#include <string>

namespace vekconv {

class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // All `size` bytes, or false; Failure() then tells why in one line
  // ("write error 28 (No space left on device)").
  virtual bool Write(const void* data, std::size_t size) = 0;
  virtual std::string Failure() const = 0;
};

// The bytes kept in memory.
class MemorySink final : public ByteSink {
 public:
  bool Write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string Failure() const override { return {}; }

  std::string bytes;
};

}  // namespace vekconv
