// What the reader reports of a picture, and what it hands its row sink: the
// verdicts on good and bad files, every failing operation with its site,
// the rows (drawn or not) in order, the rows passed over in bulk, and a
// cancelled reading.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "picture/vek_reader.h"
#include "support/recording_sink.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

using testing::FileOp;
using testing::LineFile;
using testing::ReaderRig;
using testing::UniformRow;

const std::string kHead5 = "lead\r\n//vkpic\r\nSOP5\r\n";

struct VerdictCase {
  const char* what;
  std::string file;
  PictureVerdict verdict;
  std::int16_t format;
  std::uint64_t rowTexts;
  bool terminated;
};

TEST(PictureReader, ReportsWhatItMadeOfTheFile) {
  const std::string row1 = UniformRow(1, '3');
  const std::string row5 = UniformRow(5, '2');
  // clang-format off
  const VerdictCase cases[] = {
      {"rows and eop", LineFile(1, {row1, row1}), PictureVerdict::kAccepted, 1, 3, true},
      {"rows to the end", LineFile(1, {row1, row1}, false), PictureVerdict::kAccepted, 1, 2, false},
      {"eop without a line end", "//vkpic\r\nSOP2\r\neop", PictureVerdict::kAccepted, 2, 1, true},
      {"nothing after the header", "//vkpic\r\nSOP3\r\n", PictureVerdict::kAccepted, 3, 1, false},
      {"unbroken rows", kHead5 + row5 + row5 + "\r\neop\r\n", PictureVerdict::kAccepted, 5, 5, true},
      {"a Ctrl-Z ends the rows", LineFile(1, {row1}, false) + "\x1a" + row1, PictureVerdict::kAccepted, 1, 1, false},
      {"no marker line", "lead\r\nSOP1\r\n", PictureVerdict::kNotVekFile, 0, 0, false},
      {"the marker line last", "lead\r\n//vkpic\r\n", PictureVerdict::kNotVekFile, 0, 0, false},
      {"an empty file", "", PictureVerdict::kNotVekFile, 0, 0, false},
      {"no SOP", "//vkpic\r\nSOQ1\r\n", PictureVerdict::kNotVekFile, 0, 0, false},
      {"format 0", "//vkpic\r\nSOP0\r\n", PictureVerdict::kBadFormat, 0, 0, false},
      {"format 6", "//vkpic\r\nSOP6\r\n", PictureVerdict::kBadFormat, 6, 0, false},
      {"a negative format", "//vkpic\r\nsop-3\r\n", PictureVerdict::kBadFormat, -3, 0, false},
      {"a failed parse", "//vkpic\r\nSOP3x\r\n", PictureVerdict::kBadFormat, 0, 0, false},
      {"the low 16 bits", "//vkpic\r\nSOP65537\r\n" + row1, PictureVerdict::kAccepted, 1, 1, false},
  };
  // clang-format on
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderRig rig;
    PictureOutcome outcome = rig.Read(c.file);
    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_EQ(outcome.format, c.format);
    EXPECT_EQ(outcome.rowTexts, c.rowTexts);
    EXPECT_EQ(outcome.terminated, c.terminated);
    EXPECT_EQ(outcome.error, kIoOk);
    EXPECT_EQ(rig.sink.rows.size(), c.rowTexts);
    // A good file is closed at the end; a bad one stays open, as the
    // viewer ends at once.
    EXPECT_EQ(rig.fileSystem.OpenHandles(), c.verdict == PictureVerdict::kAccepted ? 0 : 1);
  }
}

TEST(PictureReader, HandsOverEveryRowTextInOrderDrawnOrNot) {
  const std::string row = UniformRow(3, '1');
  ReaderRig rig;
  PictureOutcome outcome = rig.Read(LineFile(3, {row, row.substr(0, 47), "", row + "x", "EOP", row}));
  ASSERT_EQ(outcome.verdict, PictureVerdict::kAccepted);
  EXPECT_EQ(rig.sink.begins, 1);
  EXPECT_EQ(rig.sink.format, 3);
  using Row = testing::RecordingSink::Row;
  EXPECT_EQ(
      rig.sink.rows,
      (std::vector<Row>{{row, 0}, {row.substr(0, 47), 1}, {"", 2}, {row + "x", 3}, {"EOP", 4}, {row, 5}, {"eop", 6}}));
}

