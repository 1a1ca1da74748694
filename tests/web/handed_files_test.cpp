// The page's file system finds the handed-in file by the viewer's resolved
// name as the Linux host finds one on disk.
#include "web/host/handed_files.h"

#include <gtest/gtest.h>

#include "picture/picture_name.h"
#include "platform/text/code_page_437.h"
#include "web/page_sides.h"

namespace vekshow::testing {
namespace {

struct NameCase {
  std::u32string file;
  std::u32string given;
  bool opens;
};

TEST(HandedFilesTest, FindsTheFileByTheResolvedName) {
  // clang-format off
  const NameCase cases[] = {
      {U"mond.vek", U"mond.vek", true},
      {U"mond.vek", U"mond", true},
      {U"MOND.VEK", U"Mond.Vek", true},
      {U"mond.vek", U"mond.ve", false},
      {U"Preis \u20AC.vek", U"Preis \u20AC.vek", true},
      {U"\u0141\u00F3d\u017A.vek", U"\u0141\u00F3d\u017A.vek", true},
      {U"\u0158eka.vek", U"\u0158eka", true},
      {U"\u0417\u0438\u043C\u0430.vek", U"\u0417\u0438\u043C\u0430.vek", true},
      {U"\u96EA\u666F.vek", U"\u96EA\u666F.vek", true},
      // Such a character matches only itself, not another that also
      // stands as "?", nor a typed "?".
      {U"a\u20AC.vek", U"a\u0416.vek", false},
      {U"a\u20AC.vek", U"a?.vek", false},
      // A wildcard opens nothing, not even a file of that name.
      {U"a?.vek", U"a?.vek", false},
      {U"ab.vek", U"a*.vek", false},
      // Only a to z change case: the umlauts do not.
      {U"\u00E4.vek", U"\u00C4.vek", false},
      {U"b\u00E4r.vek", U"B\u00E4R.VEK", true},
  };
  // clang-format on
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.file.begin(), c.file.end()));
    StringBytes bytes("x");
    HandedFileSystem files;
    files.Hand(c.file, bytes);
    BoundedText name;
    GivenCharacters spelling;
    TakeGivenName(c.given, name, spelling);
    files.UseSpelling(spelling);
    ResolvePictureName(name);
    int handle = -1;
    EXPECT_EQ(files.Open(name, handle) == kIoOk, c.opens);
    if (!c.opens) {
      EXPECT_EQ(files.Open(name, handle), 2);  // ENOENT, as on the Linux host
      EXPECT_EQ(handle, -1);
    }
  }
}

TEST(HandedFilesTest, TheFileSpelledExactlyWinsOverTheFirst) {
  StringBytes lower("lower");
  StringBytes upper("upper");
  HandedFileSystem files;
  files.Hand(U"bild.vek", lower);
  files.Hand(U"BILD.VEK", upper);
  int handle = -1;
  ASSERT_EQ(files.Open(MakeText("BILD.VEK"), handle), kIoOk);
  char got[8] = {};
  std::size_t count = 0;
  ASSERT_EQ(files.Read(handle, got, sizeof got, count), kIoOk);
  EXPECT_EQ(std::string(got, count), "upper");
}

TEST(HandedFilesTest, ReadsSeeksAndClosesEachOpeningOnItsOwn) {
  StringBytes bytes("0123456789");
  HandedFileSystem files;
  files.Hand(U"a.vek", bytes);
  int text = -1;
  int raw = -1;
  ASSERT_EQ(files.Open(MakeText("A.VEK"), text), kIoOk);
  ASSERT_EQ(files.Open(MakeText("A.VEK"), raw), kIoOk);
  ASSERT_NE(text, raw);
  char buffer[4];
  std::size_t got = 0;
  ASSERT_EQ(files.Read(text, buffer, 4, got), kIoOk);
  ASSERT_EQ(files.Seek(raw, 8), kIoOk);
  ASSERT_EQ(files.Read(raw, buffer, 4, got), kIoOk);
  EXPECT_EQ(std::string(buffer, got), "89");
  ASSERT_EQ(files.Read(raw, buffer, 4, got), kIoOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(files.Read(text, buffer, 4, got), kIoOk);
  EXPECT_EQ(std::string(buffer, got), "4567");
  std::uint64_t size = 0;
  ASSERT_EQ(files.Size(text, size), kIoOk);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(files.Close(text), kIoOk);
  EXPECT_NE(files.Read(text, buffer, 4, got), kIoOk);
  EXPECT_NE(files.Close(text), kIoOk);
}

TEST(CodePage437Test, EveryByteGoesToUnicodeAndBack) {
  for (int byte = 0; byte < 256; ++byte) {
    char32_t c = UnicodeOfCodePage437(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(CodePage437OfUnicode(c), byte) << byte;
  }
  EXPECT_EQ(UnicodeOfCodePage437(129), U'\u00FC');
  EXPECT_EQ(UnicodeOfCodePage437(148), U'\u00F6');
  EXPECT_EQ(UnicodeOfCodePage437(225), U'\u00DF');
  EXPECT_EQ(CodePage437OfUnicode(U'\u20AC'), -1);
}

}  // namespace
}  // namespace vekshow::testing
