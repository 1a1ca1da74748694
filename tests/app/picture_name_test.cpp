/*
 * Checks how a typed picture name becomes a resolved file name, and the two text helpers that find
 * a character and turn letters to capitals. Cases turn a std::string into a length-counted text,
 * call the function and compare the result. Positions in such a text count from 1, and it is full
 * at 255 characters.
 */
#include "app/picture_name.h"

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

struct NameCase {
  const char* given;
  const char* resolved;
};

// Only a backslash separates directories here, so the dot in bilder.alt/mond passes for an
// extension and nothing is added. A dot as twelfth character still counts, one as thirteenth does
// not: eleven letters and .vek stay, twelve get a second .VEK.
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
      {"bilder.alt/mond", "BILDER.ALT/MOND"},
      {"d:\\bilder\\", "D:\\BILDER\\.VEK"},
      {"", ".VEK"},
      {"abcdefghijk.vek", "ABCDEFGHIJK.VEK"},
      {"abcdefghijkl.vek", "ABCDEFGHIJKL.VEK.VEK"},
      {"abcdefghijklmnop", "ABCDEFGHIJKLMNOP.VEK"},
      {"b\x84r", "B\x84R.VEK"},
      {"\x81\x94\x84z", "\x81\x94\x84Z.VEK"},
  };
  for (const NameCase& c : cases) {
    BoundedText name = Text(c.given);
    ResolvePictureName(name);
    EXPECT_EQ(Str(name), c.resolved) << "given " << c.given;
  }
}

// 251 letters leave room for all of .VEK, 252 for .VE, 253 for .V, 254 for the dot and 255 for
// nothing.
TEST(ResolvePictureName, CutsTheExtensionAt255Characters) {
  for (int length : {251, 252, 253, 254, 255}) {
    BoundedText name = Text(std::string(static_cast<std::size_t>(length), 'a'));
    ResolvePictureName(name);
    std::string expected = std::string(static_cast<std::size_t>(length), 'A') + ".VEK";
    expected.resize(255 < expected.size() ? 255 : expected.size());
    EXPECT_EQ(Str(name), expected) << length;
  }
}

TEST(ResolvePictureName, BackslashAtPosition255LeavesAnEmptyWindow) {
  BoundedText name = Text(std::string(254, 'x') + "\\");
  ResolvePictureName(name);
  EXPECT_EQ(name.length, 255);
  EXPECT_EQ(name.At(255), '\\');
}

TEST(LastIndexOf, FindsTheLastOccurrenceOrZero) {
  EXPECT_EQ(LastIndexOf('\\', Text("")), 0);
  EXPECT_EQ(LastIndexOf('\\', Text("abc")), 0);
  EXPECT_EQ(LastIndexOf('\\', Text("a\\b\\c")), 4);
  EXPECT_EQ(LastIndexOf('\\', Text("\\")), 1);
  std::string full(255, 'q');
  EXPECT_EQ(LastIndexOf('z', Text(full)), 0);
  full[254] = 'z';
  full[0] = 'z';
  EXPECT_EQ(LastIndexOf('z', Text(full)), 255);
}

TEST(UpcaseText, ChangesOnlyAtoZAndKeepsTheLength) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  BoundedText text = Text(all);
  ASSERT_EQ(text.length, 255);
  // Source and target are the same text here, so the function must work in place; the pair below
  // checks that a separate source stays unchanged.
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
