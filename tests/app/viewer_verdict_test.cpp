// The viewer's verdict told without the screen: for every way a run ends
// (a missing file, a file that is no VEK file, a bad format number, a
// failed operation anywhere, a shown picture) the judgement gives the exit
// code of a whole run of the viewer on the same file and the very line the
// run wrote, to the same place.
#include "app/verdict/viewer_verdict.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/texts.h"
#include "support/vek_builder.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::FileOp;
using testing::LineFile;
using testing::UniformRow;

// Makes the nth call of one operation fail with the given error. Counting starts at 1 and covers
// the whole run, so the existence test's opening is text open 1 and the reader's is 2.
struct Fault {
  FileOp op;
  int nth;
  IoError error;
};

struct JudgeCase {
  const char* what;
  std::string file;  // held as BILD.VEK
  const char* argument;
  std::optional<Fault> fault;
  // The default is the largest std::size_t, which Hold reduces to the file's length, so nothing is
  // cut unless a case gives a number.
  std::size_t cutTo = ~std::size_t{0};  // the file shorter than its size says
  const char* resolved = "BILD.VEK";
};

// Stores the file, shortened if the case asks for it, but reports the full length. The unbroken
// file has 21 bytes before its 600 rows of 80, so cut to 20000 it still claims 48021 and the
// reader meets the end earlier than the size promises.
void Hold(testing::MemoryFileSystem& files, const JudgeCase& c) {
  files.AddFile("BILD.VEK", c.file.substr(0, std::min(c.cutTo, c.file.size())));
  files.SetReportedSize("BILD.VEK", c.file.size());
}

TEST(JudgePicture, EndsAsAWholeRunOfTheViewerEnds) {
  const std::string lines = LineFile(1, {UniformRow(1, '3'), UniformRow(1, '2')});
  const std::string lines5 = LineFile(5, {UniformRow(5, '3'), UniformRow(5, '2')});
  std::string unbroken = "lead\r\n//vkpic\r\nSOP5\r\n";
  for (int i = 0; i < 600; ++i) unbroken += UniformRow(5, static_cast<char>('1' + i % 3));
  // 2000 rows reach far below the screen, which lets the faults at row read 1500 and end test 1700
  // strike where nothing is drawn any more.
  const std::string tall = LineFile(2, std::vector<std::string>(2000, UniformRow(2, '1')));
  // clang-format off
  const JudgeCase cases[] = {
      {"a picture", lines, "bild", {}},
      {"a tall one", tall, "bild.vek", {}},
      {"unbroken rows", unbroken, "Bild", {}},
      {"a missing file", lines, "mond", {}, ~std::size_t{0}, "MOND.VEK"},
      {"no VEK file", "hello\r\n", "bild", {}},
      {"the marker last", "x\r\n//vkpic\r\n", "bild", {}},
      {"a bad format", "//vkpic\r\nSOP-7\r\n", "bild", {}},
      {"a failed parse", "//vkpic\r\nSOP3 \r\n", "bild", {}},
      {"the existence test's open", lines, "bild", Fault{FileOp::kOpenText, 1, 13}},
      {"the existence test's close", lines, "bild", Fault{FileOp::kCloseText, 1, 5}},
      {"the reader's open", lines, "bild", Fault{FileOp::kOpenText, 2, 24}},
      {"a row read", lines, "bild", Fault{FileOp::kReadLine, 4, 6}},
      {"a row read below the screen", tall, "bild", Fault{FileOp::kReadLine, 1500, 5}},
      {"an end test below the screen", tall, "bild", Fault{FileOp::kTextAtEnd, 1700, 5}},
      {"the close after the rows", lines, "bild", Fault{FileOp::kCloseText, 2, 5}},
      {"opening again for format 5", lines5, "bild", Fault{FileOp::kOpenText, 3, 24}},
      {"the byte open", unbroken, "bild", Fault{FileOp::kOpenBytes, 1, 23}},
      {"the line skip's step back", unbroken, "bild", Fault{FileOp::kSeekBytes, 2, 22}},
      {"a chunk's byte", unbroken, "bild", Fault{FileOp::kReadByte, 30000, 5}},
      {"an error number past 255", unbroken, "bild", Fault{FileOp::kReadByte, 30, 1300}},
      {"unbroken rows cut short", unbroken, "bild", {}, 20000},
  };
  // clang-format on
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto rig = testing::MakeRig();
    Hold(rig->fileSystem, c);
    // Set before the run, so that the count includes the calls of the existence test.
    if (c.fault) rig->files.FailCall(c.fault->op, c.fault->nth, c.fault->error);
    rig->keys.TypeAhead('x');
    testing::RunOutcome run = rig->Run({c.argument});

    // The judgement gets its own files and its own call counter. Sharing the rig's would carry on
    // the run's count, and the same nth would no longer mean the same call.
    testing::MemoryFileSystem fileSystem;
    Hold(fileSystem, c);
    auto buffered = std::make_unique<BufferedFileService>(fileSystem);
    // The faults sit above the buffer, so they count the operations the reader asks for: byte read
    // 30000 is the 30000th byte requested, however few reads reach the file system below.
    testing::FailingFileService files(*buffered);
    if (c.fault) files.FailCall(c.fault->op, c.fault->nth, c.fault->error);
    PictureJudgement judged = JudgePicture(files, c.argument);
    const ViewerVerdict& verdict = judged.verdict;

    EXPECT_EQ(verdict.exitCode, run.exitCode);
    if (c.fault) {
      // A fault set on a call that never comes would leave the run at exit code 0, and the case
      // would pass without testing any failure.
      EXPECT_NE(run.exitCode, 0) << "the fault was never reached";
    }
    // The verdict's line has no line break, while the viewer writes one behind it.
    const std::string line = testing::AsString(verdict.line) + "\r\n";
    switch (verdict.goes) {
      case VerdictLineGoes::kNowhere:
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(judged.outcome.verdict, PictureVerdict::kAccepted);
        break;
      case VerdictLineGoes::kConsole:
        // Leaving graphics shows up as a clearing of the console before the line, and the
        // presenter must then have been opened once. A missing file is reported before graphics
        // start, so neither happens. The parentheses matter: without them the line would be added
        // to the empty string only.
        EXPECT_EQ(run.console, (verdict.leavesGraphics ? "<clear>" : "") + line);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(rig->presenter.opens, verdict.leavesGraphics ? 1 : 0);
        break;
      case VerdictLineGoes::kStandardOutput:
        EXPECT_EQ(run.standardOutput, line);
        EXPECT_EQ(run.console, "");
        EXPECT_FALSE(verdict.leavesGraphics);
        break;
    }
    EXPECT_EQ(testing::AsString(judged.name), c.resolved) << "the name as the viewer resolves it";
    // Whether the file was opened is read from the run's own words: it was not if the file was
    // missing or the error came from the existence test at 0001:0001. An error from any other
    // place counts as opened.
    EXPECT_EQ(judged.opened, run.console.find("nicht vorhanden") == std::string::npos &&
                                 run.standardOutput.find("at 0001:0001") == std::string::npos);
  }
}

}  // namespace
}  // namespace vekshow
