// Pictures read to grey: every PNG colour type and depth, PGM and PPM in
// both forms, and the ways such files can be broken.
#include "vekconv/linux/image_input.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "test_png.h"

namespace vekconv {
namespace {

// Comparing fractions multiplies two 64-bit numbers. The white of 16-bit RGBA alone is 1000 *
// 65535 * 65535, about 4.3e12, and the product of two of that size no longer fits 64 bits.
// __extension__ keeps pedantic builds quiet about the non-standard type.
__extension__ typedef unsigned __int128 Wide;

// A grey value as a fraction of white, worked out here from the samples.
struct Fraction {
  // The pair is not reduced to lowest terms, so two fractions are compared by cross-multiplying
  // and not field by field.
  std::uint64_t value;
  std::uint64_t white;
};

// The weights add up to 1000, so the white that belongs to a luma is 1000 times the sample
// maximum: Luma(255, 255, 255) is 255000.
std::uint64_t Luma(std::uint64_t r, std::uint64_t g, std::uint64_t b) { return 299 * r + 587 * g + 114 * b; }

// What one picture gave. ok turns true only after the last row, so a failed read may still carry
// the size and the rows that came before the failure.
struct Read {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0;
  std::uint64_t white = 0;
  std::vector<std::uint64_t> grey;
};

// Drives the reader in the order it needs: Open, then the size and white, then one ReadRow for
// each row from the top. The first failure ends it with the reader's reason.
Read ReadAll(const std::string& bytes) {
  Read r;
  MemorySource source(bytes.data(), bytes.size());
  ImageReader reader;
  // A failure here leaves width, height and white at 0, since they are asked for only after a
  // successful Open.
  if (!reader.Open(source)) {
    r.error = reader.Error();
    return r;
  }
  r.width = reader.Width();
  r.height = reader.Height();
  r.white = reader.MaxGrey();
  // One buffer of a value per pixel serves all rows; its contents are appended to grey before the
  // next row overwrites them.
  std::vector<std::uint64_t> row(r.width);
  for (std::uint32_t y = 0; y < r.height; ++y) {
    if (!reader.ReadRow(row.data())) {
      r.error = reader.Error();
      return r;
    }
    r.grey.insert(r.grey.end(), row.begin(), row.end());
  }
  r.ok = true;
  return r;
}

// The ASSERTs leave only this function, so a caller looping over cases goes on to its next case
// after a mismatch in size or a failed read.
void ExpectGreys(const Read& read, const std::vector<Fraction>& expected, const std::string& what) {
  ASSERT_TRUE(read.ok) << what << ": " << read.error;
  ASSERT_EQ(read.grey.size(), expected.size()) << what;
  // Cross-multiplying avoids any rounding and lets the reader pick its own white: 1/7 equals 2/14
  // because 1 * 14 is 2 * 7. The size check above keeps both indexes in range.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Exactly the same fraction of white.
    EXPECT_EQ(Wide{read.grey[i]} * expected[i].white, Wide{expected[i].value} * read.white)
        << what << ", pixel " << i << ": read " << read.grey[i] << "/" << read.white << ", expected "
        << expected[i].value << "/" << expected[i].white;
  }
}

// ------------------------------------------------------------------ PNG

struct PngCase {
  const char* name;
  int type;
  int depth;
  bool interlaced;
};

// Samples of a 5 x 3 picture with every channel running over its range.
testing::PngPicture Sample(const PngCase& c) {
  testing::PngPicture p;
  p.width = 5;
  p.height = 3;
  p.colourType = c.type;
  p.bitDepth = c.depth;
  p.interlaced = c.interlaced;
  // The largest sample of the depth: 1 for depth 1, 255 for depth 8, 65535 for depth 16.
  const std::uint32_t top = (1u << c.depth) - 1;
  const int channels = testing::ChannelsOf(c.type);
  for (std::uint32_t i = 0; i < p.width * p.height * static_cast<std::uint32_t>(channels); ++i) {
    // The product wraps modulo 2^32, which is well defined for unsigned values. The remainder
    // keeps the sample within 0..top, so it is also a valid palette index. At depth 8, i = 1 gives
    // 20737779 % 256 = 243.
    p.samples.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) % (top + 1)));
  }
  if (c.type == PNG_COLOR_TYPE_PALETTE) {
    // There is a colour for each index a sample can take, top + 1 in all. The mask keeps 24 bits
    // of 0xRRGGBB; entry 1 is 0x4B3D8F.
    for (std::uint32_t k = 0; k <= top; ++k) p.palette.push_back((k * 0x3B1D5Fu + 0x102030u) & 0xFFFFFFu);
  }
  return p;
}

