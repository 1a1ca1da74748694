// What a VEK picture's PNG keeps of its file, and what a PNG's notes give
// back: vekconv's own, and those of PNGs from elsewhere or edited there.
#include "vekconv/core/picture_notes.h"

#include <gtest/gtest.h>

#include <string>

#include "code_page_437_stand_in.h"
#include "support/memory_files.h"

namespace vekconv {
namespace {

// Writing and reading go through the same code page; bytes such as \xfe in the leading lines come
// back only if both sides agree on it.
const testing::CodePageStandIn kCodePage;

// The title and the time are fixed here, so the cases differ only in their form and their leading
// lines. leadingKept stays at its default; the test of dropped lines sets it to false itself.
KeptPicture Kept(std::int16_t format, bool unbroken, bool terminated, std::string leading) {
  KeptPicture kept;
  kept.format = format;
  kept.unbroken = unbroken;
  kept.terminated = terminated;
  kept.leading = std::move(leading);
  kept.title = "B\xc3\xa4r.vek";
  kept.hasTime = true;
  kept.modified = 700000000;
  return kept;
}

// Gives the first text with that keyword, or null. The pointer leads into notes.texts, so it holds
// only while notes lives and its texts are left alone.
const PngText* Find(const PngNotes& notes, const std::string& keyword) {
  for (const PngText& text : notes.texts)
    if (text.keyword == keyword) return &text;
  return nullptr;
}

TEST(PictureNotes, KeepTheFileAndGiveItBack) {
  const KeptPicture cases[] = {
      Kept(3, false, true, "Haus mit Baum\r\n"),
      Kept(5, true, true, "Mond\r\n"),
      Kept(5, true, false, "eins\r\nzwei\r\n"),
      Kept(1, false, false, ""),
      Kept(2, false, true, std::string("\x01\x7f\xfe\r\n\n\r", 7)),
  };
  for (const KeptPicture& kept : cases) {
    SCOPED_TRACE(kept.leading);
    const PngNotes notes = NotesOf(kept, kCodePage);
    KeptPicture back;
    ASSERT_TRUE(KeptPictureOf(notes, kCodePage, back));
    EXPECT_EQ(back.format, kept.format);
    EXPECT_EQ(back.unbroken, kept.unbroken);
    EXPECT_EQ(back.terminated, kept.terminated);
    // True for the case without leading lines too: a missing Description by itself does not mean
    // that lines were lost.
    EXPECT_TRUE(back.leadingKept);
    EXPECT_EQ(back.leading, kept.leading);
    EXPECT_EQ(back.title, kept.title);
    EXPECT_TRUE(back.hasTime);
    EXPECT_EQ(back.modified, kept.modified);
    // No leading lines, no Description.
    EXPECT_EQ(Find(notes, kDescriptionKeyword) != nullptr, !kept.leading.empty());
  }
}

TEST(PictureNotes, StandInTheChunksAsTheyAreDocumented) {
  const PngNotes notes = NotesOf(Kept(5, true, false, "Mond\r\n"), kCodePage);
  ASSERT_EQ(notes.texts.size(), 3u);
  EXPECT_EQ(notes.texts[0].keyword, "Title");
  EXPECT_TRUE(notes.texts[0].international);
  EXPECT_EQ(notes.texts[1].keyword, "Description");
  // CR LF stands as a single LF in the chunk, the line separator of PNG texts; the round trip
  // above still gets the CR LF back.
  EXPECT_EQ(notes.texts[1].text, "Mond\n");
  EXPECT_EQ(notes.texts[2].keyword, "vekconv");
  EXPECT_FALSE(notes.texts[2].international);
  EXPECT_EQ(notes.texts[2].text, "format=5 rows=unbroken eop=no");
  ASSERT_TRUE(notes.hasTime);
  // 700000000 s: 1992-03-07 20:26:40 UTC.
  EXPECT_EQ(notes.time.year, 1992);
  EXPECT_EQ(notes.time.month, 3);
  EXPECT_EQ(notes.time.day, 7);
  EXPECT_EQ(notes.time.hour, 20);
  EXPECT_EQ(notes.time.minute, 26);
  EXPECT_EQ(notes.time.second, 40);
}

TEST(PictureNotes, PngsThatAreNotVekconvsKeepNothing) {
  KeptPicture kept;
  PngNotes foreign;
  foreign.texts.push_back({"Description", "a photograph", true});
  // Other programs write a Description too; without a vekconv text beside it, it gives nothing
  // back.
  EXPECT_FALSE(KeptPictureOf(foreign, kCodePage, kept));
  // Refused in turn: a format above 5, no rows, no format, and a number with a letter behind it.
  for (const char* words : {"format=6 rows=lines eop=yes", "format=3 eop=yes", "rows=lines eop=yes", "format=3x"}) {
    PngNotes notes;
    notes.texts.push_back({"vekconv", words, false});
    EXPECT_FALSE(KeptPictureOf(notes, kCodePage, kept)) << words;
  }
  // Words of a later vekconv are passed over; only format 5 is unbroken.
  PngNotes later;
  later.texts.push_back({"vekconv", "format=3 rows=unbroken eop=yes colour=none", false});
  ASSERT_TRUE(KeptPictureOf(later, kCodePage, kept));
  EXPECT_EQ(kept.format, 3);
  EXPECT_FALSE(kept.unbroken);
  EXPECT_FALSE(kept.hasTime);
}

TEST(PictureNotes, LeadingLinesThatWouldMoveTheMarkerAreNotTaken) {
  // Edited elsewhere: a marker line of its own, a Ctrl-Z, no line break at
  // the end. The picture is then made with the default leading line.
  for (const char* text : {"eins\n//vkpic\nzwei\n", "eins\x1a\n", "ohne Zeilenende"}) {
    // Only the Description is changed and the vekconv text stays good, so the refusal below comes
    // from the lines themselves. "ohne Zeilenende", for one, would leave the marker on the same
    // line as the text.
    PngNotes notes = NotesOf(Kept(2, false, true, "x\r\n"), kCodePage);
    for (PngText& note : notes.texts)
      if (note.keyword == kDescriptionKeyword) note.text = text;
    KeptPicture kept;
    ASSERT_TRUE(KeptPictureOf(notes, kCodePage, kept));
    EXPECT_FALSE(kept.leadingKept) << text;
  }
}

TEST(PictureNotes, LeadingLinesTooLongAreDropped) {
  KeptPicture kept = Kept(1, false, true, "");
  kept.leadingKept = false;
  const PngNotes notes = NotesOf(kept, kCodePage);
  EXPECT_EQ(Find(notes, kDescriptionKeyword), nullptr);
  // The words leading=dropped tell this PNG from that of a picture which had no leading lines,
  // since neither has a Description.
  EXPECT_EQ(Find(notes, kKeptKeyword)->text, "format=1 rows=lines eop=yes leading=dropped");
  KeptPicture back;
  ASSERT_TRUE(KeptPictureOf(notes, kCodePage, back));
  EXPECT_FALSE(back.leadingKept);
}

TEST(PictureNotes, KeepPictureReadsTheLeadingLinesOfTheFile) {
  vekshow::testing::MemoryFileSystem files;
  const std::string leading = "eins\r\nzwei\rdrei\n\r\n";
  files.AddFile("VEK", leading + "//vkpic\r\nSOP1\r\neop\r\n");
  vekshow::PictureOutcome reading;
  reading.format = 1;
  reading.terminated = true;
  // The marker starts behind 6 + 5 + 5 + 2 = 18 bytes, and these are kept as they are, with all
  // three kinds of line end.
  reading.markerStart = leading.size();
  KeptPicture kept;
  ASSERT_TRUE(KeepPicture(files, reading, kept));
  EXPECT_EQ(kept.leading, leading);
  // One byte over the limit. The call still succeeds, for the picture can do without its lines;
  // and since kept is used again, the 18 bytes of the first call must be cleared from it.
  reading.markerStart = kMaxKeptLeading + 1;
  ASSERT_TRUE(KeepPicture(files, reading, kept));
  EXPECT_FALSE(kept.leadingKept);
  EXPECT_TRUE(kept.leading.empty());
}

TEST(PngTime, ConvertsBothWays) {
  struct Case {
    std::int64_t seconds;
    PngTime time;
  };
  // clang-format off
  const Case cases[] = {
      {0,           {1970, 1, 1, 0, 0, 0}},
      {951782400,   {2000, 2, 29, 0, 0, 0}},
      {-1,          {1969, 12, 31, 23, 59, 59}},
      {4102444799,  {2099, 12, 31, 23, 59, 59}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // -1 has to be rounded down to the last day of 1969, not towards zero; 4102444799 no longer
    // fits in 32 signed bits.
    const PngTime time = PngTimeOf(c.seconds);
    EXPECT_EQ(std::tie(time.year, time.month, time.day, time.hour, time.minute, time.second),
              std::tie(c.time.year, c.time.month, c.time.day, c.time.hour, c.time.minute, c.time.second))
        << c.seconds;
    std::int64_t back = 0;
    ASSERT_TRUE(SecondsOf(c.time, back));
    EXPECT_EQ(back, c.seconds);
  }
  std::int64_t seconds = 0;
  // 2001 has no 29 February, there is no month 13, and the hours end at 23.
  for (PngTime bad : {PngTime{2001, 2, 29, 0, 0, 0}, PngTime{2000, 13, 1, 0, 0, 0}, PngTime{2000, 1, 1, 24, 0, 0}})
    EXPECT_FALSE(SecondsOf(bad, seconds)) << bad.year << "-" << bad.month << "-" << bad.day << " " << bad.hour;
}

}  // namespace
}  // namespace vekconv
