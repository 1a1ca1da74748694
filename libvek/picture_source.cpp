// SPDX-License-Identifier: MIT
#include "libvek/picture_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace vek {

using vekshow::kIoOk;

namespace {

// The reader's error numbers are 16 bits; a callback that says nothing
// sensible failed all the same.
IoError ErrorNumber(std::int64_t number) {
  return number > 0 && number <= 0xFFFF ? static_cast<IoError>(number) : static_cast<IoError>(EIO);
}

}  // namespace

IoError ErrorOfCallback(std::int64_t result) { return ErrorNumber(-result); }

IoError PictureSource::Open(const vekshow::BoundedText& name, int& handle) {
  (void)name;
  for (int i = 0; i < kOpenings; ++i) {
    if (openings_[i].open) continue;
    openings_[i] = {true, 0};
    handle = i;
    return kIoOk;
  }
  return static_cast<IoError>(EMFILE);
}

IoError PictureSource::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  Opening& opening = openings_[handle];
  IoError error = Fetch(opening.offset, buffer, count, got);
  opening.offset += got;
  return error;
}

IoError PictureSource::Size(int handle, std::uint64_t& size) {
  (void)handle;
  size = Length();
  return kIoOk;
}

IoError PictureSource::Seek(int handle, std::uint64_t offset) {
  openings_[handle].offset = offset;
  return kIoOk;
}

IoError PictureSource::Close(int handle) {
  openings_[handle].open = false;
  return kIoOk;
}

IoError MemorySource::Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (got < count && offset < length_) {
    const std::size_t piece = static_cast<std::size_t>(offset / pieceSize_);
    const std::size_t at = static_cast<std::size_t>(offset % pieceSize_);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>({count - got, pieceSize_ - at, length_ - offset}));
    std::memcpy(out + got, pieces_[piece] + at, n);
    got += n;
    offset += n;
  }
  // The stream failed behind its last byte kept: a read that gets nothing
  // there fails as the stream's read did.
  if (got == 0 && count > 0 && error_ != kIoOk) return error_;
  return kIoOk;
}

int KeptStream::Keep(vek_read_fn read, void* user, std::uint64_t maxBytes) {
  // Under a small limit the pieces are small too, so that no more is taken
  // than the limit allows.
  pieceSize_ = maxBytes != 0 && maxBytes < kPiece ? static_cast<std::size_t>(maxBytes + 1) : kPiece;
  try {
    for (;;) {
      if (maxBytes != 0 && length_ > maxBytes) return VEK_ERROR_LIMIT;
      if (length_ % pieceSize_ == 0) {
        // The last piece the limit allows is only as long as it allows.
        std::size_t size = pieceSize_;
        if (maxBytes != 0) size = static_cast<std::size_t>(std::min<std::uint64_t>(size, maxBytes + 1 - length_));
        kept_.emplace_back(new std::uint8_t[size]);
        pieces_.push_back(kept_.back().get());
      }
      const std::size_t at = static_cast<std::size_t>(length_ % pieceSize_);
      std::size_t want = pieceSize_ - at;
      // One byte past the limit tells a stream over it from one just at it.
      if (maxBytes != 0) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, maxBytes + 1 - length_));
      const std::ptrdiff_t n = read(user, kept_.back().get() + at, want);
      if (n == 0) break;
      if (n < 0 || static_cast<std::size_t>(n) > want) {
        error_ = n < 0 ? ErrorOfCallback(n) : static_cast<IoError>(EIO);
        break;
      }
      length_ += static_cast<std::uint64_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return VEK_ERROR_MEMORY;
  }
  return VEK_OK;
}

bool SeekingStream::Measure() {
  const std::int64_t start = seek_(user_, 0, VEK_SEEK_CUR);
  if (start < 0) return false;
  const std::int64_t end = seek_(user_, 0, VEK_SEEK_END);
  if (end < 0) return false;
  start_ = static_cast<std::uint64_t>(start);
  length_ = end > start ? static_cast<std::uint64_t>(end - start) : 0;
  position_ = length_;
  return true;
}

IoError SeekingStream::Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  // The stream is as long as it said at the opening: a device without end
  // (/dev/zero) is read no further, nor one that grows.
  if (offset >= length_) return kIoOk;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - offset));
  if (offset != position_) {
    const std::int64_t at = seek_(user_, static_cast<std::int64_t>(start_ + offset), VEK_SEEK_SET);
    if (at < 0) return ErrorOfCallback(at);
    position_ = offset;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (got < count) {
    const std::ptrdiff_t n = read_(user_, out + got, count - got);
    if (n == 0) break;
    if (n < 0 || static_cast<std::size_t>(n) > count - got) {
      // The bytes before a failure are the reader's; the read that starts
      // at the failure fails, as a file's read would.
      if (got > 0) break;
      position_ = ~std::uint64_t{0};
      return n < 0 ? ErrorOfCallback(n) : static_cast<IoError>(EIO);
    }
    got += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return kIoOk;
}

// As good as endless: every end the reader finds lies behind bytes it asks for.
constexpr std::uint64_t kEndUnknown = std::uint64_t{1} << 62;

IoError FedBytes::Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (offset >= Kept()) {
    if (count > 0 && !ended) wanted = true;
    return kIoOk;
  }
  got = static_cast<std::size_t>(std::min<std::uint64_t>(count, Kept() - offset));
  std::memcpy(buffer, bytes_.data() + front_ + offset, got);
  return kIoOk;
}

std::uint64_t FedBytes::Length() const { return ended ? Kept() : kEndUnknown; }

void FedBytes::Append(const std::uint8_t* data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }

// The bytes let go are dropped once they are most of what is held, so that
// each byte is moved about once.
void FedBytes::LetGo(std::uint64_t offset) {
  front_ += static_cast<std::size_t>(std::min<std::uint64_t>(offset, Kept()));
  if (front_ >= bytes_.size() / 2) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(front_));
    front_ = 0;
  }
}

void FedBytes::Release() {
  std::vector<std::uint8_t>().swap(bytes_);
  front_ = 0;
}

}  // namespace vek
