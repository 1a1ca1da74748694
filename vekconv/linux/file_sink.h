// A byte sink over an open C file: an output file, or standard output.
#pragma once

#include <cstdio>
#include <string>

#include "vekconv/core/byte_sink.h"

namespace vekconv {

class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}

  bool Write(const void* data, std::size_t size) override;
  std::string Failure() const override { return failure_; }

 private:
  std::FILE* file_;
  std::string failure_;
};

}  // namespace vekconv
