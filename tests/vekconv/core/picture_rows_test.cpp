// The portable core alone, over files in memory: the rows of every output
// made of a VEK picture, as a front end without libpng receives them, and a
// consumer that fails.
#include "vekconv/core/picture_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/screen/ega_palette.h"
#include "support/memory_files.h"
#include "support/vek_builder.h"

namespace vekconv {
namespace {

using vekshow::testing::EncodeRow;
using vekshow::testing::LineFile;
using vekshow::testing::MemoryFileSystem;

// Every row as it arrives, behind the shape.
class RecordingRows final : public RowConsumer {
 public:
  // Keeps the shape before it answers, for Row needs its width.
  bool Begin(const RowShape& s) override {
    shape = s;
    begun = true;
    return !failBegin;
  }
  bool Row(const std::uint8_t* pixels) override {
    // The pixels are copied, one byte for each point, so the rows can be looked at after the call.
    rows.emplace_back(pixels, pixels + shape.width);
    // The row is stored before it is judged: with failRow = 2 the first row gives 1 < 2 and goes
    // on, the second 2 < 2 and fails, and both are in rows.
    return failRow == 0 || rows.size() < static_cast<std::size_t>(failRow);
  }
  bool End() override {
    ended = true;
    return true;
  }
  std::string Failure() const override { return "write error 28 (No space left on device)"; }

  RowShape shape;
  std::vector<std::vector<std::uint8_t>> rows;
  bool begun = false;
  bool ended = false;
  bool failBegin = false;
  int failRow = 0;  // the row whose Row fails, from 1; 0: none
};

// The one file there is, whatever name the reader opens it by.
class OneFile final : public vekshow::FileSystem {
 public:
  explicit OneFile(MemoryFileSystem& files) : files_(files) {}
  vekshow::IoError Open(const vekshow::BoundedText&, int& handle) override {
    return files_.Open(vekshow::MakeText("VEK"), handle);
  }
  vekshow::IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override {
    return files_.Read(handle, buffer, count, got);
  }
  vekshow::IoError Size(int handle, std::uint64_t& size) override { return files_.Size(handle, size); }
  vekshow::IoError Seek(int handle, std::uint64_t offset) override { return files_.Seek(handle, offset); }
  vekshow::IoError Close(int handle) override { return files_.Close(handle); }

