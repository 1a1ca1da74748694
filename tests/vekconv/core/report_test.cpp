// The report's rules: the records of the viewer's verdicts, which pictures
// are duplicates, the summary line, and the CSV.
#include "vekconv/core/report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/verdict/viewer_verdict.h"
#include "code_page_437_stand_in.h"
#include "platform/files/buffered_files.h"
#include "support/memory_files.h"
#include "support/vek_builder.h"
#include "vekconv/core/pixel_digest.h"

namespace vekconv {
namespace {

using vekshow::testing::EncodeRow;
using vekshow::testing::MemoryFileSystem;

const testing::CodePageStandIn kCodePage;

// The levels as they come, hex: a digest that shows what it was given.
class ShownDigest final : public PixelDigest {
 public:
  // Each call leaves its levels as digits with a bar behind them, so the finished text also shows
  // where one row ended. The digits read true for the levels 0 to 3.
  void Add(const std::uint8_t* bytes, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) seen_ += static_cast<char>('0' + bytes[i]);
    seen_ += '|';
  }
  std::string Finish() override { return std::exchange(seen_, {}); }

 private:
  std::string seen_;
};

// The file is read twice: once for the viewer's verdict, once for the levels that go into the
// digest. RecordJudgement joins the two. The name is in code page 437, where \x84 is ä.
ReportRecord RecordOf(const std::string& name, const std::string& file) {
  const vekshow::PictureJudgement judgement = vekshow::JudgePictureInMemory(file.data(), file.size(), name.c_str());
  MemoryFileSystem files;
  files.AddFile("VEK", file);
  ShownDigest digest;
  std::atomic<bool> cancel{false};
  const vekshow::PictureOutcome rows = DigestPicture(files, digest, cancel);
  ReportRecord record;
  record.file = name;
  // The same explanation goes in for each file. The cases below show that it comes out for a file
  // that is not a VEK file, while a bad format gets words of its own.
  RecordJudgement(judgement, &rows, digest.Finish(), "not a VEK file: it is a PNG image", kCodePage, record);
  return record;
}

// As wide as format 1; five of them together are as long as one row of format 5.
std::string Row(char level) { return EncodeRow(std::string(56, level)); }

TEST(ReportRecord, HoldsTheViewersVerdict) {
  const ReportRecord shown =
      RecordOf("bild", "eins\r\nzwei\r\n//vkpic\r\nSOP1\r\n" + Row('1') + "\r\nkurz\r\n" + Row('3') + "\r\neop\r\n");
  EXPECT_EQ(shown.notShown, NotShown::kShown);
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.message, "");
  EXPECT_EQ(shown.format, 1);
  EXPECT_EQ(shown.width, 56u);
  EXPECT_EQ(shown.rows, 3u);
  EXPECT_EQ(shown.wrongLengthRows, 1u);
  EXPECT_EQ(shown.leadingLines, 2u);
  // The rows as wide as the format, the row of a wrong length black.
  EXPECT_EQ(shown.sha256, std::string(56, '1') + "|" + std::string(56, '0') + "|" + std::string(56, '3') + "|");

