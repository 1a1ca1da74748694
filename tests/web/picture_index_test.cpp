// The whole picture read where it is in sight: any range of rows, read
// again from the nearest note, gives the rows a reading of the whole file
// gives.
#include "web/picture_index.h"

#include <gtest/gtest.h>

#include <cstring>

#include "picture/vek_format.h"
#include "picture/vek_reader.h"
#include "platform/files/buffered_files.h"
#include "support/vek_builder.h"
#include "web/page_run.h"
#include "web/page_sides.h"

namespace vekshow::testing {
namespace {

// Every row of the file as levels, read by the reader from the start.
class AllRows final : public RowSink {
 public:
  // Must come before the first row, since TakeRow takes the row's width and expected length from
  // this format.
  void BeginRows(std::int16_t format) override { format_ = format; }
  void TakeRow(const BoundedText& text, std::uint64_t) override {
    // Starts as black. A text that is not exactly as long as the format asks, an empty line for
    // one, is not decoded and stays a black row.
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(RowWidth(format_)), 0);
    if (text.length == RowLength(format_))
      for (int i = 0; i + 1 < text.length; i += 2)
        DecodePair(text.chars[i], text.chars[i + 1], levels.data() + static_cast<std::ptrdiff_t>(i / 2) * kPairPoints);
    rows.push_back(levels);
    last = text;
  }
  std::vector<std::vector<std::uint8_t>> rows;
  BoundedText last;

