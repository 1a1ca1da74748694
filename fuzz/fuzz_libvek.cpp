// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to libvek's C interface as a picture file, from
// memory and from a stream (seekable or not, in short reads, under limits),
// and holds what it answers to its own promises: sniffing agrees with the
// opening, every way of reading gives the same picture, the rows one at a
// time are the rows all at once, the levels are the greys.
// The first byte picks the stream's way, its reads and the limits.
#include <vek.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Stream {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t piece;
  std::size_t at = 0;

  static ptrdiff_t Read(void* user, void* buffer, size_t count) {
    auto& s = *static_cast<Stream*>(user);
    const std::size_t n = std::min({count, s.piece, s.size - std::min(s.at, s.size)});
    std::memcpy(buffer, s.data + s.at, n);
    s.at += n;
    return static_cast<ptrdiff_t>(n);
  }
  static int64_t Seek(void* user, int64_t offset, int whence) {
    auto& s = *static_cast<Stream*>(user);
    const int64_t base = whence == VEK_SEEK_SET   ? 0
                         : whence == VEK_SEEK_CUR ? static_cast<int64_t>(s.at)
                                                  : static_cast<int64_t>(s.size);
    if (base + offset < 0) return -22;
    s.at = static_cast<std::size_t>(base + offset);
    return static_cast<int64_t>(s.at);
  }
};

void Require(bool promise) {
  if (!promise) __builtin_trap();
}

struct Reading {
  int status;
  int format;
  std::uint64_t rows;
  std::vector<std::uint8_t> greys;
};

Reading ReadAll(vek_picture* p, int status, bool oneAtATime) {
  Reading r{status, vek_format(p), vek_rows(p), {}};
  Require(*vek_message(p, VEK_TEXT_ENGLISH) != '\0');
  Require((*vek_message(p, VEK_TEXT_CP437) != '\0') == (status > 0));
  if (status != VEK_OK) return r;
  const std::size_t width = vek_width(p);
  Require(width == 56u * static_cast<unsigned>(r.format) && r.format >= 1 && r.format <= 5);
  r.greys.resize(width * static_cast<std::size_t>(r.rows));
  if (oneAtATime) {
    for (std::uint64_t y = 0; y < r.rows; ++y)
      Require(vek_read_row(p, r.greys.data() + y * width, VEK_GREYS) == VEK_OK);
    std::vector<std::uint8_t> past(width);
    Require(vek_read_row(p, past.data(), VEK_GREYS) == VEK_ERROR_STATE);
  } else {
    Require(vek_read_all(p, r.greys.data(), width, VEK_GREYS) == VEK_OK);
  }
  Require(vek_wrong_rows(p) >= 0 && static_cast<std::uint64_t>(vek_wrong_rows(p)) <= r.rows);
  std::vector<std::uint8_t> levels(r.greys.size());
  Require(vek_read_all(p, levels.data(), width, VEK_LEVELS) == VEK_OK);
  for (std::size_t i = 0; i < levels.size(); ++i) Require(levels[i] <= 3 && levels[i] * 85 == r.greys[i]);
  std::vector<std::uint8_t> leading(static_cast<std::size_t>(std::min<std::uint64_t>(vek_leading_size(p), 1 << 16)));
  Require(vek_leading_text(p, leading.data(), leading.size()) == VEK_OK);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const std::uint8_t* file = data + (size > 0 ? 1 : 0);
  const std::size_t length = size > 0 ? size - 1 : 0;

  // The name of the messages: the file's first bytes, up to a NUL.
  const std::string name(reinterpret_cast<const char*>(file), std::min<std::size_t>(length, 40));
  vek_picture* fromMemory = vek_new();
  vek_set_name(fromMemory, name.c_str());
  const Reading memory = ReadAll(fromMemory, vek_open_memory(fromMemory, file, length), (choice & 0x20) != 0);
  vek_free(fromMemory);

  // Sniffing the whole of a short file answers as the opening does.
  if (length <= VEK_SNIFF_BYTES) {
    const int sniffed = vek_sniff(file, length, 1);
    Require(sniffed != VEK_SNIFF_MORE);
    Require((sniffed == VEK_SNIFF_PICTURE) == (memory.status != VEK_NOT_VEK_FILE));
  }
  if (length > 0) Require(vek_sniff(file, length - 1, 0) != VEK_SNIFF_PICTURE || memory.status != VEK_NOT_VEK_FILE);

  Stream stream{file, length, 1 + static_cast<std::size_t>((choice >> 2) & 7) * 613};
  vek_picture* fromStream = vek_new();
  const bool limited = (choice & 0x40) != 0;
  if (limited) vek_set_limits(fromStream, 0, 56 * 100, 4096);
  const int status = vek_open_stream(fromStream, Stream::Read, (choice & 1) != 0 ? Stream::Seek : nullptr, &stream);
  const Reading streamed = ReadAll(fromStream, status, (choice & 0x80) != 0);
  vek_free(fromStream);
  if (status == VEK_ERROR_LIMIT) {
    Require(limited && (length > 4096 || memory.rows * 56 * static_cast<std::uint64_t>(memory.format) > 56 * 100));
  } else {
    Require(streamed.status == memory.status && streamed.format == memory.format && streamed.rows == memory.rows);
    Require(streamed.greys == memory.greys);
  }
  return 0;
}
