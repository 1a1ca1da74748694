// SPDX-License-Identifier: MIT
// What libvek's tests share: a handle that frees itself, pictures read
// whole through the C interface, and streams of the tests' own (seekable or
// not, in short reads, failing where told).
#pragma once

#include <vek.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vektest {

struct Handle {
  Handle() : p(vek_new()) {}
  ~Handle() { vek_free(p); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  vek_picture* p;
};

// A stream over a string: reads of at most `piece` bytes, a read at or past
// `failAt` failing with `error`, and seeks answered only when `seekable`.
struct TestStream {
  explicit TestStream(std::string bytes) : data(std::move(bytes)) {}

  std::string data;
  std::size_t piece = 1 << 16;
  std::size_t failAt = ~std::size_t{0};
  int error = EIO;
  bool seekable = true;
  std::size_t position = 0;
  int reads = 0;
  int seeks = 0;

  static ptrdiff_t Read(void* user, void* buffer, size_t size) {
    auto& s = *static_cast<TestStream*>(user);
    ++s.reads;
    if (s.position >= s.failAt) return -s.error;
    std::size_t n = std::min({size, s.piece, s.data.size() - std::min(s.position, s.data.size())});
    n = std::min(n, s.failAt - s.position);
    std::memcpy(buffer, s.data.data() + s.position, n);
    s.position += n;
    return static_cast<ptrdiff_t>(n);
  }
  static int64_t Seek(void* user, int64_t offset, int whence) {
    auto& s = *static_cast<TestStream*>(user);
    ++s.seeks;
    if (!s.seekable) return -ESPIPE;
    const int64_t base = whence == VEK_SEEK_SET   ? 0
                         : whence == VEK_SEEK_CUR ? static_cast<int64_t>(s.position)
                                                  : static_cast<int64_t>(s.data.size());
    if (base + offset < 0) return -EINVAL;
    s.position = static_cast<std::size_t>(base + offset);
    return static_cast<int64_t>(s.position);
  }

  int Open(vek_picture* p) { return vek_open_stream(p, Read, seekable ? Seek : nullptr, this); }
};

// A picture's rows, row after row, as vek_read_all gives them.
inline std::vector<std::uint8_t> AllRows(vek_picture* p, int kind = VEK_GREYS) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(vek_width(p) * vek_rows(p)));
  if (vek_read_all(p, pixels.data(), vek_width(p), kind) != VEK_OK) pixels.clear();
  return pixels;
}

// The rows of levels '0' to '3' (or "" for a black row) as greys.
inline std::vector<std::uint8_t> GreysOf(const std::vector<std::string>& rows, std::size_t width) {
  std::vector<std::uint8_t> greys;
  for (const std::string& row : rows) {
    for (std::size_t x = 0; x < width; ++x)
      greys.push_back(static_cast<std::uint8_t>(x < row.size() ? 85 * (row[x] - '0') : 0));
  }
  return greys;
}

}  // namespace vektest