  struct Case {
    const char* name;
    std::string file;
    NotShown kind;
    int exitCode;
    const char* message;
    const char* explanation;
  };
  // clang-format off
  const Case cases[] = {
      {"b\x84r", "kein Bild\r\n", NotShown::kNotVekFile, 2,
       "BäR.VEK ist kein gültiges VEK-File !", "not a VEK file: it is a PNG image"},
      {"sieben", "//vkpic\r\nSOP7\r\n", NotShown::kBadFormat, 3,
       "Ungültiges VEK-Format: sop7 !", "the header names format 7"},
      {"null", "//vkpic\r\nsop-0\r\n", NotShown::kBadFormat, 3,
       "Ungültiges VEK-Format: sop0 !", "formats 1 to 5"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const ReportRecord record = RecordOf(c.name, c.file);
    EXPECT_EQ(record.notShown, c.kind) << c.name;
    EXPECT_EQ(record.exitCode, c.exitCode) << c.name;
    // rfind from position 0 can match only there, so this asks whether the message begins with the
    // text; what follows is left open.
    EXPECT_EQ(record.message.rfind(c.message, 0), 0u) << c.name << ": " << record.message;
    EXPECT_NE(record.explanation.find(c.explanation), std::string::npos) << c.name << ": " << record.explanation;
    // No pixels, no digest: a file that is not shown must not be taken for a duplicate of another.
    EXPECT_TRUE(record.sha256.empty()) << c.name;
  }
}

TEST(ReportRecord, AFailedReadIsTheViewersRuntimeError) {
  struct Case {
    vekshow::IoError error;
    NotShown kind;
    const char* message;
    const char* explanation;
  };
  const Case cases[] = {{5, NotShown::kReadError, "Runtime error 005 at ", "read error"},
                        {vekshow::kIoReadPastEnd, NotShown::kCutShort, "Runtime error 100 at ", "cut short"}};
  for (const Case& c : cases) {
    MemoryFileSystem files;
    // JudgePicture goes to the files by the name the viewer makes of "bild", so the file must
    // stand under BILD.VEK here.
    files.AddFile("BILD.VEK", "x\r\n//vkpic\r\nSOP1\r\n" + Row('1') + "\r\n");
    // The existence test reads nothing; the reader's first read fails.
    files.failReadCall = 1;
    files.failReadError = c.error;
    auto service = std::make_unique<vekshow::BufferedFileService>(files);
    const vekshow::PictureJudgement judgement = vekshow::JudgePicture(*service, "bild");
    ReportRecord record;
    // The read failed, so there are no rows to hand over and no digest; the record is made from
    // the verdict alone.
    RecordJudgement(judgement, nullptr, "", "", kCodePage, record);
    EXPECT_EQ(record.notShown, c.kind) << c.error;
    // The exit code is the error number itself, which the message writes with three digits: 5
    // becomes 005.
    EXPECT_EQ(record.exitCode, c.error);
    EXPECT_EQ(record.message.rfind(c.message, 0), 0u) << record.message;
    EXPECT_NE(record.explanation.find(c.explanation), std::string::npos) << record.explanation;
  }
}

TEST(ReportRecord, OneTheViewerNeverSaw) {
  ReportRecord record;
  RecordUnreadFile("refused: a path out of the archive (\"..\")", record);
  const std::vector<ReportField> fields = FieldsOf(record);
  std::map<std::string, ReportField::Kind> kinds;
  for (const ReportField& field : fields) kinds[field.name] = field.kind;
  // No value rather than 0, which would say that the viewer had shown the picture.
  EXPECT_EQ(kinds["exit_code"], ReportField::Kind::kNone);
  EXPECT_EQ(kinds["message"], ReportField::Kind::kNone);
  EXPECT_EQ(kinds["explanation"], ReportField::Kind::kText);
  EXPECT_EQ(kinds["shown"], ReportField::Kind::kFlag);
}

TEST(Duplicates, AreTheSamePixelsWhateverTheFileAroundThem) {
  const std::string rows = Row('1') + Row('2') + Row('3') + Row('0') + Row('1');
  std::string unbroken5;
  for (int i = 0; i < 2; ++i) unbroken5 += EncodeRow(std::string(280, static_cast<char>('1' + i)));
  const std::vector<ReportRecord> made = {
      RecordOf("a", "x\r\n//vkpic\r\nSOP1\r\n" + Row('1') + "\r\n" + Row('2') + "\r\neop\r\n"),
      // Other leading lines, CR alone, no eop: the same pixels.
      RecordOf("b", "//vkpic\rSOP1\r" + Row('1') + "\r" + Row('2') + "\r"),
      // The same levels five times as long in one row of format 5: other pixels.
      RecordOf("c", "x\r\n//vkpic\r\nSOP5\r\n" + rows + "\r\n"),
      RecordOf("d", "x\r\n//vkpic\r\nSOP5\r\n" + unbroken5 + "eop\r\n"),
      RecordOf("e", "eins\r\nzwei\r\n//vkpic\r\nSOP1\r\n" + Row('1') + "\r\n" + Row('2') + "\r\n"),
      // Format 5 rows on lines and back to back.
      RecordOf("f", "Mond\r\n//vkpic\r\nSOP5\r\n" + unbroken5.substr(0, 80) + "\r\n" + unbroken5.substr(80) + "\r\n"),
      RecordOf("g", "kein Bild"),
  };
  std::vector<ReportRecord> records = made;
  GroupDuplicates(records);
  // a, b and e are group 1, d and f group 2. 0 is no group: c has no equal and g is not shown.
  const std::size_t groups[] = {1, 1, 0, 2, 1, 2, 0};
  // The first of a group names no other; the later ones name that first file, so e points to a and
  // not to b.
  const char* firsts[] = {"", "a", "", "", "a", "d", ""};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].group, groups[i]) << records[i].file;
    EXPECT_EQ(records[i].duplicateOf, firsts[i]) << records[i].file;
  }
  const ReportSummary summary = SummaryOf(records);
  // Only b, e and f count, not the first file of each group.
  EXPECT_EQ(summary.duplicates, 3u);
  EXPECT_EQ(summary.groups, 2u);
  EXPECT_EQ(SummaryLine(summary),
            "vekconv: 7 pictures, 6 shown, 1 not shown (1 not VEK file), 3 duplicates in 2 groups");
}

