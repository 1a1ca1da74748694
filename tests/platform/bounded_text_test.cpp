// Bounded texts: the viewer's one kind of string.
#include "platform/bounded_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vekshow {
namespace {

std::string Str(const BoundedText& t) { return std::string(reinterpret_cast<const char*>(t.chars), t.length); }

BoundedText Text(const std::string& s) {
  BoundedText t;
  AssignBytes(t, s.data(), s.size());
  return t;
}

TEST(UpcaseText, ChangesOnlyAtoZAndKeepsTheLength) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  BoundedText text = Text(all);
  ASSERT_EQ(text.length, 255);
  UpcaseText(text, text);
  ASSERT_EQ(text.length, 255);
  for (int c = 1; c < 256; ++c) {
    int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(text.At(c), expected) << c;
  }
  BoundedText lower = Text(std::string(255, 'm'));
  BoundedText upper;
  UpcaseText(lower, upper);
  EXPECT_EQ(Str(upper), std::string(255, 'M'));
  EXPECT_EQ(Str(lower), std::string(255, 'm'));
}

}  // namespace
}  // namespace vekshow
