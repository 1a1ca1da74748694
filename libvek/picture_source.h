// SPDX-License-Identifier: MIT
// Where libvek's pictures come from, as the picture core's file system:
// the caller's bytes in memory, a stream read through the caller's
// callbacks, or a stream that cannot seek, kept whole in memory. Whatever
// name the reader opens, it opens the one picture, as often as it likes,
// each opening with a position of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "libvek/vek.h"
#include "platform/files/files.h"

namespace vek {

using vekshow::IoError;

class PictureSource : public vekshow::FileSystem {
 public:
  IoError Open(const vekshow::BoundedText& name, int& handle) override;
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override;
  IoError Size(int handle, std::uint64_t& size) override;
  IoError Seek(int handle, std::uint64_t offset) override;
  IoError Close(int handle) override;

  // The picture's bytes from `offset` on, as many as there are up to
  // `count`; `got` is 0 at the end.
  virtual IoError Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) = 0;
  virtual std::uint64_t Length() const = 0;

 private:
  // The reader keeps at most a text and a byte file open at a time; the
  // leading text is read beside them.
  static constexpr int kOpenings = 4;
  struct Opening {
    bool open = false;
    std::uint64_t offset = 0;
  };
  Opening openings_[kOpenings];
};

// Bytes in memory, in pieces of `pieceSize` bytes each but the last; a
// read at `failAt` (when a kept stream failed there) fails with `error`.
class MemorySource : public PictureSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : pieces_{data}, pieceSize_(size), length_(size) {}

  IoError Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;
  std::uint64_t Length() const override { return length_; }

 protected:
  MemorySource() = default;
  std::vector<const std::uint8_t*> pieces_;
  std::size_t pieceSize_ = 0;
  std::uint64_t length_ = 0;
  IoError error_ = vekshow::kIoOk;
};

// A stream that cannot seek, read to its end (or to its first failure, met
// again by the reader where it reads that far) and kept.
class KeptStream final : public MemorySource {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  // VEK_OK, VEK_ERROR_LIMIT when the stream holds more than `maxBytes` (0:
  // no limit), or VEK_ERROR_MEMORY.
  int Keep(vek_read_fn read, void* user, std::uint64_t maxBytes);

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> kept_;
};

// A stream that seeks: read where the reader reads, from the position it
// stood at when opened.
class SeekingStream final : public PictureSource {
 public:
  SeekingStream(vek_read_fn read, vek_seek_fn seek, void* user) : read_(read), seek_(seek), user_(user) {}

  // Learns where the picture starts and how long it is; false when the
  // stream cannot seek after all (then it was not moved).
  bool Measure();

  IoError Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;
  std::uint64_t Length() const override { return length_; }

 private:
  vek_read_fn read_;
  vek_seek_fn seek_;
  void* user_;
  std::uint64_t start_ = 0;
  std::uint64_t length_ = 0;
  // Where the stream stands, counted from start_.
  std::uint64_t position_ = 0;
};

// A picture handed over a piece at a time: the bytes at hand from where
// the reading stands on (its window), shown to the reader as the whole
// file. Until the last piece has come the file's end is unknown, so the
// reader must ask for a byte to find it; a step that asks for one not yet
// here is noted (`wanted`), and its outcome does not count.
class FedBytes final : public PictureSource {
 public:
  IoError Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;
  std::uint64_t Length() const override;

  void Append(const std::uint8_t* data, std::size_t size);
  // Lets go of the window's bytes in front of `offset`: it starts there.
  void LetGo(std::uint64_t offset);
  void Release();
  std::size_t Kept() const { return bytes_.size() - front_; }

  bool ended = false;
  bool wanted = false;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t front_ = 0;
};

// A negative errno value from a callback as the reader's error number.
IoError ErrorOfCallback(std::int64_t result);

}  // namespace vek