 private:
  std::int16_t format_ = 1;
};

// Gives the rows the index is measured against, by way of the plain reader and without
// PictureIndex.
std::vector<std::vector<std::uint8_t>> ReadWhole(const std::string& bytes) {
  StringBytes file(bytes);
  HandedFileSystem fileSystem;
  fileSystem.Hand(U"P", file);
  auto files = std::make_unique<BufferedFileService>(fileSystem);
  AllRows sink;
  const BoundedText name = MakeText("P");
  PictureReader reader(*files, name, sink);
  PictureOutcome outcome = ReadPicture(reader);
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so need a
  // void function.
  EXPECT_EQ(outcome.verdict, PictureVerdict::kAccepted) << outcome.error << " at " << static_cast<int>(outcome.site);
  // The reader passes the terminator line to the sink like a row. It is no part of the picture and
  // comes off again.
  if (outcome.terminated) sink.rows.pop_back();
  return sink.rows;
}

std::string Row(int format, int n) {
  // The levels depend on column and row: row 0 begins 0, 3, 2, 1, 0, 0. One row further adds 3
  // modulo 4 to each level, so a row differs in every pixel from its next three neighbours, and a
  // reading that is off by one row is noticed.
  std::string levels(static_cast<std::size_t>(56 * format), '0');
  for (std::size_t x = 0; x < levels.size(); ++x)
    levels[x] = static_cast<char>('0' + (x * 7 + static_cast<std::size_t>(n) * 3 + x / 5) % 4);
  return EncodeRow(levels);
}

// Pictures with the rows that are hard to start in the middle of: empty
// lines, lines of other lengths, lone LFs, lines beyond 255 characters,
// format 5 on lines and unbroken, breaks between chunks, Ctrl-Z bytes.
std::string LinePicture(int format, int rows) {
  std::string file = "lead\r\n//vkpic\r\nSOP" + std::to_string(format) + "\r\n";
  for (int i = 0; i < rows; ++i) {
    // The odd lines come back every 37 rows, so they keep falling at new distances from round row
    // numbers such as 256.
    switch (i % 37) {
      case 5: file += "\r\n"; break;
      // The LF replaces the row's first character, so the line keeps its full number of bytes.
      case 9: file += "\n" + Row(format, i).substr(1) + "\r\n"; break;
      case 13: file += std::string(300, 'q') + "\r\n"; break;
      // The second LF stands directly before the text of the next row.
      case 20: file += Row(format, i) + "\r\n\n"; break;
      default: file += Row(format, i) + "\r\n"; break;
    }
  }
  return file + "eop\r\n";
}

std::string UnbrokenPicture(int rows) {
  std::string file = "lead\r\n//vkpic\r\nSOP5\r\n";
  for (int i = 0; i < rows; ++i) {
    file += Row(5, i);
    // The three kinds of break follow periods of 29, 41 and 53 rows, which share no factor, so
    // their distances keep changing. Row 786 gets both a CR LF and a CR.
    if (i % 29 == 3) file += "\r\n";
    if (i % 41 == 7) file += "\r";
    if (i % 53 == 11) file += std::string(1, static_cast<char>(kCtrlZ));
  }
  // The unbroken rows do not end their line, so the terminator needs a line break before it.
  return file + "\r\neop\r\n";
}

struct IndexCase {
  const char* what;
  std::string bytes;
};

TEST(PictureIndexTest, AnyRangeReadsAsTheWholeFileReads) {
  // The last case cuts off the five bytes of "eop" and its CR LF, so the picture ends with the
  // file.
  const IndexCase cases[] = {
      {"format 1 on lines", LinePicture(1, 1000)},
      {"format 3 on lines", LinePicture(3, 900)},
      {"format 5 on lines", LinePicture(5, 1000)},
      {"format 5 unbroken", UnbrokenPicture(1200)},
      {"no terminator", LinePicture(2, 800).substr(0, LinePicture(2, 800).size() - 5)},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto whole = ReadWhole(c.bytes);
    StringBytes file(c.bytes);
    PictureIndex index(file);
    ASSERT_TRUE(index.Accepted());
    // Asserted, because the ranges below are computed from the height and index into `whole`.
    ASSERT_EQ(index.Height(), whole.size());
    EXPECT_GE(index.Notes().size(), whole.size() / PictureIndex::kRowsPerNote / 2) << "too few notes";
    const std::size_t width = static_cast<std::size_t>(index.Width());
    // Starts at the top, on and beside row 256, further inside, and three rows before the end,
    // where counts of 40 and 300 reach past the picture.
    for (std::uint64_t first : {std::uint64_t{0}, std::uint64_t{255}, std::uint64_t{256}, std::uint64_t{257},
                                std::uint64_t{511}, std::uint64_t{600}, index.Height() - 3}) {
      for (std::uint64_t count : {std::uint64_t{1}, std::uint64_t{40}, std::uint64_t{300}}) {
        SCOPED_TRACE("rows " + std::to_string(first) + " + " + std::to_string(count));
        // The rows that exist from `first` on. ReadRows is given the uncut count and must stop at
        // the end by itself, as the buffer has room for no more than these.
        const std::uint64_t got = std::min(count, index.Height() - first);
        // 9 is not a level, so a row that was not filled in fails the comparison.
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(got) * width, 9);
        ASSERT_TRUE(index.ReadRows(first, count, levels.data()));
        for (std::uint64_t r = 0; r < got; ++r)
          ASSERT_EQ(0, std::memcmp(levels.data() + r * width, whole[static_cast<std::size_t>(first + r)].data(), width))
              << "row " << first + r;
      }
    }
  }
}

TEST(PictureIndexTest, ABadFileHasNoRows) {
  StringBytes file("no picture here\r\n");
  PictureIndex index(file);
  EXPECT_FALSE(index.Accepted());
  EXPECT_EQ(index.Outcome().verdict, PictureVerdict::kNotVekFile);
  EXPECT_EQ(index.Height(), 0u);
}

// The gallery counts the rows without reading them one by one; it comes
// to the whole picture's rows.
TEST(PictureIndexTest, TheGallerysCountGivesTheRowsOfThePicture) {
  StringBytes file(LinePicture(4, 700));
  GalleryFacts facts = DescribeForGallery(file, U"p.vek");
  EXPECT_EQ(facts.exitCode, 0);
  EXPECT_EQ(facts.format, 4);
  EXPECT_EQ(facts.rows, 700u);
  PictureIndex index(file);
  EXPECT_EQ(index.Height(), 700u);
}

}  // namespace
}  // namespace vekshow::testing
