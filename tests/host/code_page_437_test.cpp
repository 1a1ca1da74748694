// Code page 437 to and from Unicode, for every text of ours.
#include "host/common/code_page_437.h"

#include <gtest/gtest.h>

namespace vekshow {
namespace {

TEST(CodePage437, EveryCharacterFromSpaceUpComesBackAsItsByte) {
  for (int byte = 32; byte < 256; ++byte) {
    if (byte == 127) continue;
    char32_t code = UnicodeFromCodePage437(static_cast<std::uint8_t>(byte));
    ASSERT_NE(code, 0u) << "byte " << byte;
    EXPECT_EQ(CodePage437FromUnicode(code), byte) << "U+" << std::hex << static_cast<unsigned>(code);
  }
}

TEST(CodePage437, KnowsTheUmlautsAndTheSymbols) {
  struct Case {
    char32_t code;
    int byte;
  } cases[] = {
      {U'A', 'A'},      {U'\u00fc', 129}, {U'\u00e4', 132}, {U'\u00f6', 148}, {U'\u00df', 225}, {U'\u2588', 219},
      {U'\u221a', 251}, {U'\u00a0', 255}, {U'\u00b7', 250}, {U'\u2219', 249}, {U'\u20ac', -1},  // no euro sign
      {U'\n', -1},      {U'\x1b', -1},    {U'\x7f', -1},    {U'\u0080', -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CodePage437FromUnicode(c.code), c.byte) << "U+" << std::hex << static_cast<unsigned>(c.code);
  EXPECT_EQ(UnicodeFromCodePage437(148), U'\u00f6');
  EXPECT_EQ(UnicodeFromCodePage437(10), 0u);
}

TEST(CodePage437, BecomesUtf8ForTheDesktopCutAtAWholeCharacter) {
  const unsigned char text[] = {'B', 132, 'R', 1, 219};
  char out[32];
  EXPECT_EQ(CodePage437ToUtf8(text, sizeof text, out, sizeof out), 8u);
  EXPECT_STREQ(out, "B\xC3\xA4R?\xE2\x96\x88");
  // Room for B, the two bytes of ä and the NUL, not for R's half.
  EXPECT_EQ(CodePage437ToUtf8(text, sizeof text, out, 4), 3u);
  EXPECT_STREQ(out, "B\xC3\xA4");
  EXPECT_EQ(CodePage437ToUtf8(text, sizeof text, out, 3), 1u);
  EXPECT_STREQ(out, "B");
}

}  // namespace
}  // namespace vekshow
