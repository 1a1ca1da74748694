// The byte-wise line skip in front of unbroken rows.
#include <gtest/gtest.h>

#include "picture/unbroken_reader.h"
#include "support/recording_sink.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

using testing::UniformRow;

const std::string kHead = "//vkpic\r\nSOP5\r\n";
const std::string kLead = "Bild ohne Zeilenumbruch\r\n";

std::string Row(char level) { return UniformRow(5, level); }

// With one line before the marker, the skip from the header line gives
// exactly the bytes that three skips from the file's first byte give.
TEST(UnbrokenReader, OneSkipFromTheHeaderMatchesThreeSkipsFromTheStart) {
  const std::string rows = Row('1') + Row('2');
  // Each file has one line, perhaps an empty one, before the marker. A run of CRs and LFs counts
  // as one break: in the third file the six bytes in front of the marker go with the first skip,
  // and the other two skips take the marker and the header.
  const std::string files[] = {
      kLead + kHead + rows,
      "\r\n" + kHead + rows,
      "\r\n\r\n\n\r" + kHead + rows,
      "lead\r" + std::string("//vkpic\rSOP5\r") + rows,
      "lead\r\n//vkpic\r\nSOP5\r\n\r\n\r\n" + rows,
      "lead\r\n//vkpic\r\nSOP 5\n\r\n" + rows,
  };
  for (const std::string& file : files) {
    testing::ReaderRig rig;
    rig.fileSystem.AddFile("BILD.VEK", file);
    PictureReader& reader = rig.reader;
    ASSERT_EQ(rig.files.OpenBytes(rig.name), kIoOk);
    for (int i = 0; i < 3; ++i) SkipRawLine(reader);
    std::uint64_t afterThree = 0;
    ASSERT_EQ(rig.files.BytePosition(afterThree), kIoOk);

    // Finds the header in both spellings, SOP5 and SOP 5. The one skip from here has to take the
    // whole run of breaks behind it.
    std::size_t headerStart = file.find("SOP");
    ASSERT_EQ(rig.files.SeekBytes(headerStart), kIoOk);
    SkipRawLine(reader);
    std::uint64_t afterOne = 0;
    ASSERT_EQ(rig.files.BytePosition(afterOne), kIoOk);
    EXPECT_EQ(afterOne, afterThree);
    EXPECT_EQ(afterOne, file.size() - rows.size());
    EXPECT_EQ(reader.ioStatus, kIoOk);
  }
}

TEST(UnbrokenReader, ASkipPastTheEndLeavesTheReadErrorForTheNextChunk) {
  for (const std::string& file :
       {std::string("no line break at all"), std::string("ends in a CR\r"), std::string("ends in an LF\n")}) {
    testing::ReaderRig rig;
    rig.fileSystem.AddFile("BILD.VEK", file);
    PictureReader& reader = rig.reader;
    ASSERT_EQ(rig.files.OpenBytes(rig.name), kIoOk);
    // The skip looks for the first byte behind the break, so a break at the very end leads it past
    // the end just as a missing one does. The text ending in a CR has 13 bytes and leaves the
    // position at 12.
    SkipRawLine(reader);
    EXPECT_EQ(reader.ioStatus, kIoReadPastEnd) << file;
    std::uint64_t position = 0;
    ASSERT_EQ(rig.files.BytePosition(position), kIoOk);
    EXPECT_EQ(position, file.size() - 1) << "the step back leaves the last byte to be read again";
    // The chunk fails although the last byte could be read again.
    EXPECT_FALSE(ReadRawChunk(reader));
    EXPECT_EQ(reader.outcome.verdict, PictureVerdict::kFileFailed);
    EXPECT_EQ(reader.outcome.error, kIoReadPastEnd);
    EXPECT_EQ(reader.outcome.site, IoSite::ChunkByteRead);
  }
}

}  // namespace
}  // namespace vekshow