// Works out the grey of each pixel from the samples alone, without the reader. Alpha multiplies
// the grey, which is what laying the picture over black amounts to, and the maximum of alpha then
// goes into the white as well.
std::vector<Fraction> Expected(const testing::PngPicture& p) {
  std::vector<Fraction> out;
  const std::uint64_t m = (1u << p.bitDepth) - 1;
  const int channels = testing::ChannelsOf(p.colourType);
  // Steps a whole pixel at a time, so s[0] up to s[channels - 1] are the samples of one pixel.
  for (std::size_t i = 0; i < p.samples.size(); i += static_cast<std::size_t>(channels)) {
    const std::uint16_t* s = &p.samples[i];
    switch (p.colourType) {
      case PNG_COLOR_TYPE_GRAY:
        // The transparent value is compared with the raw sample at the picture's own depth, before
        // any scaling. A match is fully clear and so counts as black, 0/1.
        if (p.transparentColour && s[0] == p.transparent[0]) {
          out.push_back({0, 1});
        } else {
          out.push_back({s[0], m});
        }
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA: out.push_back({std::uint64_t{s[0]} * s[1], m * m}); break;
      case PNG_COLOR_TYPE_RGB:
        // All three channels have to match; a pixel that shares only one or two of them with the
        // transparent colour stays opaque.
        if (p.transparentColour && s[0] == p.transparent[0] && s[1] == p.transparent[1] && s[2] == p.transparent[2]) {
          out.push_back({0, 1});
        } else {
          out.push_back({Luma(s[0], s[1], s[2]), 1000 * m});
        }
        break;
      case PNG_COLOR_TYPE_RGB_ALPHA: out.push_back({Luma(s[0], s[1], s[2]) * s[3], 1000 * m * m}); break;
      // Palette pictures: the sample is an index, and colours and alphas have 8 bits whatever the
      // index depth, hence 255 * 255 and not m * m. Indexes beyond the end of paletteAlpha are
      // opaque, as in PNG's tRNS chunk.
      default: {
        std::uint32_t c = p.palette[s[0]];
        std::uint64_t y = Luma(c >> 16, c >> 8 & 255, c & 255);
        std::uint64_t alpha = s[0] < p.paletteAlpha.size() ? p.paletteAlpha[s[0]] : 255;
        out.push_back({y * alpha, std::uint64_t{1000} * 255 * 255});
      }
    }
  }
  return out;
}

