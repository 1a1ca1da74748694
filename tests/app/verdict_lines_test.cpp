// The viewer's verdicts as lines made without the screen, and the verdict
// on a picture held in memory, which every name opens.
#include <gtest/gtest.h>

#include "app/verdict/viewer_verdict.h"
#include "picture/memory_picture.h"
#include "support/recording_sink.h"
#include "support/texts.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

using testing::AsString;
using testing::LineFile;
using testing::UniformRow;

// The verdict is already worked out while the table is built, so the loop only compares. The last
// four fields are the expected values, with the line in code page 437 and without a line break.
struct LineCase {
  const char* what;
  ViewerVerdict verdict;
  int exitCode;
  VerdictLineGoes goes;
  bool leavesGraphics;
  std::string line;
};

// Sets only the verdict and the format number; the other fields keep what a new PictureOutcome
// holds. A failed file operation also needs its error and site, which the caller fills in
// afterwards.
PictureOutcome OutcomeOf(PictureVerdict verdict, std::int16_t format = 0) {
  PictureOutcome outcome;
  outcome.verdict = verdict;
  outcome.format = format;
  return outcome;
}

TEST(ViewerVerdict, ComposesTheViewersLinesInCodePage437) {
  // Byte 0x84 is ä in code page 437. The escape ends at the R because that is no hex digit; a
  // letter from A to F there would be read as part of the number.
  const BoundedText name = MakeText("D:\\B\x84R.VEK");
  PictureOutcome failed = OutcomeOf(PictureVerdict::kFileFailed);
  failed.error = 100;
  failed.site = IoSite::ChunkByteRead;
  const auto console = VerdictLineGoes::kConsole;
  const auto output = VerdictLineGoes::kStandardOutput;
  const auto nowhere = VerdictLineGoes::kNowhere;
  // clang-format off
  const LineCase cases[] = {
      {"missing", MissingFileVerdict(name), 1, console, false, "D:\\B\x84R.VEK nicht vorhanden !"},
      {"no VEK file", VerdictOf(OutcomeOf(PictureVerdict::kNotVekFile), name), 2, console, true,
       "D:\\B\x84R.VEK ist kein g\x81ltiges VEK-File !"},
      {"format 0", VerdictOf(OutcomeOf(PictureVerdict::kBadFormat, 0), name), 3, console, true,
       "Ung\x81ltiges VEK-Format: sop0 !"},
      {"format -32768", VerdictOf(OutcomeOf(PictureVerdict::kBadFormat, -32768), name), 3, console, true,
       "Ung\x81ltiges VEK-Format: sop-32768 !"},
      {"read past the end", VerdictOf(failed, name), 100, output, false, "Runtime error 100 at 0003:0004."},
      {"the existence test's close", IoErrorVerdict(5, kExistenceCloseSite), 5, output, false,
       "Runtime error 005 at 0001:0001."},
      {"an error past 999", IoErrorVerdict(1300, IoSite::RowEndTest), 20, output, false,
       "Runtime error 300 at 0002:000B."},
      {"shown", VerdictOf(OutcomeOf(PictureVerdict::kAccepted, 3), name), 0, nowhere, false, ""},
      {"stopped", VerdictOf(OutcomeOf(PictureVerdict::kCancelled), name), 255, nowhere, false, ""},
  };
  // clang-format on
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The exit code is one byte: error 100 stays 100, but error 1300 ends as 20, which is 1300 - 5
    // * 256.
    EXPECT_EQ(c.verdict.exitCode, c.exitCode);
    EXPECT_EQ(c.verdict.goes, c.goes);
    EXPECT_EQ(c.verdict.leavesGraphics, c.leavesGraphics);
    // The written error has three digits and is cut differently from the exit code: 5 becomes 005,
    // and 1300 keeps its last three digits, 300.
    EXPECT_EQ(AsString(c.verdict.line), c.line);
  }
}

