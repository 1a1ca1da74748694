// SPDX-License-Identifier: MIT
// Pictures handed to libvek a piece at a time (vek_feed): the rows, facts
// and verdict are those of the whole file however it is cut, the rows come
// as their bytes do (unbroken rows too), and little is kept meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/vek_builder.h"
#include "vek_support.h"

namespace {

using vekshow::testing::EncodeRow;
using vekshow::testing::LineFile;
using vekshow::testing::UniformRow;
using vektest::AllRows;
using vektest::Handle;

// What a feed handed over: the rows in order, numbered as they came.
struct FedPicture {
  // Rows lie end to end without separators, so only the picture's width tells where one stops.
  std::vector<std::uint8_t> pixels;
  // Doubles as the number expected of the next row, since rows count from 0.
  std::uint64_t rowsTaken = 0;
  // Once false it stays false, so a single skipped or repeated row shows at the end.
  bool inOrder = true;
  // The largest 64-bit value, so by default the feed is never stopped from here.
  std::uint64_t stopAfter = ~std::uint64_t{0};

  // The row callback given to vek_feed_begin, with the FedPicture itself as `user`. It copies the
  // pixels out and judges the row's number before counting it.
  static int Take(void* user, uint64_t row, const uint8_t* pixels, uint32_t width) {
    auto& fed = *static_cast<FedPicture*>(user);
    fed.inOrder = fed.inOrder && row == fed.rowsTaken;
    fed.pixels.insert(fed.pixels.end(), pixels, pixels + width);
    ++fed.rowsTaken;
    // Nonzero tells libvek to stop. The row at hand is already stored and counted by then: with
    // stopAfter 5 the fifth call returns 1 and rowsTaken stays at 5.
    return fed.rowsTaken >= fed.stopAfter ? 1 : 0;
  }
};

// Feeds `file` in pieces of `piece` bytes and ends it; the status of the end.
int Feed(vek_picture* p, const std::string& file, std::size_t piece, FedPicture& fed, int kind = VEK_GREYS) {
  // EXPECT rather than ASSERT, as gtest's ASSERT macros can only return from functions that return
  // void.
  EXPECT_EQ(vek_feed_begin(p, kind, FedPicture::Take, &fed), VEK_OK);
  // `piece` must not be 0, or the loop would not advance. An empty file skips the loop and gets
  // its verdict from vek_feed_end alone.
  for (std::size_t at = 0; at < file.size(); at += piece) {
    const int status = vek_feed(p, file.data() + at, std::min(piece, file.size() - at));
    // A verdict may fall before the last piece; it is then the result, and vek_feed_end is not
    // called.
    if (status != VEK_OK) return status;
  }
  return vek_feed_end(p);
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps CR, LF and 0x1A bytes as they are on every platform; the tests depend on
  // exact line breaks.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Pictures() {
  std::vector<std::string> pictures;
  for (const char* folder : {"examples", "fuzz/seeds"}) {
    // The iteration order is unspecified, so a picture number in a failure trace may mean another
    // file on another machine.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VEKSHOW_SOURCE_DIR) / folder))
      if (entry.path().extension() == ".vek") pictures.push_back(ReadFile(entry.path()));
  }
  const std::string row3 = UniformRow(3, '2');
  // Two halves of different levels, 280 dots in all, so that a shifted or half-lost row does not
  // compare equal.
  const std::string row5 = EncodeRow(std::string(140, '1') + std::string(140, '3'));
  const std::string head5 = "//vkpic\r\nSOP5\r\n";
  // Small files made by hand for the edge cases: mixed line breaks, short, empty and overlong
  // lines, unbroken rows cut off midway, and refusals. The PNG start is given its length of 16
  // because it holds NUL bytes, at which a plain literal would end.
  const std::vector<std::string> rules = {
      LineFile(3, {row3, row3.substr(0, 47), "", row3 + "x", "EOP", UniformRow(3, '3')}),
      "a\rb\n\r//vkpic\rSOP+02\r" + UniformRow(2, '1') + "\n\r" + UniformRow(2, '3') + "\r\x1a" + UniformRow(2, '2'),
      "//vkpic\r\nSOP1\r\n",
      "//vkpic\r\nSOP4\r\neop\r\nmore behind the end",
      head5 + row5 + "\r\n" + row5,
      head5 + row5 + row5 + row5.substr(0, 79) + "\r" + row5 + "\r\n" + row5 + "eop\r\neop\r\n",
      "lead\r\n" + head5 + row5 + row5 + row5.substr(0, 30),
      "//vkpic\r\nSOP1\r\n" + UniformRow(1, '1') + "\r\n" + std::string(3000, 'x') + "\r\n" + UniformRow(1, '2'),
      // The viewer's verdicts: no marker line, no header, a bad format.
      "",
      "lead\r\nSOP1\r\n",
      "//vkpic\r\n",
      "//vkpic\r\nSOQ1\r\n" + row3,
      "//vkpic\r\nSOP7\r\n" + row3,
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
      "//vkpic\r\nSOP5\r" + std::string(90, '\n'),  // unbroken: LFs are breaks to the byte reader
      std::string(5000, 'v') + "\r\n//vkpic\r\nSOP2\r\n" + UniformRow(2, '3'),
  };
  pictures.insert(pictures.end(), rules.begin(), rules.end());
  return pictures;
}

TEST(LibvekFeed, GivesTheRowsFactsAndVerdictOfTheWholeFileInPiecesOfAnySize) {
  const std::vector<std::string> pictures = Pictures();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string& file = pictures[i];
    Handle whole;
    // Both handles get the same name, so the messages compared below cannot differ because of it.
    ASSERT_EQ(vek_set_name(whole.p, "bild"), VEK_OK);
    const int status = vek_open_memory(whole.p, file.data(), file.size());
    const std::vector<std::uint8_t> pixels = status == VEK_OK ? AllRows(whole.p) : std::vector<std::uint8_t>();
    const std::vector<std::uint8_t> levels =
        status == VEK_OK ? AllRows(whole.p, VEK_LEVELS) : std::vector<std::uint8_t>();
    // Sizes 1 and 2 part the CR from the LF behind a leading "//vkpic", 7 cuts just before that
    // CR, and the size of the file plus one hands everything over in one call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{80},
                              std::size_t{81}, std::size_t{4096}, file.size() + 1}) {
      SCOPED_TRACE("picture " + std::to_string(i) + " in pieces of " + std::to_string(piece));
      Handle h;
      ASSERT_EQ(vek_set_name(h.p, "bild"), VEK_OK);
      FedPicture fed;
      // One of the sizes asks for levels instead of greys, which covers both kinds without
      // doubling the runs.
      const int kind = piece == 7 ? VEK_LEVELS : VEK_GREYS;
      EXPECT_EQ(Feed(h.p, file, piece, fed, kind), status);
      EXPECT_EQ(vek_status(h.p), status);
      EXPECT_STREQ(vek_message(h.p, VEK_TEXT_UTF8), vek_message(whole.p, VEK_TEXT_UTF8));
      EXPECT_EQ(vek_format(h.p), vek_format(whole.p));
      // For a refused picture only the status, message and format are compared.
      if (status != VEK_OK) continue;
      EXPECT_TRUE(fed.inOrder);
      EXPECT_EQ(fed.pixels, kind == VEK_LEVELS ? levels : pixels);
      EXPECT_EQ(vek_width(h.p), vek_width(whole.p));
      EXPECT_EQ(vek_rows(h.p), vek_rows(whole.p));
      EXPECT_EQ(vek_unbroken(h.p), vek_unbroken(whole.p));
      EXPECT_EQ(vek_terminated(h.p), vek_terminated(whole.p));
      EXPECT_EQ(vek_leading_lines(h.p), vek_leading_lines(whole.p));
      EXPECT_EQ(vek_leading_size(h.p), vek_leading_size(whole.p));
      EXPECT_EQ(vek_wrong_rows(h.p), vek_wrong_rows(whole.p));
    }
  }
}