// Taken a step at a time, the rows are the row loop's own, in lines and
// unbroken, and the file is closed behind the last.
TEST(PictureReader, HandsOverTheSameRowsAStepAtATime) {
  const std::string row5 = UniformRow(5, '2');
  const std::string files[] = {
      LineFile(3, {UniformRow(3, '1'), "", "EOP", UniformRow(3, '2') + "x"}),
      LineFile(2, {UniformRow(2, '3')}, false),
      kHead5 + row5 + row5 + row5.substr(0, 79) + "\r" + row5 + "\r\neop\r\n",
      kHead5 + row5 + row5,
  };
  for (const std::string& file : files) {
    ReaderRig whole;
    PictureOutcome expected = whole.Read(file);
    ASSERT_EQ(expected.verdict, PictureVerdict::kAccepted);
    ReaderRig rig;
    rig.fileSystem.AddFile("BILD.VEK", file);
    ASSERT_TRUE(ReadPictureHeader(rig.reader) && ChooseRowSource(rig.reader));
    bool more = true;
    while (more) ASSERT_TRUE(ReadNextRow(rig.reader, more));
    EXPECT_EQ(rig.sink.rows, whole.sink.rows);
    EXPECT_EQ(rig.fileSystem.OpenHandles(), 1);
    ASSERT_TRUE(EndRows(rig.reader));
    EXPECT_EQ(rig.reader.outcome.terminated, expected.terminated);
    EXPECT_EQ(rig.fileSystem.OpenHandles(), 0);
  }
}

struct MarkerCase {
  const char* what;
  std::string file;
  bool marked;
  std::size_t start;
  std::uint64_t leading;
};

// The leading lines are the bytes in front of the marker line, whatever
// they hold: where the marker line starts is counted in bytes of the file,
// not in what the lines kept of them.
TEST(PictureReader, TellsWhereTheMarkerLineStandsBehindTheLeadingLines) {
  const std::string row5 = UniformRow(5, '2');
  // clang-format off
  const MarkerCase cases[] = {
      {"no leading line", "//vkpic\r\nSOP1\r\n", true, 0, 0},
      {"one", "lead\r\n//vkpic\r\nSOP1\r\n", true, 6, 1},
      {"CRs alone, a lone LF inside a line, an empty line", "a\rb\nc\r\r//vkpic\rSOP1\r", true, 7, 3},
      {"a line beyond 255 characters", std::string(300, 'x') + "\r\n//vkpic\r\nSOP1\r\n", true, 302, 1},
      {"lines like the marker", "//VKPIC\r\n//vkpic \r\n//vkpic\r\nSOP1\r\n", true, 19, 2},
      {"only the first marker counts", "//vkpic\r\nSOP1\r\n//vkpic\r\n", true, 0, 0},
      {"format 5 on lines, its marker found twice", "lead\r\n//vkpic\r\nSOP5\r\n" + row5 + "\r\n", true, 6, 1},
      {"unbroken rows", kHead5 + row5 + row5, true, 6, 1},
      {"a header without SOP", "x\r\n//vkpic\r\nSOQ1\r\n", true, 3, 1},
      {"no marker line", "lead\r\nSOP1\r\n", false, 0, 0},
      {"a marker behind Ctrl-Z", "lead\r\n\x1a//vkpic\r\nSOP1\r\n", false, 0, 0},
  };
  // clang-format on
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderRig rig;
    PictureOutcome outcome = rig.Read(c.file);
    EXPECT_EQ(outcome.marked, c.marked);
    EXPECT_EQ(outcome.markerStart, c.start);
    EXPECT_EQ(outcome.leadingLines, c.leading);
    if (c.marked) {
      EXPECT_EQ(c.file.compare(c.start, 7, "//vkpic"), 0);
    }
  }
}

