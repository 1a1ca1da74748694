// SPDX-License-Identifier: MIT
// Pictures read through libvek's C interface: the facts and the rows of a
// picture of every layout the viewer reads, the same from memory, from a
// stream that seeks and from one that cannot, row by row or all at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/vek_builder.h"
#include "vek_support.h"

namespace {

using vekshow::testing::EncodeRow;
using vekshow::testing::LineFile;
using vektest::AllRows;
using vektest::GreysOf;
using vektest::Handle;
using vektest::TestStream;

// A row of levels that differs from row to row.
std::string Levels(int format, int seed) {
  // Gives 56 * format characters from '0' to '3'. The seed sets both the run length and the
  // starting level: format 1 with seed 1 has runs of two from level 1, "11223300...", while seed 2
  // has runs of three from level 2, "222333000...".
  std::string levels;
  for (int x = 0; x < 56 * format; ++x) levels += static_cast<char>('0' + (x / (1 + seed % 5) + seed) % 4);
  return levels;
}

// One leading line of 6 bytes, "lead" with its CR and LF, which is why the cases built on this
// header expect 1 and 6 as their leading facts.
const std::string kHead5 = "lead\r\n//vkpic\r\nSOP5\r\n";

// One picture with everything the interface should report about it. The entries of `rows` also fix
// the expected row count, and `format` the width.
struct RowCase {
  const char* what;
  std::string file;
  int format;
  std::vector<std::string> rows;  // levels; "" for a row left black
  bool unbroken;
  bool terminated;
  std::uint64_t leadingLines;
  // Bytes in front of the marker line, line ends included: "x\ry\n\r" makes two lines and 5 bytes.
  std::uint64_t leadingSize;
  // Equals the number of "" entries in `rows`, so the two must be changed together.
  std::int64_t wrongRows;
};

// The order matters to TakesRowsOneAtATimeAndAgainFromTheStart, which picks the case at index 2
// for its mix of good and black rows. New cases belong at the end.
std::vector<RowCase> RowCases() {
  // Neighbouring rows get different seeds, so that rows swapped or read twice show up in the
  // comparison.
  const std::string a1 = Levels(1, 1), b1 = Levels(1, 2), a3 = Levels(3, 3), b3 = Levels(3, 4);
  const std::string a5 = Levels(5, 5), b5 = Levels(5, 6), c5 = Levels(5, 7);
  const std::string e3 = EncodeRow(a3);
  return {
      {"rows on lines and eop", LineFile(1, {EncodeRow(a1), EncodeRow(b1)}), 1, {a1, b1}, false, true, 1, 18, 0},
      {"the last row without a line end",
       "//vkpic\r\nSOP2\r\n" + EncodeRow(Levels(2, 1)) + "\r\n" + EncodeRow(Levels(2, 2)),
       2,
       {Levels(2, 1), Levels(2, 2)},
       false,
       false,
       0,
       0,
       0},
      {"rows of a wrong length are black",
       LineFile(3, {e3, e3.substr(0, 47), "", e3 + "x", "EOP", EncodeRow(b3)}),
       3,
       {a3, "", "", "", "", b3},
       false,
       true,
       1,
       18,
       4},
      {"CR alone ends a line, a lone LF is a character",
       "x\ry\n\r//vkpic\rsop 1\r" + EncodeRow(a1) + "\r\n" + EncodeRow(b1) + "\n\reop",
       1,
       {a1, ""},
       false,
       true,
       2,
       5,
       1},
      {"Ctrl-Z ends the rows",
       LineFile(1, {EncodeRow(a1)}, false) + "\x1a" + EncodeRow(b1),
       1,
       {a1},
       false,
       false,
       1,
       18,
       0},
      {"a header at the end: one empty row", "//vkpic\r\nSOP4\r\n", 4, {""}, false, false, 0, 0, 1},
      {"a header and eop: no rows", "//vkpic\r\nSOP4\r\neop\r\n", 4, {}, false, true, 0, 0, 0},
      {"format 5 on lines",
       kHead5 + EncodeRow(a5) + "\r\n" + EncodeRow(b5) + "\r\neop\r\n",
       5,
       {a5, b5},
       false,
       true,
       1,
       6,
       0},
      {"unbroken rows, CR and LF behind them two empty chunks",
       kHead5 + EncodeRow(a5) + EncodeRow(b5) + EncodeRow(c5) + "\r\neop\r\n",
       5,
       {a5, b5, c5, "", ""},
       true,
       true,
       1,
       6,
       2},
      {"unbroken rows to the end, the last chunk cut short",
       kHead5 + EncodeRow(a5) + EncodeRow(b5) + EncodeRow(c5).substr(0, 50),
       5,
       {a5, b5, ""},
       true,
       false,
       1,
       6,
       1},
  };
}

// Checks what is known once a picture is open, before any row is read. The count of wrong rows is
// left out because it is only known after reading.
void ExpectFacts(vek_picture* p, const RowCase& c) {
  EXPECT_EQ(vek_format(p), c.format);
  EXPECT_EQ(vek_width(p), 56u * static_cast<unsigned>(c.format));
  EXPECT_EQ(vek_rows(p), c.rows.size());
  EXPECT_EQ(vek_unbroken(p), c.unbroken ? 1 : 0);
  EXPECT_EQ(vek_terminated(p), c.terminated ? 1 : 0);
  EXPECT_EQ(vek_leading_lines(p), c.leadingLines);
  EXPECT_EQ(vek_leading_size(p), c.leadingSize);
}

TEST(LibvekReading, GivesTheFactsAndRowsOfEveryLayout) {
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.what);
    Handle h;
    ASSERT_EQ(vek_open_memory(h.p, c.file.data(), c.file.size()), VEK_OK) << vek_message(h.p, VEK_TEXT_ENGLISH);
    ExpectFacts(h.p, c);
    // The count is -1 while rows are still unread; a picture without rows has nothing to wait for
    // and says 0 at once.
    EXPECT_EQ(vek_wrong_rows(h.p), c.rows.empty() ? 0 : -1);
    const std::vector<std::uint8_t> greys = GreysOf(c.rows, vek_width(h.p));
    EXPECT_EQ(AllRows(h.p), greys);
    EXPECT_EQ(vek_wrong_rows(h.p), c.wrongRows);
    // Reads the whole picture a second time on the same handle, with no rewind in between. Levels
    // 0 to 3 times 85 give 0, 85, 170 and 255, so both kinds must agree.
    std::vector<std::uint8_t> levels = AllRows(h.p, VEK_LEVELS);
    for (std::uint8_t& level : levels) level = static_cast<std::uint8_t>(level * 85);
    EXPECT_EQ(levels, greys);

