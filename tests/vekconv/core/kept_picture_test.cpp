// A VEK picture made into a PNG's rows and notes, and made again from
// them, is the same picture: the rows the viewer reads, the leading lines
// byte for byte, the format, the form of the rows and the terminator, for
// rows on lines and back to back behind leading lines of every kind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "app/verdict/viewer_verdict.h"
#include "support/memory_files.h"
#include "support/vek_builder.h"
#include "vekconv/core/image_rows.h"
#include "vekconv/core/image_to_vek.h"
#include "vekconv/core/picture_notes.h"
#include "vekconv/core/picture_rows.h"

namespace vekconv {
namespace {

using vekshow::testing::EncodeRow;
using vekshow::testing::MemoryFileSystem;

// The picture's rows as the reader gives them, with what is kept of it.
struct Made {
  bool ok = false;
  std::string reason;
  std::uint32_t width = 0;
  std::vector<std::uint8_t> levels;
  KeptPicture kept;
};

// Fills a Made while the rows arrive. Begin has to come first: it sets the width by which Row
// knows how many bytes to take.
class Rows final : public RowConsumer {
 public:
  explicit Rows(MemoryFileSystem& files, Made& made) : files_(files), made_(made) {}
  bool Begin(const RowShape& shape) override {
    made_.width = shape.width;
    // A shape without a picture fails here before the pointer is followed, and the outcome then
    // carries the text of Failure.
    return shape.picture != nullptr && KeepPicture(files_, *shape.picture, made_.kept);
  }
  bool Row(const std::uint8_t* pixels) override {
    made_.levels.insert(made_.levels.end(), pixels, pixels + made_.width);
    return true;
  }
  bool End() override { return true; }
  std::string Failure() const override { return "the notes do not read"; }