TEST(PngInput, EveryColourTypeAndDepthReadsToItsGrey) {
  // The first fifteen are the combinations PNG allows: depths below 8 exist only for grey and
  // palette, and 16 not for palette. The last three repeat some of them interlaced, where the rows
  // are not stored in order.
  const PngCase cases[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false},
      {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
      {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false},
      {"interlaced grey 2", PNG_COLOR_TYPE_GRAY, 2, true},
      {"interlaced RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
      {"interlaced palette 4", PNG_COLOR_TYPE_PALETTE, 4, true},
  };
  for (const PngCase& c : cases) {
    testing::PngPicture p = Sample(c);
    std::string error;
    std::string file = testing::MakePng(p, &error);
    // An empty string means that the picture could not be made. That is a fault of the test's own
    // input, so it stops here and is not blamed on the reader.
    ASSERT_FALSE(file.empty()) << c.name << ": " << error;
    Read read = ReadAll(file);
    EXPECT_EQ(read.width, 5u) << c.name;
    EXPECT_EQ(read.height, 3u) << c.name;
    ExpectGreys(read, Expected(p), c.name);
  }
}

TEST(PngInput, TransparencyIsCompositedOntoBlack) {
  // A palette with tRNS: white opaque, white half, white clear, red clear.
  testing::PngPicture palette;
  palette.width = 4;
  palette.height = 1;
  palette.colourType = PNG_COLOR_TYPE_PALETTE;
  palette.samples = {0, 1, 2, 3};
  palette.palette = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFF0000};
  palette.paletteAlpha = {255, 128, 0, 0};
  ExpectGreys(ReadAll(testing::MakePng(palette)), Expected(palette), "palette with tRNS");
  // Checked against plain numbers too, so that an error shared by Expected and the reader would
  // still show.
  Read read = ReadAll(testing::MakePng(palette));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.grey[0], read.white);
  EXPECT_EQ(read.grey[2], 0u);
  EXPECT_EQ(read.grey[3], 0u);

  // Grey and RGB with one transparent value: that value is black.
  testing::PngPicture grey;
  grey.width = 3;
  grey.height = 1;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  // The first and last pixels equal the transparent 200 and have to read as 0, while the 255
  // between them stays white.
  grey.samples = {200, 255, 200};
  grey.transparentColour = true;
  grey.transparent[0] = 200;
  ExpectGreys(ReadAll(testing::MakePng(grey)), Expected(grey), "grey with tRNS");

  testing::PngPicture rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.colourType = PNG_COLOR_TYPE_RGB;
  rgb.bitDepth = 16;
  // The second pixel is the transparent colour. Its values need both bytes of a sample, so the
  // match has to be made at 16 bits.
  rgb.samples = {65535, 65535, 65535, 1000, 2000, 3000};
  rgb.transparentColour = true;
  rgb.transparent[0] = 1000;
  rgb.transparent[1] = 2000;
  rgb.transparent[2] = 3000;
  ExpectGreys(ReadAll(testing::MakePng(rgb)), Expected(rgb), "RGB 16 with tRNS");

  // RGBA: white with no alpha is black, with full alpha white.
  testing::PngPicture rgba;
  rgba.width = 3;
  rgba.height = 1;
  rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  // The third pixel is white with alpha 51, and 51 / 255 is exactly 1/5.
  rgba.samples = {255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 51};
  read = ReadAll(testing::MakePng(rgba));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.grey[0], 0u);
  EXPECT_EQ(read.grey[1], read.white);
  EXPECT_EQ(Wide{read.grey[2]} * 5, Wide{read.white});  // a fifth
}

TEST(PngInput, BrokenFilesFailWithLibpngsText) {
  // Sample gives a valid 8-bit grey picture, which is then enlarged to 40 x 40 with new samples.
  // The good file has to read first, otherwise the failures below would prove nothing.
  testing::PngPicture p = Sample({"grey 8", PNG_COLOR_TYPE_GRAY, 8, false});
  p.width = 40;
  p.height = 40;
  p.samples.assign(1600, 0);
  for (std::size_t i = 0; i < p.samples.size(); ++i) p.samples[i] = static_cast<std::uint16_t>(i * 7 % 256);
  const std::string good = testing::MakePng(p);
  ASSERT_TRUE(ReadAll(good).ok);

  struct Case {
    const char* name;
    std::string file;
    const char* reason;  // a part of the reason
  };
  std::string badCrc = good;
  // The signature takes 8 bytes, the chunk's length and type 8 and its data 13, so the checksum
  // starts at byte 29. Flipping one bit there leaves the header fields intact.
  badCrc[29] = static_cast<char>(badCrc[29] ^ 1);  // the checksum of IHDR
  std::string badData = good;
  // IHDR ends at byte 33 and the length and type of the next chunk at 41, so the overwriting
  // starts behind them. The 20 bytes spared at the end include the 12 of IEND.
  for (std::size_t i = 45; i < badData.size() - 20; ++i) badData[i] = static_cast<char>(0xA5);
  const Case cases[] = {
      {"0 x 0", testing::RawPngHeader(0, 0, 8, PNG_COLOR_TYPE_GRAY), "width is zero"},
      {"0 rows", testing::RawPngHeader(5, 0, 8, PNG_COLOR_TYPE_GRAY), "height is zero"},
      {"bad bit depth", testing::RawPngHeader(5, 5, 3, PNG_COLOR_TYPE_GRAY), "bit depth"},
      {"IHDR checksum", badCrc, "CRC error"},
      {"cut in the header", good.substr(0, 20), "cut short"},
      {"cut in the pixels", good.substr(0, good.size() / 2), "cut short"},
      {"pixels overwritten", badData, ""},
      {"wider than read", testing::RawPngHeader(kMaxImageWidth + 1, 1, 8, PNG_COLOR_TYPE_GRAY), "width"},
  };
  for (const Case& c : cases) {
    Read read = ReadAll(c.file);
    EXPECT_FALSE(read.ok) << c.name;
    EXPECT_FALSE(read.error.empty()) << c.name;
    EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.name << ": " << read.error;
    // Reasons are single lines of text, whatever libpng or the reader puts into them.
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << c.name << ": " << read.error;
  }
}

