// Command-line arguments from the host's character set to code page 437.
#include "platform/host/host_locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
}  // namespace vekshow