TEST(Duplicates, AreNumberedInTheOrderOfTheirFirstFiles) {
  std::vector<ReportRecord> records(5);
  // The second b comes before the second a, yet the group of a is number 1: the place of the first
  // file decides, not the order in which pairs are found.
  const char* pixels[] = {"a", "b", "b", "c", "a"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].file = std::string("f") + std::to_string(i);
    records[i].width = 56;
    records[i].rows = 1;
    records[i].sha256 = pixels[i];
  }
  GroupDuplicates(records);
  const std::size_t groups[] = {1, 2, 2, 0, 1};
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].group, groups[i]) << i;
  EXPECT_EQ(records[4].duplicateOf, "f0");
  EXPECT_EQ(records[2].duplicateOf, "f1");
}

TEST(SummaryLine, CountsInItsOwnWords) {
  ReportSummary summary;
  // The numbers have to fit together: 4212 - 4180 = 32 = 27 + 5. The line names only the kinds
  // that occurred.
  summary.pictures = 4212;
  summary.shown = 4180;
  summary.notShown[static_cast<int>(NotShown::kNotVekFile)] = 27;
  summary.notShown[static_cast<int>(NotShown::kBadFormat)] = 5;
  summary.duplicates = 118;
  summary.groups = 51;
  EXPECT_EQ(SummaryLine(summary),
            "vekconv: 4,212 pictures, 4,180 shown, 32 not shown (27 not VEK files, 5 bad format numbers), "
            "118 duplicates in 51 groups");
  ReportSummary one;
  one.pictures = 1;
  one.notShown[static_cast<int>(NotShown::kNotUnpacked)] = 1;
  // With no duplicates the line ends there, without a count of groups.
  EXPECT_EQ(SummaryLine(one), "vekconv: 1 picture, 0 shown, 1 not shown (1 not unpacked), 0 duplicates");
  ReportSummary many;
  many.pictures = many.shown = 1234567;
  many.duplicates = 1;
  many.groups = 1;
  EXPECT_EQ(SummaryLine(many), "vekconv: 1,234,567 pictures, 1,234,567 shown, 0 not shown, 1 duplicate in 1 group");
}

TEST(Csv, QuotesTextsAndGuardsAgainstFormulas) {
  ReportRecord record;
  // A text that begins with =, + or @ could run as a formula in a spreadsheet, so an apostrophe
  // goes before it. Quotes are doubled, and the line break stays inside the quoted field.
  record.file = "=HYPERLINK(\"x\"),\r\n\"a\".vek";
  record.explanation = "-1 row";
  // Replaces the explanation set above, so "-1 row" does not reach the CSV.
  RecordUnreadFile("@SUM(A1)", record);
  record.size = 12;
  record.hasTime = true;
  // 0 is a real time, the start of 1970. hasTime tells it from no time at all, which leaves the
  // column empty in the second record.
  record.modified = 0;
  ReportRecord plain;
  plain.file = "plain, \"quoted\".vek";
  plain.judged = true;
  plain.notShown = NotShown::kNotVekFile;
  plain.exitCode = 2;
  plain.message = "+X";
  plain.explanation = "tab\tinside";
  const std::string csv = CsvOf({record, plain});
  const std::string header =
      "file,shown,exit_code,message,explanation,format,width,rows,row_form,wrong_length_rows,leading_lines,size,"
      "modified,sha256,duplicate_group,duplicate_of,output,failure\r\n";
  ASSERT_EQ(csv.substr(0, header.size()), header);
  // The tab stands inside its text and gets no apostrophe. The six columns from format to
  // leading_lines stay empty, as neither picture was shown, but a size of 0 is written.
  EXPECT_EQ(
      csv.substr(header.size()),
      "\"'=HYPERLINK(\"\"x\"\"),\r\n\"\"a\"\".vek\",false,,,\"'@SUM(A1)\",,,,,,,12,\"1970-01-01T00:00:00Z\",,,,,\r\n"
      "\"plain, \"\"quoted\"\".vek\",false,2,\"'+X\",\"tab\tinside\",,,,,,,0,,,,,,\r\n");
}

}  // namespace
}  // namespace vekconv