// A picture in memory reads as the same bytes in a file do.
TEST(JudgePictureInMemory, ReadsThePictureAsFromAFile) {
  std::string unbroken = "lead\r\nmore\r\n//vkpic\r\nSOP5\r\n";
  // At 80 bytes a row this adds 240000 bytes without a single line break.
  for (int i = 0; i < 3000; ++i) unbroken += UniformRow(5, static_cast<char>('1' + i % 3));
  unbroken += "\r\neop\r\n";
  const std::string files[] = {
      LineFile(3, {UniformRow(3, '1'), "", UniformRow(3, '2')}),
      LineFile(5, {UniformRow(5, '1'), UniformRow(5, '2')}, false),
      unbroken,
      "hello\r\n",
      "//vkpic\r\nSOP9\r\n",
      "",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file.substr(0, 30));
    testing::ReaderRig rig;
    // The reading from a file supplies the expected values, so refused files are compared in the
    // same way as pictures that are shown.
    const PictureOutcome fromFile = rig.Read(file);
    const PictureJudgement judged = JudgePictureInMemory(file.data(), file.size(), "Bild");
    EXPECT_EQ(AsString(judged.name), "BILD.VEK");
    EXPECT_TRUE(judged.opened);
    const PictureOutcome& inMemory = judged.outcome;
    EXPECT_EQ(inMemory.verdict, fromFile.verdict);
    EXPECT_EQ(inMemory.format, fromFile.format);
    EXPECT_EQ(inMemory.unbroken, fromFile.unbroken);
    EXPECT_EQ(inMemory.rowTexts, fromFile.rowTexts);
    EXPECT_EQ(inMemory.terminated, fromFile.terminated);
    EXPECT_EQ(inMemory.markerStart, fromFile.markerStart);
    EXPECT_EQ(inMemory.leadingLines, fromFile.leadingLines);
    // Both verdicts are made with the same resolved name, so a difference can come only from the
    // outcomes, not from a name inside the line.
    EXPECT_EQ(judged.verdict.exitCode, VerdictOf(fromFile, judged.name).exitCode);
    EXPECT_EQ(AsString(judged.verdict.line), AsString(VerdictOf(fromFile, judged.name).line));
  }
}

// Each opening reads from the start on its own; a handle closed is gone.
TEST(PictureInMemory, OpensTheOneFileUnderEveryName) {
  const std::string bytes = "0123456789";
  PictureInMemory picture(bytes.data(), bytes.size());
  // Both start with the same value, so the check that the handles differ also fails if the
  // openings leave them unset.
  int a = -1;
  int b = -1;
  ASSERT_EQ(picture.Open(MakeText("A"), a), kIoOk);
  ASSERT_EQ(picture.Open(MakeText("ANY/OTHER.NAME"), b), kIoOk);
  EXPECT_NE(a, b);
  char buffer[16] = {};
  std::size_t got = 0;
  EXPECT_EQ(picture.Read(a, buffer, 4, got), kIoOk);
  EXPECT_EQ(std::string(buffer, got), "0123");
  // Each handle has its own position: moving b to 8 leaves a at 4, where its first read stopped.
  // From 8 only two of the ten bytes remain, so asking for 16 gives "89" and still succeeds.
  EXPECT_EQ(picture.Seek(b, 8), kIoOk);
  EXPECT_EQ(picture.Read(b, buffer, 16, got), kIoOk);
  EXPECT_EQ(std::string(buffer, got), "89");
  // At the end a read reports kIoOk with a count of 0, so a caller has to look at the count, not
  // the error, to notice the end.
  EXPECT_EQ(picture.Read(b, buffer, 16, got), kIoOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(picture.Read(a, buffer, 2, got), kIoOk);
  EXPECT_EQ(std::string(buffer, got), "45");
  std::uint64_t size = 0;
  // The size is that of the whole picture, 10, although a already stands at 6.
  EXPECT_EQ(picture.Size(a, size), kIoOk);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(picture.Close(a), kIoOk);
  // A closed handle is refused with an error of its own, for reading and for a second close alike,
  // and not treated as a file at its end.
  EXPECT_EQ(picture.Read(a, buffer, 2, got), kIoFileNotOpen);
  EXPECT_EQ(picture.Close(a), kIoFileNotOpen);
}

}  // namespace
}  // namespace vekshow
