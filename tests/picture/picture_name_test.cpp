#include "picture/picture_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/texts.h"

namespace vekshow {
namespace {

using testing::AsString;
using testing::TextOf;

struct NameCase {
  const char* given;
  const char* resolved;
};

TEST(ResolvePictureName, ResolvesEveryKindOfName) {
  const NameCase cases[] = {
      {"bild", "BILD.VEK"},
      {"Bild.vek", "BILD.VEK"},
      {"bild.txt", "BILD.TXT"},
      {"bild.", "BILD."},
      {"d:\\bilder\\mond", "D:\\BILDER\\MOND.VEK"},
      {"d:\\bilder.alt\\mond", "D:\\BILDER.ALT\\MOND.VEK"},
      {"a:mond", "A:MOND.VEK"},
      {"..\\mond", "..\\MOND.VEK"},
      {"bilder/mond", "BILDER/MOND.VEK"},
      {"bilder.alt/mond", "BILDER.ALT/MOND.VEK"},  // the slash separates too
      {"d:\\bilder\\", "D:\\BILDER\\.VEK"},
      {"bilder/", "BILDER/.VEK"},
      {"", ".VEK"},
      {"abcdefghijk.vek", "ABCDEFGHIJK.VEK"},
      {"abcdefghijkl.vek", "ABCDEFGHIJKL.VEK"},  // the window is the whole component
      {"abcdefghijklmnop", "ABCDEFGHIJKLMNOP.VEK"},
      {"/media/archiv/Bilder/urlaub.vek", "/MEDIA/ARCHIV/BILDER/URLAUB.VEK"},
      {"Sonnenuntergang.vek", "SONNENUNTERGANG.VEK"},
      {"examples/mond.vek", "EXAMPLES/MOND.VEK"},
      {"/home/anna/Urlaub am Meer 1994", "/HOME/ANNA/URLAUB AM MEER 1994.VEK"},
      {"archiv.2024/bilder\\mond", "ARCHIV.2024/BILDER\\MOND.VEK"},
      {"bilder\\alt.x/mond", "BILDER\\ALT.X/MOND.VEK"},
      {"./mond", "./MOND.VEK"},
      {"b\x84r", "B\x84R.VEK"},
      {"\x81\x94\x84z", "\x81\x94\x84Z.VEK"},
  };
  for (const NameCase& c : cases) {
    BoundedText name = TextOf(c.given);
    ResolvePictureName(name);
    EXPECT_EQ(AsString(name), c.resolved) << "given " << c.given;
  }
}

TEST(ResolvePictureName, CutsTheExtensionAt255Characters) {
  for (int length : {251, 252, 253, 254, 255}) {
    BoundedText name = TextOf(std::string(static_cast<std::size_t>(length), 'a'));
    ResolvePictureName(name);
    std::string expected = std::string(static_cast<std::size_t>(length), 'A') + ".VEK";
    expected.resize(255 < expected.size() ? 255 : expected.size());
    EXPECT_EQ(AsString(name), expected) << length;
  }
}

TEST(ResolvePictureName, ASeparatorAtPosition255LeavesAnEmptyWindow) {
  for (char separator : {'\\', '/'}) {
    BoundedText name = TextOf(std::string(254, 'x') + separator);
    ResolvePictureName(name);
    EXPECT_EQ(name.length, 255);
    EXPECT_EQ(name.At(255), separator);
  }
}

// Names of DOS (components of at most 12 characters, backslashes between
// them) resolve as the 12-character window behind the last backslash made
// them.
TEST(ResolvePictureName, EveryDosNameResolvesAsBefore) {
  const char kChars[] = "ab.\\:1";
  std::uint32_t seed = 7;
  for (int round = 0; round < 20000; ++round) {
    std::string given;
    int length = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 40;
    int component = 0;
    for (int i = 0; i < length; ++i) {
      char c = kChars[((seed = seed * 1103515245u + 12345u) >> 16) % (sizeof kChars - 1)];
      if (c != '\\' && component == 12) c = '\\';
      component = c == '\\' ? 0 : component + 1;
      given.push_back(c);
    }
    std::string upper = given;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    std::size_t start = upper.rfind('\\') == std::string::npos ? 0 : upper.rfind('\\') + 1;
    std::string expected = upper.substr(start, 12).find('.') == std::string::npos ? upper + ".VEK" : upper;
    BoundedText name = TextOf(given);
    ResolvePictureName(name);
    ASSERT_EQ(AsString(name), expected) << "given " << given;
  }
}

TEST(LastIndexOf, FindsTheLastOccurrenceOrZero) {
  EXPECT_EQ(LastIndexOf('\\', TextOf("")), 0);
  EXPECT_EQ(LastIndexOf('\\', TextOf("abc")), 0);
  EXPECT_EQ(LastIndexOf('\\', TextOf("a\\b\\c")), 4);
  EXPECT_EQ(LastIndexOf('\\', TextOf("\\")), 1);
  std::string full(255, 'q');
  EXPECT_EQ(LastIndexOf('z', TextOf(full)), 0);
  full[254] = 'z';
  full[0] = 'z';
  EXPECT_EQ(LastIndexOf('z', TextOf(full)), 255);
}

}  // namespace
}  // namespace vekshow
