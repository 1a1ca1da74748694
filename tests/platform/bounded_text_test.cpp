// Bounded texts: the viewer's one kind of string.
#include "platform/text/bounded_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/texts.h"

namespace vekshow {
namespace {

using testing::AsString;
using testing::TextOf;

TEST(UpcaseText, ChangesOnlyAtoZAndKeepsTheLength) {
  std::string all;
  // The codes 1 to 255 just fill the longest text. As At counts from 1, code c stands at position
  // c.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  BoundedText text = TextOf(all);
  ASSERT_EQ(text.length, 255);
  // Source and destination are the same text here; the second half of the test uses two and checks
  // that the source stays as it was.
  UpcaseText(text, text);
  ASSERT_EQ(text.length, 255);
  for (int c = 1; c < 256; ++c) {
    int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(text.At(c), expected) << c;
  }
  BoundedText lower = TextOf(std::string(255, 'm'));
  BoundedText upper;
  UpcaseText(lower, upper);
  EXPECT_EQ(AsString(upper), std::string(255, 'M'));
  EXPECT_EQ(AsString(lower), std::string(255, 'm'));
}

}  // namespace
}  // namespace vekshow
