#include "platform/buffered_files.h"

#include <algorithm>
#include <bit>
#include <cstring>

// VEKSHOW_PORTABLE_SCAN builds the line scan without SSE2, as on other
// processors.
#if defined(__SSE2__) && !defined(VEKSHOW_PORTABLE_SCAN)
#define VEKSHOW_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace vekshow {

namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;

// Appends a span of a line, as much of it as fits. A copy whose length the
// compiler knows to be small can become a string instruction that is slow to
// start; copies in blocks of fixed size are not, and most lines are short.
void StoreSpan(BoundedText& line, const unsigned char* from, std::size_t count) {
  std::size_t room = static_cast<std::size_t>(kMaxTextLength) - line.length;
  std::size_t n = count < room ? count : room;
  unsigned char* to = line.chars + line.length;
  line.length = static_cast<std::uint8_t>(line.length + n);
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}


// Scans `span` bytes for the CR that ends the line, appending what fits of
// the bytes in front of it; gives the CR's index, or span if there is none.
// With SSE2, sixteen bytes are compared and stored at a time; what is left
// near the span's end, or the whole span without SSE2, goes to memchr.
std::size_t ScanLine(BoundedText& line, const unsigned char* start, std::size_t span) {
  std::size_t i = 0;
#if defined(VEKSHOW_SSE2_SCAN)
  std::size_t room = static_cast<std::size_t>(kMaxTextLength) - line.length;
  unsigned char* to = line.chars + line.length;
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  for (; i + 16 <= span; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    if (i + 16 <= room) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block);
    } else if (i < room) {
      std::memcpy(to + i, start + i, room - i);
    }
    if (mask != 0) {
      std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
      line.length = static_cast<std::uint8_t>(line.length + std::min(at, room));
      return at;
    }
  }
  line.length = static_cast<std::uint8_t>(line.length + std::min(i, room));
#endif
  const void* found = std::memchr(start + i, kCr, span - i);
  std::size_t at = found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - start) : span;
  StoreSpan(line, start + i, at - i);
  return at;
}

}  // namespace

// ---- The text file ---------------------------------------------------------

IoError BufferedFileService::OpenText(const BoundedText& name) {
  if (text_.open) {
    IoError error = CloseText();
    if (error != kIoOk) return error;
  }
  int handle = -1;
  IoError error = files_.Open(name, handle);
  if (error != kIoOk) return error;
  text_.open = true;
  text_.handle = handle;
  text_.bufferOffset = 0;
  text_.pos = 0;
  text_.limit = 0;
  text_.fill = 0;
  return kIoOk;
}

// Reads the next block once the buffer is used up. The first Ctrl-Z of a
// block is looked for once here, so that the line scan only has to look for
// CR, up to that point.
IoError BufferedFileService::RefillText() {
  text_.bufferOffset += text_.fill;
  text_.pos = 0;
  text_.limit = 0;
  text_.fill = 0;
  std::size_t got = 0;
  IoError error = files_.Read(text_.handle, text_.buffer, kBufferSize, got);
  if (error != kIoOk) return error;
  text_.fill = got;
  const void* ctrlZ = std::memchr(text_.buffer, kCtrlZ, got);
  text_.limit = ctrlZ ? static_cast<std::size_t>(static_cast<const unsigned char*>(ctrlZ) - text_.buffer) : got;
  return kIoOk;
}

// The part of a line beyond 255 characters is scanned like the rest and
// simply not stored, so a long line ends exactly as a short one does.
IoError BufferedFileService::ReadLine(BoundedText& line) {
  ClearText(line);
  if (!text_.open) return kIoFileNotOpen;
  for (;;) {
    if (text_.pos == text_.fill) {
      IoError error = RefillText();
      if (error != kIoOk) return error;
      if (text_.fill == 0) return kIoOk;  // the end of the file ends the line
    }
    if (text_.pos == text_.limit) return kIoOk;  // in front of Ctrl-Z
    const unsigned char* start = text_.buffer + text_.pos;
    std::size_t span = text_.limit - text_.pos;
    std::size_t length = ScanLine(line, start, span);
    if (length == span) {
      text_.pos = text_.limit;
      continue;
    }
    text_.pos += length + 1;
    if (text_.pos == text_.fill) {
      IoError error = RefillText();
      if (error != kIoOk) return error;
    }
    if (text_.pos < text_.limit && text_.buffer[text_.pos] == kLf) ++text_.pos;
    return kIoOk;
  }
}

