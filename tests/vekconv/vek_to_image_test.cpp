// VEK pictures to images: the PNG holds the rows the viewer paints, --screen
// the viewer's whole screen, --thumbnail the picture fitted, and a bad file
// fails with the reader's verdict.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/vek_builder.h"
#include "support/viewer_rig.h"
#include "test_png.h"
#include "vekconv/linux/convert.h"

namespace vekconv {
namespace {

using vekshow::testing::EncodeRow;
using vekshow::testing::LineFile;
using vekshow::testing::UniformRow;

// A file in a directory of the test's own, removed at the end.
class Scratch {
 public:
  Scratch() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vekconv-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  // Removes the directory with all its contents, so the files written need no list of their own.
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Writing the same name again replaces the old contents, which lets the loops below use bild.vek
  // for case after case. Binary mode keeps the CR LF and Ctrl-Z bytes as given.
  std::string Write(const std::string& name, const std::string& contents) const {
    std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
    return path;
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

struct Converted {
  Outcome outcome;
  std::string bytes;
};

// Runs one conversion into an unnamed temporary file and reads the result back into memory. The
// bytes are collected even when the conversion fails; the caller decides by the outcome whether
// they matter.
Converted Convert(const std::string& path, const Options& options, Target target = Target::kPng,
                  const std::string& pictureName = "") {
  Converted c;
  std::FILE* out = std::tmpfile();
  Job job;
  job.input = path;
  job.output = out;
  job.target = target;
  // Without a name of its own the picture goes by its path. The screen test passes one, because
  // the caption must match what the viewer shows.
  job.pictureName = pictureName.empty() ? path : pictureName;
  std::atomic<bool> cancel{false};
  c.outcome = ConvertVekToImage(job, options, cancel);
  std::fflush(out);
  // The position after the last write serves as the size, so this has to come before the rewind. A
  // failing ftell gives -1, which is treated as an empty result below.
  long size = std::ftell(out);
  std::rewind(out);
  c.bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  // Shrinks the buffer to what was really read, so a short read cannot leave zero bytes at the
  // end.
  if (size > 0) c.bytes.resize(std::fread(c.bytes.data(), 1, c.bytes.size(), out));
  std::fclose(out);
  return c;
}

testing::PngPicture ReadBack(const std::string& bytes) {
  testing::PngPicture picture;
  std::string error;
  // EXPECT and not ASSERT, since gtest's fatal checks return without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(testing::ReadPng(bytes, &picture, &error)) << error;
  return picture;
}

// The viewer's screen after the picture, through the test rig.
std::unique_ptr<vekshow::testing::ViewerRig> ViewerOn(const std::string& file, std::int16_t adapter,
                                                      const std::string& argument = "bild") {
  auto rig = vekshow::testing::MakeRig(adapter);
  rig->fileSystem.AddFile("BILD.VEK", file);
  // The key is arranged before Run, which would otherwise have nothing to end the viewer's wait
  // after the picture.
  rig->keys.PressWhileWaiting('x');
  EXPECT_EQ(rig->Run({argument}).exitCode, 0);
  // Exactly one wait shows that the viewer got as far as displaying the picture, so the pixels
  // read from the rig afterwards mean something.
  EXPECT_EQ(rig->keys.waits, 1) << "the key wait was reached";
  return rig;
}

// Pictures of every layout the reader knows.
std::vector<std::pair<const char*, std::string>> Pictures() {
  std::string levels;
  // 168 points are one row of format 3, at 56 points per format number. The levels run 0, 2, 0, 3,
  // 1 and so on, an uneven pattern in which a point out of place is noticed.
  for (int i = 0; i < 168; ++i) levels.push_back(static_cast<char>('0' + (i * 7 / 3) % 4));
  const std::string row3 = EncodeRow(levels);
  std::string unbroken = "lead\r\n//vkpic\r\nSOP5\r\n";
  // The rows follow each other without line ends, so their length alone divides them. Neighbouring
  // rows differ in level, so a wrong division changes the picture.
  for (int i = 0; i < 40; ++i) unbroken += UniformRow(5, static_cast<char>('0' + i % 4));
  unbroken += "\r\neop\r\n";
  return {
      {"rows, gaps and eop", LineFile(3, {row3, row3.substr(0, 47), "", row3, "EOP", row3})},
      {"no eop", LineFile(1, {UniformRow(1, '3'), UniformRow(1, '1')}, false)},
      {"unbroken rows", unbroken},
      {"a Ctrl-Z ends it", LineFile(2, {UniformRow(2, '2')}, false) + "\x1a" + UniformRow(2, '3') + "\r\n"},
      {"taller than the screen", LineFile(4, std::vector<std::string>(600, UniformRow(4, '1')))},
  };
}

TEST(VekToImage, ThePngHoldsTheRowsTheViewerPaints) {
  Scratch scratch;
  for (const auto& [what, file] : Pictures()) {
    SCOPED_TRACE(what);
    Converted c = Convert(scratch.Write("bild.vek", file), Options{});
    ASSERT_TRUE(c.outcome.ok) << c.outcome.reason;
    testing::PngPicture png = ReadBack(c.bytes);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.bitDepth, 2);
    auto rig = ViewerOn(file, vekshow::kDriverVga);
    // The viewer's screen rows, as far as the screen reaches: colours 8, 7
    // and 15 are the levels 1, 2 and 3.
    const std::uint32_t rows = std::min<std::uint32_t>(png.height, 480);
    for (std::uint32_t y = 0; y < rows; ++y)
      for (std::uint32_t x = 0; x < png.width; ++x) {
        std::uint8_t colour = rig->screen.PixelAt(static_cast<int>(x), static_cast<int>(y));
        // Turns the screen colour back into a level, so that 7 must stand against sample 2.
        // Colours other than 8, 7 and 15 count as level 0.
        int level = colour == 8 ? 1 : colour == 7 ? 2 : colour == 15 ? 3 : 0;
        ASSERT_EQ(png.samples[y * png.width + x], level) << "at (" << x << ", " << y << ")";
      }
    // Nothing beside the picture is painted.
    for (std::uint32_t x = png.width; x < 640; x += 13) EXPECT_EQ(rig->screen.PixelAt(static_cast<int>(x), 0), 0);
  }
}

TEST(VekToImage, ARowForEveryRowTextButAFinalEop) {
  Scratch scratch;
  // The width is 56 times the format number, so format 5 gives 280. Empty lines count towards the
  // height: two of them and one row make 3. A closing eop adds nothing, even without a line end
  // after it.
  struct Case {
    std::string file;
    std::uint32_t width, height;
  } cases[] = {
      {LineFile(1, {UniformRow(1, '3'), UniformRow(1, '3')}), 56, 2},
      {LineFile(5, {UniformRow(5, '3')}, false), 280, 1},
      {LineFile(2, {"", "", UniformRow(2, '1')}), 112, 3},
      {"//vkpic\r\nSOP4\r\n" + UniformRow(4, '2') + "\r\neop", 224, 1},
  };
  for (const Case& c : cases) {
    Converted converted = Convert(scratch.Write("bild.vek", c.file), Options{});
    ASSERT_TRUE(converted.outcome.ok) << converted.outcome.reason;
    testing::PngPicture png = ReadBack(converted.bytes);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
  }
}

// libpng's own limit is a million rows; a VEK picture may be taller.
TEST(VekToImage, APictureTallerThanAMillionRows) {
  Scratch scratch;
  const std::string row = UniformRow(1, '1') + "\r\n";
  std::string file = "//vkpic\r\nSOP1\r\n";
  // Reserving the room up front spares the string repeated regrowth during a million appends.
  file.reserve(file.size() + 1000001 * row.size());
  for (int i = 0; i < 1000001; ++i) file += row;
  Converted c = Convert(scratch.Write("hoch.vek", file), Options{});
  ASSERT_TRUE(c.outcome.ok) << c.outcome.reason;
  testing::PngPicture png = ReadBack(c.bytes);
  EXPECT_EQ(png.height, 1000001u);
}

TEST(VekToImage, PgmHasTheFourGreys) {
  Scratch scratch;
  // One row of format 1 with 14 points of each level, 56 in all, so each grey appears as a run of
  // known length.
  Converted c =
      Convert(scratch.Write("bild.vek", LineFile(1, {EncodeRow(std::string(14, '0') + std::string(14, '1') +
                                                               std::string(14, '2') + std::string(14, '3'))})),
              Options{}, Target::kPgm);
  ASSERT_TRUE(c.outcome.ok) << c.outcome.reason;
  const std::string header = "P5\n56 1\n255\n";
  ASSERT_EQ(c.bytes.substr(0, header.size()), header);
  std::string greys = c.bytes.substr(header.size());
  // Level n becomes n * 85: 0, 0x55, 0xAA and 0xFF. Comparing whole strings also checks that
  // nothing follows the last pixel.
  EXPECT_EQ(greys, std::string(14, '\0') + std::string(14, '\x55') + std::string(14, '\xAA') + std::string(14, '\xFF'));
}

// --screen gives the viewer's framebuffer, index for index, caption
// included, in every mode: the colour adapters' as indices into the EGA
// palette, the monochrome one's as the greys its monitor shows.
TEST(VekToImage, TheScreenIsTheViewersFramebuffer) {
  Scratch scratch;
  const std::string file = Pictures()[0].second + std::string(1, '\n');
  struct ModeCase {
    const char* word;
    std::int16_t adapter;
    std::uint32_t height;
    bool mono;
  } modes[] = {
      {"vga", vekshow::kDriverVga, 480, false},
      {"ega", vekshow::kDriverEga, 350, false},
      {"ega64", vekshow::kDriverEga64, 200, false},
      {"egamono", vekshow::kDriverEgaMono, 350, true},
  };
  for (const ModeCase& m : modes) {
    SCOPED_TRACE(m.word);
    Options options;
    options.screen = vekshow::FindNamedScreenMode(m.word);
    // The name "bild" is the argument ViewerOn gives the viewer by default. The two must agree, or
    // the captions and with them the pixels would differ.
    Converted c = Convert(scratch.Write("bild.vek", file), options, Target::kPng, "bild");
    ASSERT_TRUE(c.outcome.ok) << c.outcome.reason;
    testing::PngPicture png = ReadBack(c.bytes);
    ASSERT_EQ(png.width, 640u);
    ASSERT_EQ(png.height, m.height);
    if (m.mono) {
      ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
      ASSERT_EQ(png.bitDepth, 8);
    } else {
      ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
      EXPECT_EQ(png.palette[8], 0x555555u);
      EXPECT_EQ(png.palette[15], 0xFFFFFFu);
    }
    auto rig = ViewerOn(file, m.adapter);
    int caption = 0;
    for (std::uint32_t y = 0; y < png.height; ++y)
      for (std::uint32_t x = 0; x < png.width; ++x) {
        std::uint8_t colour = rig->screen.PixelAt(static_cast<int>(x), static_cast<int>(y));
        // Black, and the monitor's colour normal (1, 2) or intensified (3).
        const int want = m.mono ? (colour == 0 ? 0 : colour == 3 ? 255 : 170) : colour;
        ASSERT_EQ(png.samples[y * png.width + x], want) << "at (" << x << ", " << y << ")";
        // Counts painted pixels in the last 11 rows, from row 469 on a screen of 480. The sum on
        // the left avoids an unsigned subtraction. Equal framebuffers alone would also pass if
        // neither side drew a caption; the picture's few rows end far above.
        if (y + 11 >= png.height && colour != 0) ++caption;
      }
    EXPECT_GT(caption, 0) << "the caption BILD.VEK stands near the bottom";
  }
}

TEST(VekToImage, ThumbnailsFitTheirBoxWithTheAspectKept) {
  Scratch scratch;
  // Format 5 with 300 rows is 280 x 300; fitting 300 into 128 makes the width 280 * 128 / 300 =
  // 119.5, cut to 119. Enlarging uses whole factors only: 56 x 10 goes into 256 four times, giving
  // 224 x 40. For 56 x 5000 the width would come to 0.7, so it is held at 1.
  struct Case {
    const char* what;
    int format;
    int rows;
    int size;
    std::uint32_t width, height;
  } cases[] = {
      {"reduced: the longer side fits", 5, 300, 128, 119, 128},
      {"enlarged by a whole number", 1, 10, 256, 224, 40},
      {"already fitting", 1, 56, 56, 56, 56},
      {"tall: at least one pixel wide", 1, 5000, 64, 1, 64},
      {"wide: at least one pixel high", 5, 1, 10, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.thumbnail = c.size;
    Converted converted =
        Convert(scratch.Write("bild.vek", LineFile(c.format, std::vector<std::string>(static_cast<std::size_t>(c.rows),
                                                                                      UniformRow(c.format, '2')))),
                options);
    ASSERT_TRUE(converted.outcome.ok) << converted.outcome.reason;
    testing::PngPicture png = ReadBack(converted.bytes);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
    // Eight bits even though the source has four greys, because averaging yields values between
    // them.
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    // A picture of one grey stays that grey.
    for (std::uint16_t v : png.samples) ASSERT_EQ(v, 170);
  }
}

TEST(VekToImage, AReducedThumbnailAveragesWhatEachPixelCovers) {
  Scratch scratch;
  // Stripes of white and black, one point wide: halved, every pixel is the
  // mean of a white and a black point.
  std::string stripes;
  for (int i = 0; i < 56; ++i) stripes.push_back(i % 2 ? '0' : '3');
  Options options;
  // Half of 56 in both directions, so each thumbnail pixel covers two by two points.
  options.thumbnail = 28;
  Converted c =
      Convert(scratch.Write("bild.vek", LineFile(1, std::vector<std::string>(56, EncodeRow(stripes)))), options);
  ASSERT_TRUE(c.outcome.ok) << c.outcome.reason;
  testing::PngPicture png = ReadBack(c.bytes);
  ASSERT_EQ(png.width, 28u);
  ASSERT_EQ(png.height, 28u);
  // Two points of 255 and two of 0 average 127.5, which must round up to 128.
  for (std::uint16_t v : png.samples) ASSERT_EQ(v, 128);
}

TEST(VekToImage, BadPicturesFailWithTheReadersVerdict) {
  Scratch scratch;
  std::string cutShort = "lead\r\n//vkpic\r\nSOP5\r\n" + std::string(200, 'A');
  // The reason is compared word for word, including the number read from the file or the system's
  // error number. Opening and reading problems share the wording "read error".
  struct Case {
    const char* what;
    std::string path;
    std::string reason;
  } cases[] = {
      {"not a VEK file", scratch.Write("a.vek", "Hallo\r\n"), "not a VEK file"},
      {"bad format number", scratch.Write("b.vek", "//vkpic\r\nSOP7\r\n"), "bad format number 7"},
      {"a negative format number", scratch.Write("c.vek", "//vkpic\r\nSOP-2\r\n"), "bad format number -2"},
      {"no rows", scratch.Write("d.vek", "//vkpic\r\nSOP1\r\neop\r\n"), "the picture has no rows"},
      {"a directory", scratch.Dir(), "read error 21 (Is a directory)"},
      {"no such file", scratch.Dir() + "/fehlt.vek", "read error 2 (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Converted converted = Convert(c.path, Options{});
    EXPECT_FALSE(converted.outcome.ok);
    EXPECT_EQ(converted.outcome.reason, c.reason);
  }
  // Cut short it is a picture all the same: the rows end with the file.
  Converted converted = Convert(scratch.Write("e.vek", cutShort), Options{});
  EXPECT_TRUE(converted.outcome.ok) << converted.outcome.reason;
}

TEST(VekToImage, ACancelledConversionSaysSo) {
  Scratch scratch;
  std::string path = scratch.Write("bild.vek", LineFile(1, std::vector<std::string>(100, UniformRow(1, '1'))));
  std::FILE* out = std::tmpfile();
  Job job;
  job.input = path;
  job.output = out;
  std::atomic<bool> cancel{true};
  // The null mode converts the picture itself, the other one the whole screen, so both ways
  // through the converter must notice the flag. The cast gives both list entries one type, without
  // which the list's type cannot be deduced.
  for (const vekshow::ScreenMode* mode : {static_cast<const vekshow::ScreenMode*>(nullptr), &vekconv::kDefaultScreen}) {
    Options options;
    options.screen = mode;
    Outcome outcome = ConvertVekToImage(job, options, cancel);
    EXPECT_FALSE(outcome.ok);
    // A cancelled run is marked apart from other failures; ok being false would not tell them
    // apart.
    EXPECT_TRUE(outcome.cancelled);
  }
  std::fclose(out);
}

}  // namespace
}  // namespace vekconv