// The peak of this process's resident memory, in KiB.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// An interlaced PNG is held whole, yet only as far as it is decoded: a
// file of a few bytes whose header promises a gigabyte takes no gigabyte
// (and a batch on every core would take one for each worker).
TEST(PngInput, AnInterlacedHeaderOverNoDataTakesLittleMemory) {
  // 1000000 x 128 pixels of 8 bytes are 1,024,000,000 bytes, or 1000000 KiB, promised by a file of
  // less than 100 bytes.
  const std::string file = testing::RawPngHeader(1000000, 128, 16, PNG_COLOR_TYPE_RGB_ALPHA, true);
  ASSERT_LT(file.size(), 100u);
  const long before = PeakResidentKiB();
  Read read = ReadAll(file);
  EXPECT_FALSE(read.ok);
  EXPECT_FALSE(read.error.empty());
  // The limit is 256 MiB, about a quarter of the full picture: room for ordinary buffers, but not
  // for the picture allocated up front.
  EXPECT_LT(PeakResidentKiB() - before, 256 * 1024) << "KiB taken for a picture that is not there";
}

TEST(PngInput, AHundredThousandPixelsInARowAreRead) {
  testing::PngPicture p;
  p.width = 100000;
  p.height = 1;
  p.colourType = PNG_COLOR_TYPE_GRAY;
  p.samples.assign(100000, 0);
  // Only the last pixel is white, so a row cut short, shifted by one or counted in 16 bits would
  // show in the two greys checked below.
  p.samples[99999] = 255;
  Read read = ReadAll(testing::MakePng(p));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.width, 100000u);
  EXPECT_EQ(read.grey[99999], read.white);
  EXPECT_EQ(read.grey[99998], 0u);
}

// ------------------------------------------------------------------ PNM

TEST(PnmInput, GreyAndColourInBothForms) {
  struct Case {
    const char* name;
    std::string file;
    std::uint32_t width, height;
    std::vector<Fraction> expected;
  };
  // The length is given because the bytes begin with a NUL, at which a plain C string would end.
  // Samples of two bytes have the high byte first: 0x12 0x34 is 0x1234.
  const std::string wide16("\x00\x00\x7f\xff\xff\xff\x12\x34", 8);
  // A maximum above 255 makes each binary sample two bytes, so with 1000 the bytes 01 F4 are 500.
  // Lengths are spelled out wherever the pixels may hold a NUL; the first case has 11 header bytes
  // and 3 pixels, 14 together.
  const Case cases[] = {
      {"P5 8-bit", std::string("P5\n3 1\n255\n\x00\x80\xff", 14), 3, 1, {{0, 255}, {128, 255}, {255, 255}}},
      {"P5 16-bit", "P5 2 2 65535\n" + wide16, 2, 2, {{0, 65535}, {0x7fff, 65535}, {65535, 65535}, {0x1234, 65535}}},
      {"P5 maxval 1000", std::string("P5 2 1 1000 \x01\xf4\x03\xe8", 16), 2, 1, {{500, 1000}, {1000, 1000}}},
      {"P2 with comments",
       "P2\n# a comment\n2 # here too\n2\n15\n0 5\n10\n15\n",
       2,
       2,
       {{0, 15}, {5, 15}, {10, 15}, {15, 15}}},
      {"P2 packed tight", "P2 3 1 7 1 2 3", 3, 1, {{1, 7}, {2, 7}, {3, 7}}},
      {"P6 8-bit",
       std::string("P6\n2 1\n255\n\xff\x00\x00\x10\x20\x30", 17),
       2,
       1,
       {{Luma(255, 0, 0), 255000}, {Luma(16, 32, 48), 255000}}},
      {"P6 16-bit",
       std::string("P6 1 1 65535\n\xff\xff\x00\x00\x80\x00", 19),
       1,
       1,
       {{Luma(65535, 0, 0x8000), 65535000}}},
      {"P3", "P3 2 1 100\n100 100 100  0 50 100\n", 2, 1, {{Luma(100, 100, 100), 100000}, {Luma(0, 50, 100), 100000}}},
  };
  for (const Case& c : cases) {
    Read read = ReadAll(c.file);
    EXPECT_EQ(read.width, c.width) << c.name;
    EXPECT_EQ(read.height, c.height) << c.name;
    ExpectGreys(read, c.expected, c.name);
  }
}