IoError BufferedFileService::TextAtEnd(bool& atEnd) {
  if (!text_.open) return kIoFileNotOpen;
  if (text_.pos == text_.fill) {
    IoError error = RefillText();
    if (error != kIoOk) return error;
  }
  atEnd = text_.pos == text_.limit;
  return kIoOk;
}

std::uint64_t BufferedFileService::TextOffset() {
  if (!text_.open) return 0;
  return text_.bufferOffset + text_.pos;
}

IoError BufferedFileService::CloseText() {
  if (!text_.open) return kIoFileNotOpen;
  text_.open = false;
  return files_.Close(text_.handle);
}

// ---- The byte file ---------------------------------------------------------

IoError BufferedFileService::OpenBytes(const BoundedText& name) {
  if (bytes_.open) {
    IoError error = CloseBytes();
    if (error != kIoOk) return error;
  }
  int handle = -1;
  IoError error = files_.Open(name, handle);
  if (error != kIoOk) return error;
  std::uint64_t size = 0;
  error = files_.Size(handle, size);
  if (error != kIoOk) {
    files_.Close(handle);
    return error;
  }
  bytes_.open = true;
  bytes_.handle = handle;
  bytes_.size = size;
  bytes_.position = 0;
  bytes_.fileOffset = 0;
  bytes_.bufferOffset = 0;
  bytes_.fill = 0;
  return kIoOk;
}

bool BufferedFileService::InByteBuffer(std::uint64_t position) const {
  return position >= bytes_.bufferOffset && position - bytes_.bufferOffset < bytes_.fill;
}

// Reads the block from `position` on; the file system seeks only when the
// block does not follow on from the last one read.
IoError BufferedFileService::FillBytesAt(std::uint64_t position) {
  bytes_.bufferOffset = position;
  bytes_.fill = 0;
  if (bytes_.fileOffset != position) {
    IoError error = files_.Seek(bytes_.handle, position);
    if (error != kIoOk) return error;
    bytes_.fileOffset = position;
  }
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, bytes_.size - position));
  std::size_t got = 0;
  IoError error = files_.Read(bytes_.handle, bytes_.buffer, want, got);
  if (error != kIoOk) return error;
  bytes_.fileOffset += got;
  bytes_.fill = got;
  if (got == 0) bytes_.size = position;  // cut short: the data ends here
  return kIoOk;
}

IoError BufferedFileService::ReadByte(std::uint8_t& byte) {
  if (!bytes_.open) return kIoFileNotOpen;
  if (bytes_.position >= bytes_.size) return kIoReadPastEnd;
  if (!InByteBuffer(bytes_.position)) {
    IoError error = FillBytesAt(bytes_.position);
    if (error != kIoOk) return error;
    if (bytes_.position >= bytes_.size) return kIoReadPastEnd;
  }
  byte = bytes_.buffer[bytes_.position - bytes_.bufferOffset];
  ++bytes_.position;
  return kIoOk;
}

IoError BufferedFileService::BytesAtEnd(bool& atEnd) {
  if (!bytes_.open) return kIoFileNotOpen;
  atEnd = bytes_.position >= bytes_.size;
  return kIoOk;
}

IoError BufferedFileService::BytePosition(std::uint64_t& position) {
  if (!bytes_.open) return kIoFileNotOpen;
  position = bytes_.position;
  return kIoOk;
}

// A seek into the buffer, or to where the next block starts anyway, costs
// the file system nothing; any other is passed on at once, as a reader
// without a buffer would.
IoError BufferedFileService::SeekBytes(std::uint64_t position) {
  if (!bytes_.open) return kIoFileNotOpen;
  if (!InByteBuffer(position) && position != bytes_.fileOffset) {
    IoError error = files_.Seek(bytes_.handle, position);
    if (error != kIoOk) return error;
    bytes_.fileOffset = position;
  }
  bytes_.position = position;
  return kIoOk;
}

IoError BufferedFileService::CloseBytes() {
  if (!bytes_.open) return kIoFileNotOpen;
  bytes_.open = false;
  return files_.Close(bytes_.handle);
}

std::size_t BufferedFileService::BufferedBytes(const std::uint8_t*& bytes) {
  bytes = nullptr;
  if (!bytes_.open || !InByteBuffer(bytes_.position)) return 0;
  std::size_t at = static_cast<std::size_t>(bytes_.position - bytes_.bufferOffset);
  bytes = bytes_.buffer + at;
  return bytes_.fill - at;
}

void BufferedFileService::ConsumeBuffered(std::size_t count) {
  const std::uint8_t* bytes = nullptr;
  std::size_t available = BufferedBytes(bytes);
  bytes_.position += std::min(count, available);
}

}  // namespace vekshow
