// The bytes of a VEK file and the viewer's lines as UTF-8: what stands for
// what, that every byte comes back as it was, and how text from elsewhere
// (characters code page 437 lacks, UTF-8 that is not well formed) is taken.
#include "vekconv/core/code_page_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "code_page_437_stand_in.h"

namespace vekconv {
namespace {

const testing::CodePageStandIn kCodePage;

TEST(FileText, StandsForItsBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {"ASCII",                  "Mond 1991",            "Mond 1991"},
      {"CR LF is a line break",  "a\r\nb\r\n",           "a\nb\n"},
      {"a CR alone is its sign", "a\rb",                 "a\u266Ab"},
      {"an LF alone too",        "a\nb",                 "a\u25D9b"},
      {"LF CR is two signs",     "\n\r",                 "\u25D9\u266A"},
      {"CR CR LF",               "\r\r\n",               "\u266A\n"},
      {"NUL, Ctrl-A, tab, DEL",  std::string("\0\1\t\x7f", 4), "\u2400\u263A\u25CB\u2302"},
      {"umlauts of the code page", "B\x84r \x99l \xe1",  "Bär Öl ß"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8OfFileText(c.bytes, kCodePage), c.text) << c.name;
    EXPECT_EQ(FileTextOfUtf8(c.text, kCodePage), c.bytes) << c.name;
  }
}

TEST(FileText, EveryByteComesBackAsItWas) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(static_cast<std::size_t>(random() % 64), '\0');
    for (char& b : bytes) {
      // CR and LF often, so that they meet in every order.
      const unsigned pick = random() % 4;
      b = static_cast<char>(pick == 0 ? '\r' : pick == 1 ? '\n' : random() % 256);
    }
    const std::string text = Utf8OfFileText(bytes, kCodePage);
    EXPECT_EQ(WellFormedUtf8(text), text);
    ASSERT_EQ(FileTextOfUtf8(text, kCodePage), bytes) << "round " << round;
  }
}

TEST(FileText, TextFromElsewhere) {
  // Characters code page 437 lacks are "?"; control characters as another
  // program writes them stand for themselves.
  EXPECT_EQ(FileTextOfUtf8("Preis: 5 \u20AC", kCodePage), "Preis: 5 ?");
  EXPECT_EQ(FileTextOfUtf8("a\rb\tc", kCodePage), "a\rb\tc");
  EXPECT_EQ(FileTextOfUtf8("\xff", kCodePage), "?");
}

TEST(ScreenText, IsWhatTheScreenShows) {
  // The viewer's line as a terminal in code page 437 shows it: a CR LF is
  // no line break there.
  EXPECT_EQ(Utf8OfScreenText("Ung\x81ltiges VEK-Format: sop7 !", kCodePage), "Ungültiges VEK-Format: sop7 !");
  EXPECT_EQ(Utf8OfScreenText("B\x8eR\r\n", kCodePage), "BÄR\u266A\u25D9");
}

TEST(Utf8, IllFormedBytesAreReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string characters;
  };
  // clang-format off
  const Case cases[] = {
      {"well formed",          "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", U"aä€😀"},
      {"a lone continuation",  "\x80z",                 U"\uFFFDz"},
      {"overlong",             "\xc0\xaf",              U"\uFFFD\uFFFD"},
      {"overlong of three",    "\xe0\x80\xaf",          U"\uFFFD\uFFFD\uFFFD"},
      {"a surrogate",          "\xed\xa0\x80",          U"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF",      "\xf4\x90\x80\x80",      U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short",            "ab\xe2\x82",            U"ab\uFFFD\uFFFD"},
      {"a Latin-1 name",       "B\xe4r.vek",            U"B\uFFFDr.vek"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::u32string read;
    for (std::size_t at = 0; at < c.bytes.size();) read += NextUtf8(c.bytes, at);
    EXPECT_EQ(read, c.characters) << c.name;
    std::string written;
    for (char32_t character : c.characters) AppendUtf8(written, character);
    EXPECT_EQ(WellFormedUtf8(c.bytes), written) << c.name;
  }
}

}  // namespace
}  // namespace vekconv