TEST(PnmInput, BrokenFilesFailWithAReason) {
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  // Several cases sit just past a limit: the byte 0x65 is 101 over a maximum of 100, and 03 E9 is
  // 1001 over 1000. The first needs 16 pixel bytes and has 2.
  const Case cases[] = {
      {"cut short", std::string("P5 4 4 255\n\x00\x01", 13), "cut short"},
      {"ASCII cut short", "P2 2 2 255 1 2 3", "missing"},
      {"value above the maximum", std::string("P5 2 1 100\n\x10\x65", 13), "above the maximum"},
      {"ASCII value above the maximum", "P2 2 1 100 5 101\n", "above the maximum"},
      {"16-bit value above the maximum", std::string("P5 1 1 1000\n\x03\xe9", 14), "above the maximum"},
      {"maximum value 0", std::string("P5 1 1 0\n\x00", 10), "maximum value 0"},
      {"maximum value above 65535", std::string("P5 1 1 65536\n\x00\x00", 15), "maximum value 65536"},
      {"0 x 0", "P5 0 0 255\n", "empty"},
      {"no height", "P5 7\n", "height missing"},
      {"letters for the width", "P2 x 1 255\n", "width missing"},
      {"letters after a number", "P2 7x 1 255\n", "after the width"},
      {"huge width", "P5 99999999999 1 255\n", "too large"},
      {"wider than read", "P5 1000001 1 255\n", "pixels wide"},
      {"binary header run into the pixels", std::string("P5 1 1 255#x\n\x00", 14), "white space"},
  };
  for (const Case& c : cases) {
    Read read = ReadAll(c.file);
    EXPECT_FALSE(read.ok) << c.name;
    EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.name << ": " << read.error;
  }
}

TEST(ImageInput, NotAPictureAndAFailingReadAreTold) {
  // A VEK file is itself no input picture: its first bytes match neither format, and the refusal
  // names both.
  Read read = ReadAll("//vkpic\r\nSOP1\r\n");
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, "not a PNG or PNM picture");

  // The process's own memory opens like a file, but reading its first page
  // fails with an I/O error.
  FileSource source;
  std::string reason;
  ASSERT_TRUE(source.Open("/proc/self/mem", &reason)) << reason;
  ImageReader reader;
  EXPECT_FALSE(reader.Open(source));
  // 5 is EIO on Linux. The failed read has to come through as the reader's error and not be taken
  // for a short or unknown file.
  EXPECT_EQ(reader.Error(), "read error 5 (Input/output error)");

  FileSource missing;
  EXPECT_FALSE(missing.Open("/nonexistent/picture.png", &reason));
  EXPECT_EQ(reason, "open error 2 (No such file or directory)");
  // Linux lets a directory be opened for reading, so it has to be refused by a check of its own;
  // the reason therefore has no error number.
  FileSource directory;
  EXPECT_FALSE(directory.Open("/", &reason));
  EXPECT_EQ(reason, "is a directory");
}

}  // namespace
}  // namespace vekconv
