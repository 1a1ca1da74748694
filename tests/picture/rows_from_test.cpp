// Rows read again from where the whole reading noted them: from any row on,
// the same row texts, numbered from there, and the same end.
#include "picture/rows_from.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/vek_reader.h"
#include "support/recording_sink.h"
#include "support/texts.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

using testing::UniformRow;

// Every row text with where the next one starts.
class NotingSink final : public RowSink {
 public:
  // The reader takes its sink at construction, so the sink can learn of the reader only
  // afterwards. Call this before ReadPicture: BeginRows and TakeRow both go through reader_, which
  // is null until then.
  void Watch(PictureReader& reader) { reader_ = &reader; }
  void BeginRows(std::int16_t) override { starts.push_back(NextRowOffset(*reader_)); }
  void TakeRow(const BoundedText& text, std::uint64_t) override {
    texts.push_back(testing::AsString(text));
    // BeginRows notes the first start and each TakeRow the next one, so starts holds one entry
    // more than texts and starts[i] is where texts[i] begins.
    starts.push_back(NextRowOffset(*reader_));
  }
  std::vector<std::string> texts;
  std::vector<std::uint64_t> starts;

 private:
  PictureReader* reader_ = nullptr;
};

class KeptTexts final : public RowSink {
 public:
  void TakeRow(const BoundedText& text, std::uint64_t row) override {
    // The size before the push is the number expected, so a partial reading has to count from 0 at
    // its own first row, not from the row's place in the whole picture.
    EXPECT_EQ(row, texts.size());
    texts.push_back(testing::AsString(text));
  }
  std::vector<std::string> texts;
};

// The lines that are hard to start in the middle of: empty lines, lines of
// other lengths, lone LFs, lines beyond 255 characters, CR alone; format 5
// on lines and unbroken rows with breaks between their chunks.
std::vector<std::string> Pictures() {
  std::string lines = "lead\r\n//vkpic\r\nSOP2\r\n";
  std::string lines5 = "//vkpic\r\nSOP5\r\n";
  std::string unbroken = "lead\r\n//vkpic\r\nSOP5\r\n";
  for (int i = 0; i < 40; ++i) {
    const std::string row = UniformRow(2, static_cast<char>('0' + i % 4));
    switch (i % 7) {
      case 1: lines += "\r\n"; break;
      // The LF takes the place of the row's first character, so this text keeps the full row
      // length although it begins with a line break character.
      case 2: lines += "\n" + row.substr(1) + "\r\n"; break;
      case 3: lines += std::string(300, 'q') + "\r\n"; break;
      case 4: lines += row + "\r"; break;
      case 5: lines += row + "\r\n\n"; break;
      default: lines += row + "\r\n"; break;
    }
    lines5 += UniformRow(5, static_cast<char>('0' + i % 4)) + (i % 5 == 2 ? "x\r\n" : "\r\n");
    unbroken += UniformRow(5, static_cast<char>('0' + i % 4)) + (i % 6 == 1 ? "\r\n" : i % 6 == 4 ? "ab\n" : "");
  }
  // The last picture has no eop. The row for i = 39 adds no break (39 % 6 is 3), so the 17
  // characters cut off come out of that row and the file ends in the middle of a chunk.
  return {lines + "eop\r\nbehind\r\n", lines5, unbroken + "\r\neop\r\n", unbroken.substr(0, unbroken.size() - 17)};
}

TEST(ReadRowsFrom, ReadsFromANotedRowAsTheWholeReadingDid) {
  for (const std::string& file : Pictures()) {
    testing::ReaderRig rig;
    rig.fileSystem.AddFile("BILD.VEK", file);
    NotingSink noting;
    PictureReader reader(rig.files, rig.name, noting);
    noting.Watch(reader);
    const PictureOutcome whole = ReadPicture(reader);
    ASSERT_EQ(whole.verdict, PictureVerdict::kAccepted);
    ASSERT_EQ(noting.texts.size(), whole.rowTexts);
    // Each row is tried as a start, so every kind of line from Pictures comes first once.
    for (std::size_t from = 0; from < noting.texts.size(); ++from) {
      SCOPED_TRACE("from row " + std::to_string(from) + (whole.unbroken ? " unbroken" : ""));
      KeptTexts kept;
      const PictureOutcome part =
          ReadRowsFrom(rig.fileSystem, rig.name, {whole.format, whole.unbroken}, noting.starts[from], kept);
      EXPECT_EQ(part.verdict, PictureVerdict::kAccepted);
      EXPECT_EQ(part.format, whole.format);
      EXPECT_EQ(part.unbroken, whole.unbroken);
      EXPECT_EQ(part.rowTexts, whole.rowTexts - from);
      EXPECT_EQ(part.terminated, whole.terminated);
      EXPECT_EQ(kept.texts,
                std::vector<std::string>(noting.texts.begin() + static_cast<std::ptrdiff_t>(from), noting.texts.end()));
      // The reader of the whole picture still exists here, so this holds only if both that reading
      // and the partial one have closed their files.
      EXPECT_EQ(rig.fileSystem.OpenHandles(), 0);
    }
  }
}

TEST(ReadRowsFrom, AFileThatDoesNotOpenFailsAtItsOwnSite) {
  testing::MemoryFileSystem files;
  files.AddUnopenable("BILD.VEK", 13);
  KeptTexts kept;
  for (bool unbroken : {false, true}) {
    // The opening fails before the offset matters; 100 is just some place in the file. The flag
    // alone decides which of the two sites is reported.
    const PictureOutcome outcome = ReadRowsFrom(files, MakeText("BILD.VEK"), {5, unbroken}, 100, kept);
    EXPECT_EQ(outcome.verdict, PictureVerdict::kFileFailed);
    EXPECT_EQ(outcome.error, 13);
    EXPECT_EQ(outcome.site, unbroken ? IoSite::RowsByteOpen : IoSite::RowsTextOpen);
  }
}

}  // namespace
}  // namespace vekshow