struct LengthCase {
  const char* what;
  std::string file;
  std::uint64_t hideFrom;
  std::uint64_t wrongLength;
  std::uint64_t passedOver;
};

// Rows of another length than the format's are read and counted but not
// drawn; the reader counts them among the rows it hands over, never the
// terminator, and says how many it passed over unseen.
TEST(PictureReader, CountsTheRowTextsOfAWrongLength) {
  const std::string row3 = UniformRow(3, '1');
  const std::string row5 = UniformRow(5, '2');
  const std::string lines = LineFile(3, {row3, row3.substr(0, 47), "", row3 + "x", "EOP", row3});
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  // clang-format off
  const LengthCase cases[] = {
      {"lines", lines, kAll, 4, 0},
      {"lines, the rest passed over", lines, 2, 1, 5},
      {"unbroken: chunks ended early", kHead5 + row5 + "abc\r" + row5 + "\r\neop\r\n", kAll, 3, 0},
      {"all of the rows passed over", lines, 0, 0, 7},
  };
  // clang-format on
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderRig rig;
    rig.sink.hideFrom = c.hideFrom;
    PictureOutcome outcome = rig.Read(c.file);
    ASSERT_EQ(outcome.verdict, PictureVerdict::kAccepted);
    EXPECT_EQ(outcome.wrongLengthRows, c.wrongLength);
    EXPECT_EQ(outcome.rowTextsPassedOver, c.passedOver);
  }
}

// The rows a sink hides are only counted, and end as the rows read one by
// one do.
TEST(PictureReader, PassesOverTheRowsTheSinkHides) {
  const std::string row1 = UniformRow(1, '3');
  const std::string row5 = UniformRow(5, '2');
  std::string lines = LineFile(1, std::vector<std::string>(1000, row1));
  std::string unbroken = kHead5;
  for (int i = 0; i < 1000; ++i) unbroken += row5;
  unbroken += "\r\neop\r\n";
  for (const std::string& file : {lines, unbroken}) {
    for (std::uint64_t hideFrom : {0u, 1u, 480u, 999u}) {
      SCOPED_TRACE("hidden from row " + std::to_string(hideFrom));
      ReaderRig all;
      PictureOutcome whole = all.Read(file);
      ReaderRig rig;
      rig.sink.hideFrom = hideFrom;
      PictureOutcome outcome = rig.Read(file);
      EXPECT_EQ(outcome.verdict, PictureVerdict::kAccepted);
      EXPECT_EQ(outcome.rowTexts, whole.rowTexts);
      EXPECT_EQ(outcome.terminated, whole.terminated);
      EXPECT_EQ(rig.sink.rows.size(), hideFrom);
      EXPECT_EQ(rig.sink.passedFirst, hideFrom);
      EXPECT_EQ(rig.sink.passedCount, whole.rowTexts - hideFrom);
    }
  }
}

struct FailureCase {
  const char* what;
  bool unbroken;
  FileOp op;
  int nth;
  IoSite site;
};