 private:
  MemoryFileSystem& files_;
};

struct Picture {
  explicit Picture(const std::string& file) { held.AddFile("VEK", file); }
  Outcome Make(Target target, const Options& options, RecordingRows& out, const std::string& name = "bild") {
    std::atomic<bool> cancel{false};
    return MakePictureRows(files, name, target, options, out, cancel);
  }
  // Stands before files, which refers to it: members are made in this order and destroyed in the
  // reverse.
  MemoryFileSystem held;
  OneFile files{held};
};

// Levels 0 to 3 along the row, and the row's number in its first point.
std::string Levels(int format, int row) {
  // For format 2 and row 3 this gives 112 levels that begin 3 1 2 3 0 1 2 3. The first point tells
  // the rows apart, so a row lost or given twice shows.
  std::string levels;
  for (int x = 0; x < 56 * format; ++x) levels.push_back(static_cast<char>('0' + (x == 0 ? row % 4 : x % 4)));
  return levels;
}

TEST(PictureRows, EachOutputGetsItsRows) {
  Picture picture(LineFile(2, {EncodeRow(Levels(2, 1)), EncodeRow(Levels(2, 2)), EncodeRow(Levels(2, 3))}));
  for (Target target : {Target::kPng, Target::kPgm}) {
    SCOPED_TRACE(OutputOf(target).name);
    RecordingRows out;
    Outcome outcome = picture.Make(target, Options{}, out);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    const bool greys = target == Target::kPgm;
    EXPECT_EQ(out.shape.pixels, greys ? Pixels::kGreys : Pixels::kLevels);
    // The sizes are asserted, because the loops below index by them.
    ASSERT_EQ(out.shape.width, 112u);
    ASSERT_EQ(out.shape.height, 3u);
    ASSERT_EQ(out.rows.size(), 3u);
    for (std::size_t y = 0; y < 3; ++y)
      for (std::size_t x = 0; x < 112; ++x) {
        // The rows were numbered from 1 when they were encoded, hence y + 1. As greys the four
        // levels lie 85 apart: 0, 85, 170, 255.
        const int level = Levels(2, static_cast<int>(y) + 1)[x] - '0';
        ASSERT_EQ(out.rows[y][x], greys ? 85 * level : level) << "at (" << x << ", " << y << ")";
      }
    EXPECT_TRUE(out.ended);
  }

  RecordingRows thumbnail;
  Options options;
  // The height follows the width: 224 is 2 x 112, hence 2 x 3 = 6 rows.
  options.thumbnail = 224;
  ASSERT_TRUE(picture.Make(Target::kThumbnail, options, thumbnail).ok);
  EXPECT_EQ(thumbnail.shape.pixels, Pixels::kGreys);
  EXPECT_EQ(thumbnail.shape.width, 224u);  // twice as large
  EXPECT_EQ(thumbnail.shape.height, 6u);
  EXPECT_EQ(thumbnail.rows.size(), 6u);

  RecordingRows screen;
  // Starts again from the defaults, so the thumbnail's width does not go along.
  options = Options{};
  options.screen = vekshow::FindNamedScreenMode("ega");
  ASSERT_TRUE(picture.Make(Target::kScreen, options, screen).ok);
  EXPECT_EQ(screen.shape.pixels, Pixels::kPalette);
  EXPECT_EQ(screen.shape.colours, 16);
  EXPECT_EQ(screen.shape.palette[7], vekshow::kEgaPalette[7]);
  EXPECT_EQ(screen.shape.width, 640u);
  ASSERT_EQ(screen.rows.size(), 350u);
  // Level 3 is white, colour 15, at the first row's fourth point.
  EXPECT_EQ(screen.rows[0][3], 15);

  // The monochrome monitor in greys: every level in its intensified colour.
  RecordingRows mono;
  options.screen = vekshow::FindNamedScreenMode("egamono");
  ASSERT_TRUE(picture.Make(Target::kScreen, options, mono).ok);
  EXPECT_EQ(mono.shape.pixels, Pixels::kGreys);
  ASSERT_EQ(mono.rows.size(), 350u);
  // The first row begins 1 1 2 3 0, so points 0, 2 and 4 are levels 1, 2 and 0. Levels 1 and 2
  // both give 255 and cannot be told apart in these greys.
  EXPECT_EQ(mono.rows[0][0], 255);  // level 1
  EXPECT_EQ(mono.rows[0][2], 255);  // level 2
  EXPECT_EQ(mono.rows[0][4], 0);    // level 0
}

TEST(PictureRows, AFailingConsumerGivesItsReason) {
  // Five rows, so that three are still to come when the second fails.
  Picture picture(LineFile(1, std::vector<std::string>(5, EncodeRow(Levels(1, 0)))));
  for (bool inBegin : {true, false}) {
    RecordingRows out;
    out.failBegin = inBegin;
    out.failRow = inBegin ? 0 : 2;
    Outcome outcome = picture.Make(Target::kPng, Options{}, out);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "write error 28 (No space left on device)");
    // End is not called once the consumer has failed, so a consumer cannot count on it to close
    // what Begin opened.
    EXPECT_FALSE(out.ended);
    EXPECT_EQ(out.rows.size(), inBegin ? 0u : 2u) << "no row after the failed one";
  }
}

TEST(PgmWriter, WritesTheHeaderAndTheGreys) {
  Picture picture(LineFile(1, {EncodeRow(std::string(28, '1') + std::string(28, '3'))}));
  MemorySink bytes;
  PgmWriter pgm(bytes);
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(MakePictureRows(picture.files, "bild", Target::kPgm, Options{}, pgm, cancel).ok);
  // 28 and 28 points fill the 56 of a format 1 row. Level 1 is grey 85, \x55, and level 3 is 255,
  // \xFF; they follow the header as single bytes without line ends.
  EXPECT_EQ(bytes.bytes, "P5\n56 1\n255\n" + std::string(28, '\x55') + std::string(28, '\xFF'));
}

}  // namespace
}  // namespace vekconv
