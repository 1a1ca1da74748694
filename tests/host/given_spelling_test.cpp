// The spelling of a name as the user gave it, and when the viewer's name
// is still that name.
#include "host/common/given_spelling.h"

#include <gtest/gtest.h>

#include <string>

#include "host/common/host_locale.h"
#include "support/texts.h"

namespace vekshow {
namespace {

TEST(GivenSpelling, FitsTheNameAsResolvedOnly) {
  const std::string longName(126, 'a');
  struct Case {
    std::string argument;  // UTF-8
    std::string name;      // code page 437
    bool fits;
  } cases[] = {
      {"bild", "BILD.VEK", true},
      {"bild", "bild", true},
      {"Bild.vek", "BILD.VEK", true},
      {"bild", "BILX.VEK", false},
      {"BILD", "bild.VEK", false},                             // only a to z are upper-cased
      {"b\xc3\xa4r", "B\x84R.VEK", true},                      // bär: ä stays
      {"b\xc3\xa4r", "B\x8eR.VEK", false},                     // Ä is another character
      {"\xd0\x97\xd0\xb8\xd0\xbc\xd0\xb0", "????.VEK", true},  // Зима
      {"\xd0\x97\xd0\xb8\xd0\xbc\xd0\xb0", "???.VEK", false},
      {longName + "xyz", std::string(126, 'A'), true},  // cut to the 126 a command tail holds
      {longName + "xyz", std::string(126, 'A') + ".VEK", false},
  };
  for (const Case& c : cases) {
    char converted[512];
    GivenSpelling spelling;
    ArgumentToCodePage437(c.argument.c_str(), "UTF-8", converted, sizeof converted, &spelling);
    EXPECT_EQ(spelling.Fits(testing::TextOf(c.name)), c.fits) << c.argument << " as " << c.name;
  }
}

TEST(GivenSpelling, ACharacterItCannotTellFitsNothing) {
  GivenSpelling spelling;
  spelling.Append('a', "a", 1, false);
  spelling.Append('?', "123456789", 9, true);  // longer than any character set's
  EXPECT_FALSE(spelling.Fits(MakeText("A?.VEK")));
  EXPECT_TRUE(spelling.Fits(MakeText("A")));
  spelling.RemoveLast();
  EXPECT_TRUE(spelling.Fits(MakeText("A?.VEK")));
}

}  // namespace
}  // namespace vekshow
