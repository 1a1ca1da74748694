// The picture's rows as levels, as a front end takes them from the reader:
// every row text but the terminator, a row of a wrong length black, as many
// rows as the picture has.
#include "picture/level_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/vek_reader.h"
#include "support/recording_sink.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

using testing::EncodeRow;
using testing::LineFile;

class KeptLevels final : public LevelRowSink {
 public:
  std::vector<std::string> rows;
  std::vector<std::uint64_t> numbers;

 private:
  void TakeLevels(const std::uint8_t* levels, std::uint64_t row) override {
    std::string digits;
    for (int x = 0; x < RowWidth(Format()); ++x) digits.push_back(static_cast<char>('0' + levels[x]));
    rows.push_back(digits);
    numbers.push_back(row);
  }
};

struct RowsCase {
  const char* what;
  std::string file;
  std::vector<std::string> rows;
};

TEST(LevelRowSink, HandsOverThePicturesRowsAsTheViewerReadsThem) {
  const std::string a = std::string(28, '1') + std::string(28, '3');
  const std::string b = std::string(56, '2');
  const std::string black1(56, '0');
  const std::string c = std::string(140, '3') + std::string(140, '1');
  const std::string black5(280, '0');
  // clang-format off
  const RowsCase cases[] = {
      {"rows, a short one, an empty line, eop", LineFile(1, {EncodeRow(a), EncodeRow(a).substr(2), "", EncodeRow(b)}),
       {a, black1, black1, b}},
      {"no terminator", LineFile(1, {EncodeRow(b), EncodeRow(a)}, false), {b, a}},
      {"EOP in capitals is a row", LineFile(1, {"EOP", EncodeRow(b)}), {black1, b}},
      {"unbroken rows", "lead\r\n//vkpic\r\nSOP5\r\n" + EncodeRow(c) + EncodeRow(c) + "\r\neop\r\n",
       {c, c, black5, black5}},
  };
  // clang-format on
  for (const RowsCase& r : cases) {
    SCOPED_TRACE(r.what);
    testing::ReaderRig rig;
    rig.fileSystem.AddFile("BILD.VEK", r.file);
    KeptLevels sink;
    PictureReader reader(rig.files, rig.name, sink);
    PictureOutcome outcome = ReadPicture(reader);
    ASSERT_EQ(outcome.verdict, PictureVerdict::kAccepted);
    EXPECT_EQ(sink.rows, r.rows);
    EXPECT_EQ(PictureRows(outcome), r.rows.size());
    for (std::size_t i = 0; i < sink.numbers.size(); ++i) EXPECT_EQ(sink.numbers[i], i);
  }
}

// Counting alone passes over every row in bulk, and comes to the same rows.
TEST(CountingSink, CountsThePicturesRowsWithoutLookingAtThem) {
  const std::string file = LineFile(2, std::vector<std::string>(3000, testing::UniformRow(2, '1')));
  testing::ReaderRig rig;
  rig.fileSystem.AddFile("BILD.VEK", file);
  CountingSink counting;
  PictureReader reader(rig.files, rig.name, counting);
  PictureOutcome outcome = ReadPicture(reader);
  ASSERT_EQ(outcome.verdict, PictureVerdict::kAccepted);
  EXPECT_EQ(PictureRows(outcome), 3000u);
  EXPECT_EQ(outcome.rowTextsPassedOver, 3001u);
}

}  // namespace
}  // namespace vekshow
