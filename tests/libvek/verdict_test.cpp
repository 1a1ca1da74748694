// SPDX-License-Identifier: MIT
// The viewer's verdict on a picture it would not show, through libvek: the
// status (the viewer's exit code, or the error number of a failed read),
// the viewer's own line in code page 437 and in UTF-8 with the name as the
// viewer resolves it, the English explanation; and libvek's own limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vek_builder.h"
#include "vek_support.h"

namespace {

using vekshow::testing::LineFile;
using vekshow::testing::UniformRow;
using vektest::AllRows;
using vektest::Handle;
using vektest::TestStream;

// One refused picture and what libvek must answer for it: the status, the format number read from
// the header, and the viewer's line in both encodings.
struct VerdictCase {
  const char* what;
  std::string file;
  // Null stands for no name, and the viewer's line then starts with the bare suffix, ".VEK ist
  // kein ...".
  const char* name;
  int status;
  // The number as parsed even though it is refused: SOP7 gives 7 and sop-3 gives -3. It is 0 when
  // no header is found or the number does not parse, and also for SOP65536, whose low 16 bits are
  // 0.
  int format;
  // Here ü is the single byte 0x81 and ä is 0x84. Upper-casing leaves ä small, so "bär €.txt"
  // becomes "BäR ?.TXT", with a question mark for the euro sign in the UTF-8 text too.
  const char* cp437;
  const char* utf8;
};

TEST(LibvekVerdict, IsTheViewersWithItsMessage) {
  // clang-format off
  const VerdictCase cases[] = {
      {"no marker line", "lead\r\nSOP1\r\n", "bild", VEK_NOT_VEK_FILE, 0,
       "BILD.VEK ist kein g\x81ltiges VEK-File !", "BILD.VEK ist kein gültiges VEK-File !"},
      {"the marker line last", "//vkpic\r\n", "archiv/Mond.vek", VEK_NOT_VEK_FILE, 0,
       "ARCHIV/MOND.VEK ist kein g\x81ltiges VEK-File !", "ARCHIV/MOND.VEK ist kein gültiges VEK-File !"},
      {"an empty file, no name", "", nullptr, VEK_NOT_VEK_FILE, 0,
       ".VEK ist kein g\x81ltiges VEK-File !", ".VEK ist kein gültiges VEK-File !"},
      {"a name code page 437 lacks in part", "x", "bär €.txt", VEK_NOT_VEK_FILE, 0,
       "B\x84R ?.TXT ist kein g\x81ltiges VEK-File !", "BäR ?.TXT ist kein gültiges VEK-File !"},
      {"no SOP", "//vkpic\r\nSOQ1\r\n", "x", VEK_NOT_VEK_FILE, 0,
       "X.VEK ist kein g\x81ltiges VEK-File !", "X.VEK ist kein gültiges VEK-File !"},
      {"format 7", "//vkpic\r\nSOP7\r\n", "bild", VEK_BAD_FORMAT, 7,
       "Ung\x81ltiges VEK-Format: sop7 !", "Ungültiges VEK-Format: sop7 !"},
      {"a negative format", "//vkpic\r\nsop-3\r\n", "bild", VEK_BAD_FORMAT, -3,
       "Ung\x81ltiges VEK-Format: sop-3 !", "Ungültiges VEK-Format: sop-3 !"},
      {"a failed parse", "//vkpic\r\nSOP3 \r\n", "bild", VEK_BAD_FORMAT, 0,
       "Ung\x81ltiges VEK-Format: sop0 !", "Ungültiges VEK-Format: sop0 !"},
      {"the low 16 bits", "//vkpic\r\nSOP65536\r\n", "bild", VEK_BAD_FORMAT, 0,
       "Ung\x81ltiges VEK-Format: sop0 !", "Ungültiges VEK-Format: sop0 !"},
  };
  // clang-format on
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.what);
    Handle h;
    // The name has to be set before the message is asked for, because the line for a file that is
    // no VEK file quotes it.
    ASSERT_EQ(vek_set_name(h.p, c.name), VEK_OK);
    EXPECT_EQ(vek_open_memory(h.p, c.file.data(), c.file.size()), c.status);
    EXPECT_EQ(vek_status(h.p), c.status);
    EXPECT_EQ(vek_format(h.p), c.format);
    EXPECT_STREQ(vek_message(h.p, VEK_TEXT_CP437), c.cp437);
    EXPECT_STREQ(vek_message(h.p, VEK_TEXT_UTF8), c.utf8);
    // The English wording is left free; it only has to be there.
    EXPECT_STRNE(vek_message(h.p, VEK_TEXT_ENGLISH), "");
    EXPECT_EQ(vek_rows(h.p), 0u);
    // Room for the widest row, 280 pixels at a byte each, though the call must fail without a
    // picture to read.
    std::vector<std::uint8_t> row(280);
    EXPECT_EQ(vek_read_row(h.p, row.data(), VEK_GREYS), VEK_ERROR_STATE);
  }
}