// Every operation of the reader failing once, line mode and unbroken: the
// reading stops there and reports the error and the site.
TEST(PictureReader, ReportsEachFailedOperationAtItsSite) {
  // Line mode: lead, marker, header, two rows, eop. Format 5, so the probe
  // and the second opening are taken too.
  const std::string lines = LineFile(5, {UniformRow(5, '1'), UniformRow(5, '2')});
  const std::string unbroken = kHead5 + UniformRow(5, '1') + UniformRow(5, '2') + "\r\neop\r\n";
  // clang-format off
  const FailureCase cases[] = {
      {"open", false, FileOp::kOpenText, 1, IoSite::HeaderOpen},
      {"marker read", false, FileOp::kReadLine, 2, IoSite::MarkerLineRead},
      {"marker end test", false, FileOp::kTextAtEnd, 1, IoSite::MarkerEndTest},
      {"end test after the marker", false, FileOp::kTextAtEnd, 2, IoSite::HeaderEndTest},
      {"header read", false, FileOp::kReadLine, 3, IoSite::HeaderLineRead},
      {"probe read", false, FileOp::kReadLine, 4, IoSite::ProbeLineRead},
      {"probe close", false, FileOp::kCloseText, 1, IoSite::ProbeClose},
      {"opening again", false, FileOp::kOpenText, 2, IoSite::ReopenText},
      {"header read again", false, FileOp::kReadLine, 7, IoSite::HeaderReread},
      {"row read", false, FileOp::kReadLine, 9, IoSite::RowLineRead},
      {"row end test", false, FileOp::kTextAtEnd, 5, IoSite::RowEndTest},
      {"close", false, FileOp::kCloseText, 2, IoSite::TextClose},
      {"text close", true, FileOp::kCloseText, 1, IoSite::UnbrokenTextClose},
      {"byte open", true, FileOp::kOpenBytes, 1, IoSite::ByteOpen},
      {"header seek", true, FileOp::kSeekBytes, 1, IoSite::HeaderSeek},
      {"chunk byte read", true, FileOp::kReadByte, 100, IoSite::ChunkByteRead},
      {"chunk end test", true, FileOp::kBytesAtEnd, 150, IoSite::ChunkEndTest},
      {"end test after a chunk", true, FileOp::kBytesAtEnd, 85, IoSite::RowBytesEndTest},
      {"byte close", true, FileOp::kCloseBytes, 1, IoSite::ByteClose},
  };
  // clang-format on
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderRig rig;
    rig.files.FailCall(c.op, c.nth, 5);
    PictureOutcome outcome = rig.Read(c.unbroken ? unbroken : lines);
    EXPECT_EQ(outcome.verdict, PictureVerdict::kFileFailed);
    EXPECT_EQ(outcome.error, 5);
    EXPECT_EQ(outcome.site, c.site);
    EXPECT_EQ(rig.files.Calls(c.op), c.nth) << "nothing of that kind after the failure";
  }
}

TEST(PictureReader, ACancelledReadingStopsBetweenRowsAndClosesItsFile) {
  std::string lines = LineFile(1, std::vector<std::string>(5000, UniformRow(1, '1')));
  std::string unbroken = kHead5;
  for (int i = 0; i < 5000; ++i) unbroken += UniformRow(5, '3');
  for (const std::string& file : {lines, unbroken}) {
    for (std::uint64_t hideFrom : {~std::uint64_t{0}, std::uint64_t{0}}) {
      ReaderRig rig;
      std::atomic<bool> cancel{false};
      rig.reader.cancel = &cancel;
      rig.sink.hideFrom = hideFrom;
      class CancelAtRow final : public RowSink {
       public:
        CancelAtRow(RowSink& inner, std::atomic<bool>& flag) : inner_(inner), flag_(flag) {}
        void TakeRow(const BoundedText& text, std::uint64_t row) override {
          inner_.TakeRow(text, row);
          if (row == 10) flag_ = true;
        }
        bool HidesRowsFrom(std::uint64_t row) override {
          // Hidden rows go in bulk: the flag is set before they start.
          if (inner_.HidesRowsFrom(row)) flag_ = true;
          return inner_.HidesRowsFrom(row);
        }

       private:
        RowSink& inner_;
        std::atomic<bool>& flag_;
      } sink(rig.sink, cancel);
      rig.fileSystem.AddFile("BILD.VEK", file);
      PictureReader reader(rig.files, rig.name, sink);
      reader.cancel = &cancel;
      PictureOutcome outcome = ReadPicture(reader);
      EXPECT_EQ(outcome.verdict, PictureVerdict::kCancelled);
      EXPECT_LE(outcome.rowTexts, 11u);
      EXPECT_EQ(rig.fileSystem.OpenHandles(), 0);
    }
  }
}

}  // namespace
}  // namespace vekshow
