// Unbroken chunks taken from the block at hand in one piece are the chunks
// the bytes read one by one give: over blocks with and without line breaks,
// across the blocks' edges, at the end of the file and at a terminator.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/recording_sink.h"

namespace vekshow {
namespace {

// An unbroken picture of `size` bytes of row data, with a line break (CR,
// LF, CR LF) at one byte in `breakEvery` on average and now and then an
// "eop" behind one.
std::string UnbrokenPicture(unsigned seed, std::size_t size, unsigned breakEvery) {
  std::minstd_rand random(seed);
  std::string file = "lead\r\n//vkpic\r\nSOP5\r\n";
  file += std::string(100, '@');  // a probe line of more than 80 bytes
  while (file.size() < size) {
    const auto pick = static_cast<unsigned>(random() % breakEvery);
    if (pick == 0) {
      file += "\r\n";
    } else if (pick == 1) {
      file += (random() & 1) != 0 ? "\r" : "\n";
    } else if (pick == 2 && random() % 50 == 0) {
      file += "\reop\r";
    } else {
      file += static_cast<char>(32 + static_cast<int>(random() % 224));
    }
  }
  return file;
}

PictureOutcome ReadAll(const std::string& file, bool bulk, testing::RecordingSink& rows) {
  testing::ReaderRig rig;
  rig.fileSystem.AddFile("BILD.VEK", file);
  // A fault armed far beyond the reading keeps the bytes from being at hand.
  if (!bulk) rig.files.FailCall(testing::FileOp::kReadByte, 1 << 30, testing::kIoFailure);
  PictureReader reader(rig.files, rig.name, rows);
  return ReadPicture(reader);
}

TEST(UnbrokenChunks, TakenFromTheBlockAtHandAreTheChunksReadByteByByte) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    const unsigned breakEvery = seed % 3 == 0 ? 1000000 : seed % 3 == 1 ? 40 : 500;
    const std::string whole = UnbrokenPicture(seed, 150000 + seed * 7919, breakEvery);
    for (const std::string& file : {whole, whole.substr(0, 65536 + seed), whole.substr(0, 131072 - seed)}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(file.size()) + " bytes");
      testing::RecordingSink bulkRows;
      testing::RecordingSink byteRows;
      const PictureOutcome bulk = ReadAll(file, true, bulkRows);
      const PictureOutcome bytes = ReadAll(file, false, byteRows);
      ASSERT_EQ(bulk.verdict, PictureVerdict::kAccepted);
      ASSERT_TRUE(bulk.unbroken);
      EXPECT_EQ(bulk.verdict, bytes.verdict);
      EXPECT_EQ(bulk.rowTexts, bytes.rowTexts);
      EXPECT_EQ(bulk.terminated, bytes.terminated);
      EXPECT_EQ(bulk.wrongLengthRows, bytes.wrongLengthRows);
      EXPECT_TRUE(bulkRows.rows == byteRows.rows);
    }
  }
}

}  // namespace
}  // namespace vekshow