 private:
  MemoryFileSystem& files_;
  Made& made_;
};

Made MakePng(const std::string& file) {
  MemoryFileSystem files;
  files.AddFile("VEK", file);
  Made made;
  Rows rows(files, made);
  std::atomic<bool> cancel{false};
  const Outcome outcome = MakePictureRows(files, "bild", Target::kPng, Options{}, rows, cancel);
  made.ok = outcome.ok;
  made.reason = outcome.reason;
  return made;
}

// png must come from a reading that went well: after a failed one the width may still be 0, and
// the height below is found by dividing by it.
std::string MakeVek(const Made& png, Options options = {}) {
  std::vector<std::uint8_t> rgba;
  // Each level becomes four bytes, its grey three times and an opaque alpha, so a row of 280
  // points takes 1120 bytes. The mask keeps the index within the four levels.
  for (std::uint8_t level : png.levels)
    for (int channel = 0; channel < 4; ++channel) rgba.push_back(channel == 3 ? 255 : vekshow::kGreyOfLevel[level & 3]);
  const auto height = static_cast<std::uint32_t>(png.levels.size() / png.width);
  RgbaRows image(rgba.data(), png.width, height);
  MemorySink sink;
  std::atomic<bool> cancel{false};
  const Outcome outcome = EncodeImage(image, sink, WithKeptPicture(std::move(options), png.kept, png.width), cancel);
  // An EXPECT, since the ASSERT macros return without a value and this function gives back a
  // string.
  EXPECT_TRUE(outcome.ok) << outcome.reason;
  return sink.bytes;
}

vekshow::PictureOutcome Judged(const std::string& file) {
  return vekshow::JudgePictureInMemory(file.data(), file.size(), "bild").outcome;
}

// 140 and 140 points make 280, the width of a format 5 row: 56 times the format number.
std::string Row(char a, char b) { return EncodeRow(std::string(140, a) + std::string(140, b)); }

TEST(KeptPicture, TheSamePictureComesBack) {
  const std::string rows = Row('1', '2') + Row('3', '0') + Row('2', '2');
  struct Case {
    const char* name;
    std::string file;
  };
  // clang-format off
  const Case cases[] = {
      {"lines behind a line",           "Mond\r\n//vkpic\r\nSOP5\r\n" + Row('1', '2') + "\r\n" + Row('3', '1') + "\r\neop\r\n"},
      {"lines behind none, no eop",     "//vkpic\r\nSOP5\r\n" + Row('1', '2') + "\r\nkurz\r\n" + Row('3', '1') + "\r\n"},
      {"lines behind odd bytes",        std::string("\x01\xfe\n\x7f\r\r\n\r", 8) + "//vkpic\rSOP5\r" + Row('2', '0') + "\r"},
      {"unbroken behind one line",      "x\r\n//vkpic\r\nSOP5\r\n" + rows + "eop\r\n"},
      {"unbroken behind one, no eop",   "x\r\n//vkpic\r\nsop5\r\n" + rows},
      {"unbroken behind two lines",     "eins\r\nzwei\r\n//vkpic\r\nSOP5\r\n" + rows + "eop\r\n"},
      {"unbroken behind four lines",    "1\r\n2\r\n3\r\n4\r\n//vkpic\r\nSOP5\r\n" + rows},
      {"unbroken behind none",          "//vkpic\r\nSOP5\r\n" + rows + "\r\n" + rows + "\r\neop\r\n"},
      {"unbroken with breaks in it",    "x\r\n//vkpic\r\nSOP5\r\n" + rows + "\n" + rows + "\r" + rows.substr(0, 79) + "\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made first = MakePng(c.file);
    ASSERT_TRUE(first.ok) << first.reason;
    const std::string again = MakeVek(first);
    // The file made again is read once more, and the two readings are compared, not the two files:
    // the row "kurz" has a wrong length and comes back as a full row, so the bytes may differ
    // there.
    const Made second = MakePng(again);
    ASSERT_TRUE(second.ok) << second.reason;
    EXPECT_EQ(second.width, first.width);
    EXPECT_EQ(second.levels, first.levels);
    EXPECT_EQ(second.kept.leading, first.kept.leading);
    // The notes of both readings could agree and the file still be wrong, so the bytes at its
    // start are looked at too. With no leading lines this compares two empty strings.
    EXPECT_EQ(again.substr(0, first.kept.leading.size()), first.kept.leading);
    const vekshow::PictureOutcome before = Judged(c.file);
    const vekshow::PictureOutcome after = Judged(again);
    EXPECT_EQ(after.format, before.format);
    EXPECT_EQ(after.unbroken, before.unbroken);
    EXPECT_EQ(after.terminated, before.terminated);
    EXPECT_EQ(after.leadingLines, before.leadingLines);
    EXPECT_EQ(vekshow::PictureRows(after), vekshow::PictureRows(before));
  }
}

TEST(KeptPicture, TheCommandLineHasTheLastWord) {
  const Made png = MakePng("eins\r\n//vkpic\r\nSOP5\r\n" + Row('1', '2') + Row('3', '0') + "eop\r\n");
  ASSERT_TRUE(png.ok);
  Options given;
  given.leading = "neu";
  given.leadingGiven = true;
  given.eop = false;
  given.format = 5;
  const std::string again = MakeVek(png, given);
  // The given text has no line end; CR LF is put behind it, which makes five bytes.
  EXPECT_EQ(again.substr(0, 5), "neu\r\n");
  const vekshow::PictureOutcome read = Judged(again);
  // Nothing set above speaks of the form of the rows, so the unbroken rows of the notes stay,
  // while the given eop = false wins over the file's own "eop".
  EXPECT_TRUE(read.unbroken);
  EXPECT_FALSE(read.terminated);
  // A picture narrower than its kept format takes that format still; one
  // wider than it the format that holds it.
  Made narrow = MakePng("x\r\n//vkpic\r\nSOP2\r\n" + EncodeRow(std::string(112, '1')) + "\r\n");
  ASSERT_TRUE(narrow.ok);
  narrow.kept.format = 4;
  EXPECT_EQ(Judged(MakeVek(narrow)).format, 4);
  narrow.kept.format = 1;
  // Format 4 is 224 points wide and has room for the 112 of this picture, so it was kept. Format 1
  // holds 56, too few, and the picture takes format 2, which holds just 112.
  EXPECT_EQ(Judged(MakeVek(narrow)).format, 2);
}

}  // namespace
}  // namespace vekconv