// A read that fails is the viewer's failed file operation: its error
// number, and its report with the place in the reader where it met it.
TEST(LibvekVerdict, AFailedReadIsTheViewersRuntimeError) {
  // 3000 rows make the file long enough for offset 40000 to fall among them, well after the
  // header.
  const std::string file = LineFile(1, std::vector<std::string>(3000, UniformRow(1, '2')));
  struct FailCase {
    const char* what;
    // The offset at which the stream begins to fail: 0 hits the first read, 40000 one among the
    // rows.
    std::size_t failAt;
    int error;
    // Both kinds of stream must report the same place, 0002:000A, for a failure among the rows.
    bool seekable;
    const char* report;
  };
  // clang-format off
  const FailCase cases[] = {
      {"at once", 0, 5, true, "Runtime error 005 at 0002:0002."},
      {"among the rows, seekable", 40000, 5, true, "Runtime error 005 at 0002:000A."},
      {"among the rows, kept", 40000, 13, false, "Runtime error 013 at 0002:000A."},
  };
  // clang-format on
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestStream stream(file);
    stream.failAt = c.failAt;
    stream.error = c.error;
    stream.seekable = c.seekable;
    Handle h;
    // The stream's own error number comes back unchanged as the status; the report pads it to
    // three digits, so 13 becomes 013.
    EXPECT_EQ(stream.Open(h.p), c.error);
    EXPECT_STREQ(vek_message(h.p, VEK_TEXT_CP437), c.report);
    EXPECT_STREQ(vek_message(h.p, VEK_TEXT_UTF8), c.report);
  }

  // A stream that fails only when its rows are read again: the row reading
  // fails as the viewer would have.
  TestStream stream(file);
  Handle h;
  ASSERT_EQ(stream.Open(h.p), VEK_OK);
  // Set only after the open has succeeded, so the failure can come only from the rows being
  // fetched from the stream again.
  stream.failAt = 40000;
  std::vector<std::uint8_t> pixels(std::size_t{56} * 3000);
  EXPECT_EQ(vek_read_all(h.p, pixels.data(), 56, VEK_GREYS), EIO);
  EXPECT_STREQ(vek_message(h.p, VEK_TEXT_CP437), "Runtime error 005 at 0002:000A.");
  // The largest offset there is, which no read reaches, so the stream works again.
  stream.failAt = ~std::size_t{0};
  // Rewinding clears the failed status, and all 56 x 3000 = 168000 pixels can then be read from
  // the start.
  EXPECT_EQ(vek_rewind(h.p), VEK_OK);
  EXPECT_EQ(vek_status(h.p), VEK_OK);
  EXPECT_EQ(AllRows(h.p).size(), pixels.size());
}

// A stream that ends before the size it gave: the viewer's read past the
// end, where the unbroken rows meet it.
TEST(LibvekVerdict, AStreamShorterThanItsSizeIsAReadPastTheEnd) {
  struct Short : TestStream {
    using TestStream::TestStream;
    // Claims 1000 bytes more than the data holds when asked for the end, without moving the
    // stream; other seeks go to the ordinary function.
    static int64_t SeekLonger(void* user, int64_t offset, int whence) {
      auto& s = *static_cast<Short*>(user);
      return whence == VEK_SEEK_END ? static_cast<int64_t>(s.data.size()) + 1000 : Seek(user, offset, whence);
    }
  };
  // The three rows follow each other with no line ends between them.
  const std::string file = "//vkpic\r\nSOP5\r\n" + UniformRow(5, '1') + UniformRow(5, '2') + UniformRow(5, '3');
  Short stream(file);
  Handle h;
  EXPECT_EQ(vek_open_stream(h.p, TestStream::Read, Short::SeekLonger, &stream), VEK_READ_PAST_END);
  EXPECT_STREQ(vek_message(h.p, VEK_TEXT_CP437), "Runtime error 100 at 0003:0004.");
}

TEST(LibvekVerdict, AStreamThatChangedIsNoPictureOfItsOwn) {
  const std::string file = LineFile(1, std::vector<std::string>(10, UniformRow(1, '2')));
  const std::string changes[] = {
      LineFile(1, std::vector<std::string>(9, UniformRow(1, '2'))),
      LineFile(2, std::vector<std::string>(10, UniformRow(2, '2'))),
      "no picture",
  };
  for (const std::string& changed : changes) {
    TestStream stream(file);
    Handle h;
    ASSERT_EQ(stream.Open(h.p), VEK_OK);
    // Swapped between open and read: one row fewer, another format, or no picture at all.
    stream.data = changed;
    std::vector<std::uint8_t> pixels(std::size_t{56} * 10);
    EXPECT_EQ(vek_read_all(h.p, pixels.data(), 56, VEK_GREYS), VEK_ERROR_CHANGED);
    // The viewer has no words for this error of libvek's own, so its line stays empty.
    EXPECT_STREQ(vek_message(h.p, VEK_TEXT_CP437), "");
  }
}

