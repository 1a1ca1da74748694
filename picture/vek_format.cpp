// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/vek_format.h"

#include <array>
#include <bit>
#include <cstring>

// On x86-64 the rows are decoded sixteen characters at a time with SSSE3,
// where the processor has it (chosen while running); elsewhere, and as the
// plain way, by the tables of pair halves.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEKSHOW_SSSE3_ROWS 1
#include <immintrin.h>
#endif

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
    const unsigned char* two = chars + static_cast<std::ptrdiff_t>(pair) * 2;
    std::uint64_t points = first[two[0] & 0x7Fu] + second[two[1] & 0x7Fu];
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

#if defined(VEKSHOW_SSSE3_ROWS)
// Sixteen characters are eight pairs and 56 points, in seven groups of
// eight. Each pair's value v, shifted left by 2, stands in a 16-bit lane;
// a group's lanes take their pair's value (by a shuffle), and its points'
// shifts, v >> 2k, as the high half of a product with 2^(14 - 2k).
struct PointGroups {
  alignas(16) std::uint8_t pairOf[7][16];
  alignas(16) std::uint16_t multiplier[7][8];
};

constexpr PointGroups MakePointGroups() {
  PointGroups groups{};
  for (int g = 0; g < 7; ++g) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
      const int point = 8 * g + static_cast<int>(lane);
      const int pair = point / kPairPoints;
      groups.pairOf[g][2 * lane] = static_cast<std::uint8_t>(2 * pair);
      groups.pairOf[g][2 * lane + 1] = static_cast<std::uint8_t>(2 * pair + 1);
      groups.multiplier[g][lane] = static_cast<std::uint16_t>(1u << (14 - 2 * (point % kPairPoints)));
    }
  }
  return groups;
}

constexpr PointGroups kPointGroups = MakePointGroups();

// The eight points of group g as 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i PointGroupSsse3(__m128i values, int g, __m128i levelBits,
                                                                __m128i steps) {
  const __m128i lanes =
      _mm_shuffle_epi8(values, _mm_load_si128(reinterpret_cast<const __m128i*>(kPointGroups.pairOf[g])));
  const __m128i shifted =
      _mm_mulhi_epu16(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(kPointGroups.multiplier[g])));
  return _mm_mullo_epi16(_mm_and_si128(shifted, levelBits), steps);
}

__attribute__((target("ssse3"), flatten)) void DecodeBlocksSsse3(const unsigned char* chars, int blocks, unsigned step,
                                                                 std::uint8_t* out) {
  const __m128i firstBits = _mm_set1_epi16(0x007F);
  const __m128i secondBits = _mm_set1_epi16(0x7F00);
  const __m128i levelBits = _mm_set1_epi16(3);
  const __m128i steps = _mm_set1_epi16(static_cast<short>(step));
  constexpr std::ptrdiff_t kBlockPoints = std::ptrdiff_t{8} * kPairPoints;
  for (int b = 0; b < blocks; ++b, chars += 16, out += kBlockPoints) {
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars));
    const __m128i values = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(pairs, firstBits), 2),
                                        _mm_slli_epi16(_mm_and_si128(pairs, secondBits), 1));
    for (int g = 0; g < 6; g += 2) {
      const __m128i points = _mm_packus_epi16(PointGroupSsse3(values, g, levelBits, steps),
                                              PointGroupSsse3(values, g + 1, levelBits, steps));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(g) * 8), points);
    }
    const __m128i last = PointGroupSsse3(values, 6, levelBits, steps);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 48), _mm_packus_epi16(last, last));
  }
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// A row text of the format's length has 16 characters a format step: its
// blocks of sixteen with SSSE3, or its pairs by the tables.
bool DecodeRowBy(const BoundedText& text, std::int16_t format, unsigned step, std::uint8_t* out) {
  if (!IsValidFormat(format)) return false;
  if (text.length != RowLength(format)) {
    std::memset(out, 0, static_cast<std::size_t>(RowWidth(format)));
    return false;
  }
#if defined(VEKSHOW_SSSE3_ROWS)
  if (HasSsse3()) {
    DecodeBlocksSsse3(text.chars, format, step, out);
    return true;
  }
#endif
  if (step == 1)
    DecodePairs(text.chars, text.length / 2, kFirstLevels, kSecondLevels, out);
  else
    DecodePairs(text.chars, text.length / 2, kFirstGreys, kSecondGreys, out);
  return true;
}

}  // namespace

bool DecodeRow(const BoundedText& text, std::int16_t format, std::uint8_t* levels) {
  return DecodeRowBy(text, format, 1, levels);
}

bool DecodeRowGreys(const BoundedText& text, std::int16_t format, std::uint8_t* greys) {
  return DecodeRowBy(text, format, kGreyOfLevel[1], greys);
}

void GreysOfLevels(const std::uint8_t* levels, std::size_t count, std::uint8_t* greys) {
  for (std::size_t i = 0; i < count; ++i) greys[i] = kGreyOfLevel[levels[i] & 3];
}

}  // namespace vekshow
