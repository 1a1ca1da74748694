// The character pairs of a row text and the grey levels they give.
#include "picture/vek_format.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace vekshow
