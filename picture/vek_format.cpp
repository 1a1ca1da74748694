// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/vek_format.h"

#include <array>
#include <bit>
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

namespace {

// A pair's seven points as a word of eight bytes, one a point (the eighth
// is 0), is the sum of two words, one of each character: the first gives
// points 1 to 3 and the low bit of point 4, the second its high bit and
// points 5 to 7. Each point is its level times `step` (1: the levels, 85:
// the greys); the two halves of point 4 never carry, as 3 * 85 is 255.
using PairHalves = std::array<std::uint64_t, 128>;

constexpr std::uint64_t PointAt(unsigned level, unsigned step, int point) {
  return static_cast<std::uint64_t>(level * step) << (8 * point);
}

constexpr PairHalves FirstHalves(unsigned step) {
  PairHalves halves{};
  for (unsigned c = 0; c < 128; ++c) {
    for (int k = 0; k < 3; ++k) halves[c] |= PointAt((c >> (2 * k)) & 3u, step, k);
    halves[c] |= PointAt((c >> 6) & 1u, step, 3);
  }
  return halves;
}

constexpr PairHalves SecondHalves(unsigned step) {
  PairHalves halves{};
  for (unsigned c = 0; c < 128; ++c) {
    halves[c] = PointAt((c & 1u) << 1, step, 3);
    for (int k = 4; k < kPairPoints; ++k) halves[c] |= PointAt((c >> (2 * k - 7)) & 3u, step, k);
  }
  return halves;
}

constexpr PairHalves kFirstLevels = FirstHalves(1);
constexpr PairHalves kSecondLevels = SecondHalves(1);
constexpr PairHalves kFirstGreys = FirstHalves(kGreyOfLevel[1]);
constexpr PairHalves kSecondGreys = SecondHalves(kGreyOfLevel[1]);

// The points of `pairs` pairs of characters. Each pair's word is stored
// whole, its eighth byte overwritten by the next pair's first point; the
// last pair's seven bytes alone, so nothing is written behind the row.
void DecodePairs(const unsigned char* chars, int pairs, const PairHalves& first, const PairHalves& second,
                 std::uint8_t* out) {
  auto word = [&](int pair) {
    std::uint64_t points = first[chars[2 * pair] & 0x7Fu] + second[chars[2 * pair + 1] & 0x7Fu];
    if constexpr (std::endian::native == std::endian::big) points = __builtin_bswap64(points);
    return points;
  };
  int pair = 0;
  for (; pair + 1 < pairs; ++pair) {
    const std::uint64_t points = word(pair);
    std::memcpy(out + static_cast<std::ptrdiff_t>(pair) * kPairPoints, &points, sizeof points);
  }
  const std::uint64_t points = word(pair);
  std::memcpy(out + static_cast<std::ptrdiff_t>(pair) * kPairPoints, &points, kPairPoints);
}

bool DecodeRowBy(const BoundedText& text, std::int16_t format, const PairHalves& first, const PairHalves& second,
                 std::uint8_t* out) {
  if (!IsValidFormat(format)) return false;
  if (text.length != RowLength(format)) {
    std::memset(out, 0, static_cast<std::size_t>(RowWidth(format)));
    return false;
  }
  DecodePairs(text.chars, text.length / 2, first, second, out);
  return true;
}

}  // namespace

bool DecodeRow(const BoundedText& text, std::int16_t format, std::uint8_t* levels) {
  return DecodeRowBy(text, format, kFirstLevels, kSecondLevels, levels);
}

bool DecodeRowGreys(const BoundedText& text, std::int16_t format, std::uint8_t* greys) {
  return DecodeRowBy(text, format, kFirstGreys, kSecondGreys, greys);
}

void GreysOfLevels(const std::uint8_t* levels, std::size_t count, std::uint8_t* greys) {
  for (std::size_t i = 0; i < count; ++i) greys[i] = kGreyOfLevel[levels[i] & 3];
}

}  // namespace vekshow