TEST(LibvekVerdict, APictureOverALimitIsRefused) {
  const std::string file = LineFile(2, std::vector<std::string>(100, UniformRow(2, '1')));
  struct LimitCase {
    // Zero means no limit. A limit is inclusive: format 2 is 112 pixels wide, so 100 rows make
    // 11200 pixels, which pass at 11200 and fail at 11199. When all three are exceeded, the
    // explanation names the bytes.
    std::uint64_t rows, pixels, bytes;
    int status;
    const char* passed;  // what the explanation names
  };
  // clang-format off
  const LimitCase cases[] = {
      {100, 0, 0, VEK_OK, ""}, {99, 0, 0, VEK_ERROR_LIMIT, "100 rows"},
      {0, 11200, 0, VEK_OK, ""}, {0, 11199, 0, VEK_ERROR_LIMIT, "112 x 100 pixels"},
      {0, 0, file.size(), VEK_OK, ""}, {0, 0, file.size() - 1, VEK_ERROR_LIMIT, "bytes"},
      {99, 11199, file.size() - 1, VEK_ERROR_LIMIT, "bytes"},
  };
  // clang-format on
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.pixels) + " pixels, " + std::to_string(c.bytes) +
                 " bytes");
    // Way 0 opens from memory, 1 from a stream that cannot seek, 2 from one that can; the limits
    // must act alike in all three.
    for (int way = 0; way < 3; ++way) {
      Handle h;
      vek_set_limits(h.p, c.rows, c.pixels, c.bytes);
      TestStream stream(file);
      stream.seekable = way == 2;
      const int status = way == 0 ? vek_open_memory(h.p, file.data(), file.size()) : stream.Open(h.p);
      EXPECT_EQ(status, c.status) << way;
      if (status == VEK_ERROR_LIMIT) {
        EXPECT_STREQ(vek_message(h.p, VEK_TEXT_CP437), "");
        EXPECT_NE(std::string(vek_message(h.p, VEK_TEXT_ENGLISH)).find(c.passed), std::string::npos)
            << vek_message(h.p, VEK_TEXT_ENGLISH);
        // A refused picture leaves no dimensions behind.
        EXPECT_EQ(vek_width(h.p), 0u);
      }
    }
  }
  // A stream that cannot seek is read no further than a byte past the limit.
  TestStream endless(std::string(1 << 20, 'x'));
  endless.seekable = false;
  Handle h;
  vek_set_limits(h.p, 0, 0, 1000);
  EXPECT_EQ(endless.Open(h.p), VEK_ERROR_LIMIT);
  // The 1001st byte is enough to prove the limit broken, so the rest of the mebibyte stays unread.
  EXPECT_EQ(endless.position, 1001u);
}

TEST(LibvekVerdict, EveryStatusHasAText) {
  // The bare 5 stands for the error number of a failed read, which needs a text as well as the
  // named statuses.
  for (int status : std::initializer_list<int>{VEK_OK, VEK_NOT_VEK_FILE, VEK_BAD_FORMAT, VEK_READ_PAST_END, 5,
                                               VEK_ERROR_LIMIT, VEK_ERROR_MEMORY, VEK_ERROR_ARGUMENT, VEK_ERROR_STATE,
                                               VEK_ERROR_CHANGED, VEK_ERROR_CANCELLED})
    EXPECT_STRNE(vek_status_text(status), "") << status;
  EXPECT_EQ(vek_open_memory(nullptr, "", 0), VEK_ERROR_ARGUMENT);
  EXPECT_EQ(vek_open_stream(nullptr, nullptr, nullptr, nullptr), VEK_ERROR_ARGUMENT);
  Handle h;
  EXPECT_EQ(vek_open_stream(h.p, nullptr, nullptr, nullptr), VEK_ERROR_ARGUMENT);
  // Null data with a length above zero is refused as an argument error, not read.
  EXPECT_EQ(vek_open_memory(h.p, nullptr, 5), VEK_ERROR_ARGUMENT);
  // The failed opens above left no picture, so there is nothing to rewind.
  EXPECT_EQ(vek_rewind(h.p), VEK_ERROR_STATE);
  EXPECT_STREQ(vek_version(), "1.0.0");
}

}  // namespace
