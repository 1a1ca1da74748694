#include "picture/vek_format.h"

#include <cstring>

namespace vekshow {

void DecodePair(unsigned char first, unsigned char second, std::uint8_t levels[kPairPoints]) {
  unsigned value = (first & 0x7Fu) | ((second & 0x7Fu) << 7);
  for (int k = 0; k < kPairPoints; ++k) levels[k] = static_cast<std::uint8_t>((value >> (2 * k)) & 3u);
}

void EncodePair(const std::uint8_t levels[kPairPoints], unsigned char& first, unsigned char& second) {
  unsigned value = 0;
  for (int k = 0; k < kPairPoints; ++k) value |= (levels[k] & 3u) << (2 * k);
  first = static_cast<unsigned char>(value & 0x7Fu);
  second = static_cast<unsigned char>(value >> 7);
}

bool DecodeRow(const BoundedText& text, std::int16_t format, std::uint8_t* levels) {
  if (!IsValidFormat(format)) return false;
  if (text.length != RowLength(format)) {
    std::memset(levels, 0, static_cast<std::size_t>(RowWidth(format)));
    return false;
  }
  for (int i = 0; i + 1 < text.length; i += 2)
    DecodePair(text.chars[i], text.chars[i + 1], levels + static_cast<std::ptrdiff_t>(i / 2) * kPairPoints);
  return true;
}

void GreysOfLevels(const std::uint8_t* levels, std::size_t count, std::uint8_t* greys) {
  for (std::size_t i = 0; i < count; ++i) greys[i] = kGreyOfLevel[levels[i] & 3];
}

}  // namespace vekshow
