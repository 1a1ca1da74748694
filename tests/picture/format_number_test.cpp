#include <gtest/gtest.h>

#include <string>

#include "picture/vek_reader.h"

namespace vekshow {
namespace {

struct NumberCase {
  const char* text;
  bool parsed;
  std::int32_t value;
};

TEST(ParseFormatNumber, AcceptsDecimalAndHexAndRejectsAnythingElse) {
  const NumberCase cases[] = {
      {"3", true, 3},
      {"   3", true, 3},
      {"+3", true, 3},
      {"-3", true, -3},
      {"03", true, 3},
      {"0000000000000000005", true, 5},
      {"$3", true, 3},
      {"$a", true, 10},
      {"$Ff", true, 255},
      {"-$10", true, -16},
      {"+$10", true, 16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999", false, 0},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"-$80000000", true, INT32_MIN},
      {"-$FFFFFFFF", true, 1},
      {"$000000000001", true, 1},
      {"$100000000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"3 ", false, 0},
      {"\t3", false, 0},
      {"3x", false, 0},
      {"+-3", false, 0},
      {"--3", false, 0},
      {"3.0", false, 0},
      {"$G", false, 0},
      {"- 3", false, 0},
      {"$ 3", false, 0},
  };
  for (const NumberCase& c : cases) {
    BoundedText text = MakeText(c.text);
    std::int32_t value = 12345;
    EXPECT_EQ(ParseFormatNumber(text, value), c.parsed) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vekshow