TEST(LibvekFeed, HandsOverTheRowsAsTheirBytesComeKeepingLittle) {
  const std::string file = LineFile(3, std::vector<std::string>(2000, UniformRow(3, '1')));
  Handle h;
  // A few hundred bytes held at once are enough for a picture of any length.
  ASSERT_EQ(vek_set_limits(h.p, 0, 0, 300), VEK_OK);
  FedPicture fed;
  ASSERT_EQ(vek_feed_begin(h.p, VEK_GREYS, FedPicture::Take, &fed), VEK_OK);
  // The width is 0 until the header has been read; the first 40 bytes hold it, and format 3 gives
  // 3 * 56 = 168.
  EXPECT_EQ(vek_width(h.p), 0u);
  ASSERT_EQ(vek_feed(h.p, file.data(), 40), VEK_OK);
  EXPECT_EQ(vek_width(h.p), 168u);
  std::size_t at = 40;
  for (; at < file.size() / 2; at += 100) ASSERT_EQ(vek_feed(h.p, file.data() + at, 100), VEK_OK);
  // Not 1000: the header takes up some of the first half, so the thousandth row may still be
  // incomplete.
  EXPECT_GE(fed.rowsTaken, 999u);
  EXPECT_EQ(vek_rows(h.p), fed.rowsTaken);
  // This piece is far larger than the 300 bytes allowed; the limit is on what is held, not on what
  // one call passes.
  EXPECT_EQ(vek_feed(h.p, file.data() + at, file.size() - at), VEK_OK);
  EXPECT_EQ(vek_feed_end(h.p), VEK_OK);
  EXPECT_EQ(vek_rows(h.p), 2000u);
  // Level '1' is grey 85; level '2', further down, is 170.
  EXPECT_EQ(fed.pixels, std::vector<std::uint8_t>(std::size_t{168} * 2000, 85));

  // Unbroken rows run on as one line to the end of the file: they too come
  // as their bytes do, once the line behind the header is longer than a row.
  std::string unbroken = "//vkpic\r\nSOP5\r\n";
  for (int i = 0; i < 200; ++i) unbroken += UniformRow(5, '2');
  Handle u;
  ASSERT_EQ(vek_set_limits(u.p, 0, 0, 300), VEK_OK);
  FedPicture rows;
  ASSERT_EQ(vek_feed_begin(u.p, VEK_GREYS, FedPicture::Take, &rows), VEK_OK);
  for (at = 0; at < unbroken.size() / 2; at += 100) ASSERT_EQ(vek_feed(u.p, unbroken.data() + at, 100), VEK_OK);
  EXPECT_GE(rows.rowsTaken, 99u);
  EXPECT_EQ(vek_feed(u.p, unbroken.data() + at, unbroken.size() - at), VEK_OK);
  EXPECT_EQ(vek_feed_end(u.p), VEK_OK);
  EXPECT_EQ(vek_unbroken(u.p), 1);
  EXPECT_EQ(rows.pixels, std::vector<std::uint8_t>(std::size_t{280} * 200, 170));
}

