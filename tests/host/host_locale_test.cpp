// Command-line arguments from the host's character set to code page 437.
#include "host/common/host_locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/spelling_texts.h"

namespace vekshow {
namespace {

TEST(HostLocale, ArgumentsBecomeCodePage437) {
  if (std::strcmp(FileNameCharset(), "UTF-8") != 0) GTEST_SKIP() << "file names here are " << FileNameCharset();
  struct Case {
    const char* argument;
    std::size_t room;
    const char* converted;
    bool whole;
  } cases[] = {
      {"bild", 80, "bild", true},
      {"b\xc3\xa4r\\gr\xc3\xbc\xc3\x9f", 80, "b\x84r\\gr\x81\xe1", true},
      {"\xe2\x88\x9a", 80, "\xfb", true},
      {"\xe2\x82\xac"
       "5",
       80, "?5", false},  // no euro sign in code page 437
      {"a\xff"
       "b",
       80, "a?b", false},          // no UTF-8
      {"a\xc3", 80, "a?", false},  // a character cut short
      {"abcdef", 4, "abc", false},
      {"", 80, "", true},
  };
  for (const Case& c : cases) {
    char converted[80];
    EXPECT_EQ(ArgumentToCodePage437(c.argument, converted, c.room), c.whole) << c.argument;
    EXPECT_EQ(std::string(converted), c.converted) << c.argument;
  }
}

TEST(HostLocale, ArgumentsKeepHowTheUserSpelledThem) {
  struct Case {
    const char* argument;
    const char* charset;
    const char* converted;
    const char* lacked;  // "x" where the converted "?" stands for a character
    // clang-format off
  } cases[] = {
      {"Preis \xe2\x82\xac?", "UTF-8", "Preis ??", "......x."},         // € lacked, ? typed
      {"b\xc3\xa4r\\\xd0\x97", "UTF-8", "b\x84r\\?", "....x"},       // bär\З
      {"\xe9\x9b\xaa\xe6\x99\xaf", "UTF-8", "??", "xx"},                  // 雪景
      {"caf\xe9", "UTF-8", "caf?", "...x"},                                 // no UTF-8
      {"\xa3\xf3" "d\xbc", "ISO-8859-2", "?\xa2" "d?", "x..x"},           // Łódź, ó is 162
      {"\xa7\xa9\x81\x30\x8a\x31", "GB18030", "?\x84", "x."},            // Зä
  };
  // clang-format on
  for (const Case& c : cases) {
    char converted[80];
    GivenSpelling spelling;
    spelling.Append('x', "x", 1, false);  // forgotten first
    ArgumentToCodePage437(c.argument, c.charset, converted, sizeof converted, &spelling);
    EXPECT_EQ(std::string(converted), c.converted) << c.argument;
    EXPECT_EQ(testing::WrittenOut(spelling), c.argument) << c.argument;
    EXPECT_EQ(testing::LackedPositions(spelling), c.lacked) << c.argument;
  }
}

}  // namespace
}  // namespace vekshow
