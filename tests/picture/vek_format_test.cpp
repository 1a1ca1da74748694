// The character pairs of a row text and the grey levels they give.
#include "picture/vek_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/texts.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

std::vector<int> Levels(unsigned char a, unsigned char b) {
  std::uint8_t levels[kPairPoints];
  DecodePair(a, b, levels);
  return std::vector<int>(levels, levels + kPairPoints);
}

// The low seven bits of the first character are bits 0 to 6 of one number, those of the second
// bits 7 to 13. For 'A' (65) twice, bits 0, 6, 7 and 13 are set: field 0 is 1, field 3 takes bits
// 6 and 7 and gives 3, field 6 gives 2.
TEST(DecodePair, GivesTheSevenTwoBitFieldsFromTheLowestUp) {
  EXPECT_EQ(Levels('A', 'A'), (std::vector<int>{1, 0, 0, 3, 0, 0, 2}));
  EXPECT_EQ(Levels(64, 64), (std::vector<int>{0, 0, 0, 1, 0, 0, 2}));
  EXPECT_EQ(Levels(127, 127), (std::vector<int>{3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(Levels(255, 255), (std::vector<int>{3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(Levels(' ', ' '), (std::vector<int>{0, 0, 2, 0, 0, 0, 1}));
  EXPECT_EQ(Levels('A', 'p'), (std::vector<int>{1, 0, 0, 1, 0, 2, 3}));
  EXPECT_EQ(Levels(0, 0), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
  // Bit 7 plays no part.
  for (int a = 0; a < 128; a += 7)
    for (int b = 0; b < 128; b += 5)
      EXPECT_EQ(Levels(static_cast<unsigned char>(a | 128), static_cast<unsigned char>(b)),
                Levels(static_cast<unsigned char>(a), static_cast<unsigned char>(b | 128)));
}

// Every seven levels there are come back from their two characters, which
// keep bit 7 clear.
TEST(EncodePair, IsUndoneByDecodePairForEveryPair) {
  for (unsigned value = 0; value < (1u << 14); ++value) {
    std::uint8_t levels[kPairPoints];
    for (int k = 0; k < kPairPoints; ++k) levels[k] = static_cast<std::uint8_t>((value >> (2 * k)) & 3u);
    unsigned char first = 0;
    unsigned char second = 0;
    EncodePair(levels, first, second);
    ASSERT_LT(first, 128);
    ASSERT_LT(second, 128);
    std::uint8_t back[kPairPoints];
    DecodePair(first, second, back);
    ASSERT_EQ(std::vector<int>(back, back + kPairPoints), std::vector<int>(levels, levels + kPairPoints)) << value;
  }
}

// The levels as digits '0' to '3', for comparing with the builder's rows.
std::string Digits(const std::uint8_t* levels, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits.push_back(static_cast<char>('0' + levels[i]));
  return digits;
}

std::string Stripes(int format) {
  std::string levels;
  for (int x = 0; x < RowWidth(static_cast<std::int16_t>(format)); ++x)
    levels.push_back(static_cast<char>('0' + (x * 5 + x / 7) % 4));
  return levels;
}

// Only a text of the format's row length has points; a text of any other
// length leaves the whole row black, whatever the buffer held before.
TEST(DecodeRow, GivesTheLevelsOfATextOfTheRowLengthAndBlackForAnyOther) {
  for (int format = kMinFormat; format <= kMaxFormat; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    const auto f = static_cast<std::int16_t>(format);
    const std::string row = testing::EncodeRow(Stripes(format));
    std::uint8_t levels[kMaxRowWidth + 1];
    std::memset(levels, 9, sizeof levels);
    EXPECT_TRUE(DecodeRow(testing::TextOf(row), f, levels));
    EXPECT_EQ(Digits(levels, RowWidth(f)), Stripes(format));
    EXPECT_EQ(levels[RowWidth(f)], 9) << "nothing behind the row";
    for (const std::string& other :
         {row.substr(1), row + "A", std::string(), testing::EncodeRow(Stripes(format % 5 + 1))}) {
      std::memset(levels, 9, sizeof levels);
      EXPECT_FALSE(DecodeRow(testing::TextOf(other), f, levels));
      EXPECT_EQ(Digits(levels, RowWidth(f)), std::string(static_cast<std::size_t>(RowWidth(f)), '0'));
      EXPECT_EQ(levels[RowWidth(f)], 9);
    }
  }
}

// Every pair of characters, bit 7 set or not, decodes in a row as the pair
// alone does, in levels and in greys; a text of another length is black in
// greys too.
TEST(DecodeRow, DecodesEveryPairAsDecodePairDoes) {
  constexpr std::size_t kPairsPerRow = 8;  // format 1
  std::uint8_t levels[kMaxRowWidth + 1];
  std::uint8_t greys[kMaxRowWidth + 1];
  std::uint8_t greysOfLevels[kMaxRowWidth];
  for (std::size_t pair = 0; pair < 65536; pair += kPairsPerRow) {
    BoundedText text;
    for (std::size_t p = pair; p < pair + kPairsPerRow; ++p) {
      AppendChar(text, static_cast<unsigned char>(p & 0xFF));
      AppendChar(text, static_cast<unsigned char>(p >> 8));
    }
    std::memset(greys, 9, sizeof greys);
    ASSERT_TRUE(DecodeRow(text, 1, levels));
    ASSERT_TRUE(DecodeRowGreys(text, 1, greys));
    EXPECT_EQ(greys[RowWidth(1)], 9) << "nothing behind the row";
    GreysOfLevels(levels, static_cast<std::size_t>(RowWidth(1)), greysOfLevels);
    for (std::size_t p = 0; p < kPairsPerRow; ++p) {
      std::uint8_t alone[kPairPoints];
      DecodePair(text.chars[2 * p], text.chars[2 * p + 1], alone);
      ASSERT_EQ(std::memcmp(levels + p * kPairPoints, alone, kPairPoints), 0) << "pair " << pair + p;
    }
    ASSERT_EQ(std::memcmp(greys, greysOfLevels, static_cast<std::size_t>(RowWidth(1))), 0) << "pairs from " << pair;
  }
  for (int format = kMinFormat; format <= kMaxFormat; ++format) {
    const auto f = static_cast<std::int16_t>(format);
    std::memset(greys, 9, sizeof greys);
    EXPECT_FALSE(DecodeRowGreys(testing::TextOf(testing::EncodeRow(Stripes(format)) + "x"), f, greys));
    EXPECT_EQ(std::vector<int>(greys, greys + RowWidth(f)), std::vector<int>(static_cast<std::size_t>(RowWidth(f))));
    EXPECT_EQ(greys[RowWidth(f)], 9);
  }
}

TEST(GreysOfLevels, SpaceTheLevelsEvenlyFromBlackToWhite) {
  const std::uint8_t levels[] = {0, 1, 2, 3, 3, 0};
  std::uint8_t greys[6] = {};
  GreysOfLevels(levels, 6, greys);
  EXPECT_EQ(std::vector<int>(greys, greys + 6), (std::vector<int>{0, 85, 170, 255, 255, 0}));
}

}  // namespace
}  // namespace vekshow