    // The buffer is 5 bytes longer than the text, and the '#' left at its end show that nothing is
    // written behind the text, not even a closing NUL.
    std::string leading(static_cast<std::size_t>(vek_leading_size(h.p)) + 5, '#');
    ASSERT_EQ(vek_leading_text(h.p, leading.data(), leading.size()), VEK_OK);
    EXPECT_EQ(leading, c.file.substr(0, static_cast<std::size_t>(c.leadingSize)) + "#####");
  }
}

// Whatever way the bytes come, the picture is the same: a stream that
// seeks is counted and read where it stands, one that cannot is kept.
TEST(LibvekReading, ReadsStreamsAsMemory) {
  for (const RowCase& c : RowCases()) {
    for (bool seekable : {true, false}) {
      // Reads of one byte put CR and LF, the marker and the header into separate reads; 7 cuts
      // them at shifting places.
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
        SCOPED_TRACE(std::string(c.what) + (seekable ? ", seekable" : ", sequential") + ", reads of " +
                     std::to_string(piece));
        // Somewhere in a longer stream: the picture starts where it stands.
        TestStream stream("SKIP" + c.file);
        // Skips the 4 bytes of "SKIP". The leading size and text below must count from here, not
        // from the start of the stream's data.
        stream.position = 4;
        // Has to be set before Open, which passes the seek function only when this is true.
        stream.seekable = seekable;
        stream.piece = piece;
        Handle h;
        ASSERT_EQ(stream.Open(h.p), VEK_OK) << vek_message(h.p, VEK_TEXT_ENGLISH);
        ExpectFacts(h.p, c);
        EXPECT_EQ(AllRows(h.p), GreysOf(c.rows, vek_width(h.p)));
        // Exactly as long as the text, so for pictures without leading lines this also asks for 0
        // bytes, which must succeed.
        std::string leading(static_cast<std::size_t>(vek_leading_size(h.p)), '#');
        ASSERT_EQ(vek_leading_text(h.p, leading.data(), leading.size()), VEK_OK);
        EXPECT_EQ(leading, c.file.substr(0, leading.size()));
      }
    }
  }
}

