// An unbroken picture is read once: its probe line runs through the whole
// file, and the byte reading takes the stretch that reading passed through
// instead of reading it again, unless the file changed in between.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "picture/vek_reader.h"
#include "support/recording_sink.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

using testing::UniformRow;

const std::string kHead = "lead\r\n//vkpic\r\nSOP5\r\n";

// Rows back to back, the last of them followed by a line eop.
std::string Unbroken(int rows, int eopAfter = -1) {
  std::string file = kHead;
  for (int i = 0; i < rows; ++i) {
    if (i == eopAfter) file += "\r\neop\r\n";
    file += UniformRow(5, static_cast<char>('1' + i % 3));
  }
  return file + "\r\neop\r\n";
}

// Reads the picture with the files read ahead (as a plain file on disk is),
// the rows below row 480 passed over as the viewer's screen passes them.
struct SightRig {
  explicit SightRig(const std::string& contents, bool readsAhead = true) {
    fileSystem.AddFile("BILD.VEK", contents);
    fileSystem.readsAtOffsets = readsAhead;
    sink.hideFrom = 480;
  }
  PictureOutcome Read() { return ReadPicture(reader); }

  testing::MemoryFileSystem fileSystem;
  std::unique_ptr<BufferedFileService> bufferedFiles = std::make_unique<BufferedFileService>(fileSystem);
  testing::FailingFileService files{*bufferedFiles};
  testing::RecordingSink sink;
  BoundedText name = MakeText("BILD.VEK");
  PictureReader reader{files, name, sink};
};

TEST(UnbrokenSight, AnUnbrokenPictureIsReadOnce) {
  const std::string file = Unbroken(30000);
  SightRig inOrder(file, false);
  PictureOutcome expected = inOrder.Read();
  SightRig ahead(file);
  PictureOutcome outcome = ahead.Read();
  EXPECT_EQ(outcome.verdict, PictureVerdict::kAccepted);
  EXPECT_TRUE(outcome.unbroken);
  EXPECT_EQ(outcome.rowTexts, expected.rowTexts);
  EXPECT_EQ(outcome.terminated, expected.terminated);
  EXPECT_EQ(ahead.sink.rows, inOrder.sink.rows);
  // In order the file is read twice, as lines and as bytes; ahead once,
  // and the few blocks around the stretch.
  EXPECT_GT(inOrder.fileSystem.bytesRead.load(), 19 * file.size() / 10);
  EXPECT_LT(ahead.fileSystem.bytesRead.load(), 12 * file.size() / 10);
}

TEST(UnbrokenSight, AFileChangedBetweenThePassesIsReadAgain) {
  const std::string file = Unbroken(30000);
  // Same size, but its picture now ends at row 5000.
  std::string changed = Unbroken(30000, 5000);
  changed.resize(file.size());
  struct Change {
    const char* what;
    bool newContents;
  } changes[] = {{"new contents", true}, {"only touched", false}};
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    SightRig rig(file);
    rig.files.beforeOpenBytes = [&] {
      if (c.newContents)
        rig.fileSystem.AddFile("BILD.VEK", changed);
      else
        rig.fileSystem.Touch("BILD.VEK");
    };
    PictureOutcome outcome = rig.Read();
    EXPECT_EQ(outcome.verdict, PictureVerdict::kAccepted);
    EXPECT_EQ(outcome.rowTexts, c.newContents ? 5000u + 3 : 30000u + 3);
    EXPECT_TRUE(outcome.terminated);
    EXPECT_GT(rig.fileSystem.bytesRead.load(), (c.newContents ? 11 : 19) * file.size() / 10) << "read again";
  }
}

// The stretch holds no line break: a picture with a lone LF in its probe
// line is read by its bytes from there on, and ends as read in order.
TEST(UnbrokenSight, ALoneLfInTheProbeLineIsMetByTheBytes) {
  std::string file = Unbroken(30000);
  file[file.size() / 2] = '\n';
  SightRig inOrder(file, false);
  PictureOutcome expected = inOrder.Read();
  SightRig ahead(file);
  PictureOutcome outcome = ahead.Read();
  EXPECT_EQ(outcome.rowTexts, expected.rowTexts);
  EXPECT_EQ(outcome.terminated, expected.terminated);
  EXPECT_EQ(ahead.sink.passedCount, inOrder.sink.passedCount);
}

}  // namespace
}  // namespace vekshow
