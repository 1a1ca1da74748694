// Format-5 pictures whose rows follow each other with no line breaks: read
// as bytes in chunks of at most 80.
#include "picture/unbroken_reader.h"

#include <gtest/gtest.h>

#include "support/vek_builder.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::EncodeRow;
using testing::MakeRig;
using testing::UniformRow;

const std::string kHead = "//vkpic\r\nSOP5\r\n";
const std::string kLead = "Bild ohne Zeilenumbruch\r\n";

std::string Row(char level) { return UniformRow(5, level); }
std::string Line(char c) { return std::string(280, c) + "."; }

struct Shown {
  int exitCode;
  std::string standardOutput;
  std::vector<std::string> rows;
};

Shown Show(const std::string& file, int height) {
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", file);
  rig->keys.TypeAhead(' ');
  testing::RunOutcome out = rig->Run({"bild"});
  return {out.exitCode, out.standardOutput, rig->ScreenCorner(281, height)};
}

TEST(UnbrokenReader, ReadsRowsBackToBackAfterOneLeadingLine) {
  struct EndCase {
    const char* what;
    std::string tail;
  };
  // A row behind the end would show on the fourth screen row or below.
  const EndCase cases[] = {
      {"a line break and eop behind the last row", "\r\neop\r\n" + Row('3')},
      {"eop and an LF behind an LF", "\neop\n" + Row('3')},
      {"eop and a CR straight behind the last row", "eop\r" + Row('3')},
      {"eop and then the end of the file", "eop"},
      {"the plain end of the file", ""},
  };
  for (const EndCase& c : cases) {
    Shown shown = Show(kLead + kHead + Row('1') + Row('2') + Row('3') + c.tail, 6);
    EXPECT_EQ(shown.exitCode, 0) << c.what;
    EXPECT_EQ(shown.standardOutput, "") << c.what;
    EXPECT_EQ(shown.rows, (std::vector<std::string>{Line('1'), Line('2'), Line('3'), Line('.'), Line('.'), Line('.')}))
        << c.what;
  }
}

TEST(UnbrokenReader, LineBreaksBehindARowEachTakeAScreenRow) {
  struct BreakCase {
    const char* lineBreak;
    int rowsDown;
  };
  for (const BreakCase& c : {BreakCase{"\r\n", 3}, BreakCase{"\r", 2}, BreakCase{"\n", 2}}) {
    // The first row line holds two rows unbroken, the next row its own line.
    std::string file = kLead + kHead + Row('1') + Row('2') + c.lineBreak + Row('3');
    Shown shown = Show(file, 6);
    std::vector<std::string> expected(6, Line('.'));
    expected[0] = Line('1');
    expected[1] = Line('2');
    expected[1 + static_cast<std::size_t>(c.rowsDown)] = Line('3');
    EXPECT_EQ(shown.rows, expected) << c.rowsDown;
  }
}

TEST(UnbrokenReader, SeventyNineBytesAndACrMakeAnUndrawnChunk) {
  std::string file = kLead + kHead + Row('1') + Row('2').substr(0, 79) + "\r" + Row('3');
  Shown shown = Show(file, 4);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{Line('1'), Line('.'), Line('3'), Line('.')}));
}

TEST(UnbrokenReader, EopEndsThePictureOnlyAsAWholeChunk) {
  // eop inside a chunk is row data: a row made of "eop" and 77 more bytes.
  std::string eopRow = "eop" + Row('3').substr(3);
  std::string file = kLead + kHead + Row('1') + eopRow + Row('2');
  Shown shown = Show(file, 3);
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.rows[0], Line('1'));
  EXPECT_NE(shown.rows[1], Line('.'));
  EXPECT_EQ(shown.rows[2], Line('2'));
  // A chunk of eop that does not end there is no terminator either.
  Shown longer = Show(kLead + kHead + Row('1') + "eopx\r" + Row('2'), 3);
  EXPECT_EQ(longer.rows, (std::vector<std::string>{Line('1'), Line('.'), Line('2')}));
}

TEST(UnbrokenReader, CtrlZIsAByteLikeAnyOther) {
  // The probe line, read as text, stops at the Ctrl-Z: it must still be
  // longer than a row, so the Ctrl-Z stands in the third row.
  std::string row = Row('3');
  row[0] = '\x1a';
  Shown shown = Show(kLead + kHead + Row('1') + Row('2') + row + Row('1'), 4);
  EXPECT_EQ(shown.rows[0], Line('1'));
  EXPECT_EQ(shown.rows[1], Line('2'));
  EXPECT_EQ(shown.rows[2].substr(7), Line('3').substr(7));
  EXPECT_EQ(shown.rows[3], Line('1'));
}

TEST(UnbrokenReader, AShortChunkAtTheEndOfTheFileIsNotDrawn) {
  Shown shown = Show(kLead + kHead + Row('1') + Row('2') + Row('3').substr(0, 40), 4);
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{Line('1'), Line('2'), Line('.'), Line('.')}));
}

TEST(UnbrokenReader, StartsAtTheRowsWhateverStandsBeforeTheMarker) {
  struct LayoutCase {
    const char* what;
    std::string before;
  };
  const LayoutCase cases[] = {
      {"marker first", ""},
      {"one leading line", kLead},
      {"only empty lines before", "\r\n\r\n\r\n"},
      {"two leading lines", "erste\r\nzweite\r\n"},
      {"a leading line holding a lone LF", "a\nb\r\n"},
      {"a long leading line", std::string(400, 'x') + "\r\n"},
  };
  for (const LayoutCase& c : cases) {
    Shown shown = Show(c.before + kHead + Row('1') + Row('2') + Row('3') + "\r\neop\r\n", 4);
    EXPECT_EQ(shown.exitCode, 0) << c.what;
    EXPECT_EQ(shown.standardOutput, "") << c.what;
    EXPECT_EQ(shown.rows, (std::vector<std::string>{Line('1'), Line('2'), Line('3'), Line('.')})) << c.what;
  }
}

TEST(UnbrokenReader, AProbeLineOf81CharactersSwitchesToBytes) {
  // 81 characters: one row and one byte of the next.
  std::string file = kLead + kHead + Row('2') + Row('3') + Row('1');
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", file);
  rig->keys.TypeAhead('x');
  rig->Run({"bild"});
  EXPECT_EQ(rig->files.Calls(testing::FileOp::kOpenBytes), 1) << "read as bytes";
  EXPECT_EQ(rig->ScreenCorner(281, 3), (std::vector<std::string>{Line('2'), Line('3'), Line('1')}));
}

TEST(UnbrokenReader, ReadsWithoutASystemCallPerByte) {
  std::string file = kLead + kHead;
  for (int i = 0; i < 20000; ++i) file += Row(static_cast<char>('1' + i % 3));
  auto rig = MakeRig();
  rig->fileSystem.AddFile("BILD.VEK", file);
  rig->keys.TypeAhead('x');
  EXPECT_EQ(rig->Run({"bild"}).exitCode, 0);
  EXPECT_LT(rig->fileSystem.reads, 200) << "1.6 MB read in " << rig->fileSystem.reads << " calls";
}

}  // namespace
}  // namespace vekshow