TEST(LibvekFeed, StopsAtAVerdictALimitOrTheHostsWord) {
  const std::string file = LineFile(1, std::vector<std::string>(100, UniformRow(1, '3')));
  struct StopCase {
    const char* what;
    std::string file;
    std::uint64_t maxRows;
    // The case below allows 56 * 20 + 55 = 1175 pixels: twenty rows take 1120, and the next would
    // need 1176, one too many.
    std::uint64_t maxPixels;
    std::uint64_t stopAfter;
    int status;
    std::uint64_t rowsTaken;
  };
  // clang-format off
  const StopCase cases[] = {
      {"a bad format, before the end", "//vkpic\r\nSOP7\r\n" + file, 0, 0, ~0ull, VEK_BAD_FORMAT, 0},
      {"no header, before the end", "//vkpic\r\nSOQ\r\n" + file, 0, 0, ~0ull, VEK_NOT_VEK_FILE, 0},
      {"over the rows' limit", file, 10, 0, ~0ull, VEK_ERROR_LIMIT, 10},
      {"over the pixels' limit", file, 0, 56 * 20 + 55, ~0ull, VEK_ERROR_LIMIT, 20},
      {"the host's word", file, 0, 0, 5, VEK_ERROR_CANCELLED, 5},
  };
  // clang-format on
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    Handle h;
    ASSERT_EQ(vek_set_limits(h.p, c.maxRows, c.maxPixels, 0), VEK_OK);
    FedPicture fed;
    fed.stopAfter = c.stopAfter;
    ASSERT_EQ(vek_feed_begin(h.p, VEK_GREYS, FedPicture::Take, &fed), VEK_OK);
    // The last 10 bytes are held back, so the verdict must come from the first call; the later
    // feed and the end must then repeat it.
    const std::size_t cut = c.file.size() - 10;
    EXPECT_EQ(vek_feed(h.p, c.file.data(), cut), c.status);
    EXPECT_EQ(vek_feed(h.p, c.file.data() + cut, 10), c.status);
    EXPECT_EQ(vek_feed_end(h.p), c.status);
    EXPECT_EQ(fed.rowsTaken, c.rowsTaken);
    EXPECT_STRNE(vek_message(h.p, VEK_TEXT_ENGLISH), "");
  }

  // Without vek_feed_begin, feeding and ending are both refused, and a begin without a row
  // callback is an argument error.
  Handle h;
  EXPECT_EQ(vek_feed(h.p, "x", 1), VEK_ERROR_STATE);
  EXPECT_EQ(vek_feed_end(h.p), VEK_ERROR_STATE);
  EXPECT_EQ(vek_feed_begin(h.p, VEK_GREYS, nullptr, nullptr), VEK_ERROR_ARGUMENT);
}

}  // namespace