TEST(LibvekReading, TakesRowsOneAtATimeAndAgainFromTheStart) {
  const RowCase c = RowCases()[2];
  Handle h;
  ASSERT_EQ(vek_open_memory(h.p, c.file.data(), c.file.size()), VEK_OK);
  const std::size_t width = vek_width(h.p);
  const std::vector<std::uint8_t> all = AllRows(h.p);
  // After reading everything the next row is the row count, one past the last index, and a further
  // read is an error of state.
  ASSERT_EQ(vek_next_row(h.p), c.rows.size());
  // 7 is none of the four greys, so a row that was never written cannot pass for a right one.
  std::vector<std::uint8_t> row(width, 7);
  EXPECT_EQ(vek_read_row(h.p, row.data(), VEK_GREYS), VEK_ERROR_STATE);
  EXPECT_EQ(vek_status(h.p), VEK_ERROR_STATE);

  ASSERT_EQ(vek_rewind(h.p), VEK_OK);
  for (std::size_t y = 0; y < c.rows.size(); ++y) {
    ASSERT_EQ(vek_next_row(h.p), y);
    ASSERT_EQ(vek_read_row(h.p, row.data(), VEK_GREYS), VEK_OK);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), all.begin() + static_cast<std::ptrdiff_t>(y * width))) << y;
  }
  EXPECT_EQ(vek_read_row(h.p, row.data(), VEK_GREYS), VEK_ERROR_STATE);

  // A stride leaves the bytes between the rows alone.
  const std::size_t stride = width + 3;
  // Format 3 is 168 wide, so the stride is 171 and row 1 starts at byte 171. Bytes 168 to 170
  // belong to no row and must keep their 9, which is no grey either; the first of them is checked
  // for each row.
  std::vector<std::uint8_t> strided(stride * c.rows.size(), 9);
  ASSERT_EQ(vek_read_all(h.p, strided.data(), stride, VEK_GREYS), VEK_OK);
  for (std::size_t y = 0; y < c.rows.size(); ++y) {
    EXPECT_TRUE(std::equal(all.begin() + static_cast<std::ptrdiff_t>(y * width),
                           all.begin() + static_cast<std::ptrdiff_t>((y + 1) * width),
                           strided.begin() + static_cast<std::ptrdiff_t>(y * stride)));
    EXPECT_EQ(strided[y * stride + width], 9);
  }
  // A stride shorter than a row would make rows overlap and is refused.
  EXPECT_EQ(vek_read_all(h.p, strided.data(), width - 1, VEK_GREYS), VEK_ERROR_ARGUMENT);
  EXPECT_EQ(vek_read_row(h.p, row.data(), 2), VEK_ERROR_ARGUMENT);
}

TEST(LibvekReading, ACancelStopsTheReadingUntilItStartsAgain) {
  const std::string file = LineFile(1, std::vector<std::string>(1000, EncodeRow(Levels(1, 1))));
  Handle h;
  ASSERT_EQ(vek_open_memory(h.p, file.data(), file.size()), VEK_OK);
  std::vector<std::uint8_t> row(vek_width(h.p));
  ASSERT_EQ(vek_read_row(h.p, row.data(), VEK_GREYS), VEK_OK);
  // The cancel stays in force until a rewind, or until the handle opens a picture again, as the
  // end of this test shows.
  vek_cancel(h.p);
  EXPECT_EQ(vek_read_row(h.p, row.data(), VEK_GREYS), VEK_ERROR_CANCELLED);
  EXPECT_EQ(vek_rewind(h.p), VEK_OK);
  // AllRows returns nothing when the reading fails, so the size alone shows that all 1000 rows
  // were read.
  EXPECT_EQ(AllRows(h.p).size(), 56u * 1000u);
  vek_cancel(h.p);
  EXPECT_EQ(vek_open_memory(h.p, file.data(), file.size()), VEK_OK);
}

// Handles share nothing: pictures read on many threads at once come out as
// each read alone.
TEST(LibvekReading, ReadsOnManyThreadsAtOnce) {
  // Shared by all threads but only read, and it outlives them because they are joined below.
  std::vector<RowCase> cases = RowCases();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    // `t` is copied because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // Each thread starts at another case and, with 20 rounds over ten cases, reads every case
        // twice: thread 7 goes from case 7 through 9 and on to 0.
        const RowCase& c = cases[static_cast<std::size_t>(t + round) % cases.size()];
        TestStream stream(c.file);
        // Odd threads seek and even ones do not, so both ways of reading run side by side.
        stream.seekable = (t & 1) != 0;
        Handle h;
        if (stream.Open(h.p) != VEK_OK || AllRows(h.p) != GreysOf(c.rows, vek_width(h.p))) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
