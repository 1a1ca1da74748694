// Images to VEK files, read back by a small decoder of the tests' own:
// the levels of every pixel, the format chosen, the refusals, the layout of
// the file and the characters of its rows.
#include "vekconv/core/image_to_vek.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_png.h"
#include "vekconv/core/vek_writer.h"
#include "vekconv/linux/file_sink.h"
#include "vekconv/linux/image_input.h"

namespace vekconv {
namespace {

// ------------------------------------------------- the tests' own decoder

struct Decoded {
  // The text of the file's first line, without its CR LF.
  std::string leading;
  int format = 0;
  bool unbroken = false;
  bool eop = false;
  std::vector<std::string> rowTexts;
  std::vector<std::vector<int>> levels;  // 56 * format a row
  std::string problem;                   // empty when the file has the expected shape
};

// Pixel k of a pair is bits 2k..2k+1 of (c1 & 127) | ((c2 & 127) << 7).
std::vector<int> DecodeRow(const std::string& text) {
  // Undoes the packing of seven pixels into two characters. Masking with 127 drops bit 7, which
  // RowChar sets on some characters, so 0x8A counts as 10. Two characters 0xFF give 0x3FFF, seven
  // pixels of level 3; 80 characters give 40 pairs and 280 levels.
  std::vector<int> levels;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    unsigned value = (static_cast<unsigned char>(text[i]) & 127u) | (static_cast<unsigned char>(text[i + 1]) & 127u)
                                                                        << 7;
    // The shift binds tighter than the mask, so this takes two bits at a time, the leftmost pixel
    // from the lowest bits.
    for (int k = 0; k < 7; ++k) levels.push_back(static_cast<int>(value >> (2 * k) & 3u));
  }
  return levels;
}

// Splits the file at CR LF, takes the first three lines as leading text, marker and header, and
// the rest as rows. Splitting is sound only because rows hold no control characters. Callers check
// problem before they index levels.
Decoded Decode(const std::string& file) {
  Decoded d;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find("\r\n", at);
    // The unterminated rest still becomes a line and is decoded, but problem records it.
    if (end == std::string::npos) {
      lines.push_back(file.substr(at));
      d.problem = "the last line has no CR LF";
      break;
    }
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  // The three lines have to be there before the header is parsed and the row lines are taken from
  // the fourth on.
  if (lines.size() < 3 || lines[1] != "//vkpic" || lines[2].rfind("SOP", 0) != 0) {
    d.problem = "no marker and header";
    return d;
  }
  d.leading = lines[0];
  d.format = std::stoi(lines[2].substr(3));
  // A format unit is 56 pixels, which is 8 pairs or 16 characters; format 5 has rows of 80.
  const std::size_t rowSize = std::size_t{16} * static_cast<std::size_t>(d.format);
  std::vector<std::string> rest(lines.begin() + 3, lines.end());
  if (!rest.empty() && rest.back() == "eop") {
    d.eop = true;
    rest.pop_back();
  }
  // No row is longer than the 80 characters of format 5, so a lone longer line has to hold several
  // rows and is cut every rowSize characters.
  if (rest.size() == 1 && rest[0].size() > 80) {
    d.unbroken = true;
    for (std::size_t i = 0; i < rest[0].size(); i += rowSize) d.rowTexts.push_back(rest[0].substr(i, rowSize));
  } else {
    d.rowTexts = rest;
  }
  for (const std::string& row : d.rowTexts) {
    // An empty problem thus also tells that each row decodes to exactly 56 * format levels.
    if (row.size() != rowSize) d.problem = "a row of " + std::to_string(row.size()) + " characters";
    d.levels.push_back(DecodeRow(row));
  }
  return d;
}

// ------------------------------------------------------------ helpers

std::string Encode(const std::string& input, const Options& options, Outcome* outcome = nullptr) {
  MemorySink out;
  MemorySource source(input.data(), input.size());
  std::atomic<bool> cancel{false};
  Outcome result = EncodeImageBytes(source, out, options, cancel);
  if (outcome != nullptr) *outcome = result;
  EXPECT_TRUE(result.ok || outcome != nullptr) << result.reason;
  return out.bytes;
}

// Builds a binary PGM from w * h values in row order. Above a maximum of 255 each value takes two
// bytes, high byte first: 1000 becomes 03 E8.
std::string Pgm(std::uint32_t w, std::uint32_t h, const std::vector<int>& values, int maxval = 255) {
  std::string file = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
  for (int v : values) {
    if (maxval > 255) file.push_back(static_cast<char>(v >> 8));
    file.push_back(static_cast<char>(v));
  }
  return file;
}

// Rounds 3 * value / maxValue to the nearest level in whole numbers, halves upwards. With a
// maximum of 255, 42 gives 507 / 510 = 0 and 43 gives 513 / 510 = 1; the next steps are at 128 and
// 213.
int OldQuantiseGrey(int value, int maxValue) { return (value * 6 + maxValue) / (2 * maxValue); }

// ------------------------------------------------------- round trips

struct RoundTrip {
  const char* name;
  std::uint32_t width, height;
  int maxval;  // of the PGM; 0: a 2-bit grey PNG, -1: a palette PNG of the four greys
  Options options;
  // The format expected in the header, which is the one chosen when the options leave it open.
  int format;
};

// Format 0 leaves the choice to the width of the picture.
Options With(int format = 0, bool crop = false) {
  Options o;
  o.format = format;
  o.crop = crop;
  return o;
}

TEST(ImageToVek, RoundTripsGiveTheQuantisedLevels) {
  // The widths sit on and just past a multiple of 56, and the maxima cover one and two bytes a
  // sample. Where a crop is asked for, the input is wider than the format expected.
  const RoundTrip cases[] = {
      {"7 x 1 grey", 7, 1, 255, With(), 1},
      {"56 x 2, exactly format 1", 56, 2, 255, With(), 1},
      {"57 x 3, one more", 57, 3, 255, With(), 2},
      {"168 x 4, maxval 15", 168, 4, 15, With(), 3},
      {"224 x 2, 16 bits", 224, 2, 65535, With(), 4},
      {"280 x 5", 280, 5, 255, With(), 5},
      {"100 x 2 in format 5", 100, 2, 255, With(5), 5},
      {"300 x 2 cropped", 300, 2, 255, With(0, true), 5},
      {"120 x 2 cropped to format 2", 120, 2, 1000, With(2, true), 2},
      {"2-bit grey PNG", 90, 3, 0, With(), 2},
      {"palette PNG of the four greys", 33, 4, -1, With(), 1},
  };
  for (const RoundTrip& c : cases) {
    // Seeded from the size, so each case gets the same pixels in every run and a failure can be
    // repeated.
    std::mt19937 random(c.width * 31 + c.height);
    std::vector<int> values(static_cast<std::size_t>(c.width) * c.height);
    std::vector<int> levels(values.size());
    std::string input;
    if (c.maxval > 0) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int>(random() % static_cast<unsigned>(c.maxval + 1));
        // The expected level comes from the test's own rounding and not from the encoder's.
        levels[i] = OldQuantiseGrey(values[i], c.maxval);
      }
      input = Pgm(c.width, c.height, values, c.maxval);
    } else {
      testing::PngPicture p;
      p.width = c.width;
      p.height = c.height;
      p.colourType = c.maxval == 0 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
      p.bitDepth = 2;
      // The greys are 0, 85, 170 and 255, whole multiples of 255 / 3, so each palette index is
      // also the level it has to give. The same holds for the samples of the 2-bit grey PNG.
      if (c.maxval < 0) p.palette = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
      for (std::size_t i = 0; i < values.size(); ++i) {
        levels[i] = static_cast<int>(random() % 4);
        p.samples.push_back(static_cast<std::uint16_t>(levels[i]));
      }
      input = testing::MakePng(p);
    }
    Decoded d = Decode(Encode(input, c.options));
    // Stops before any level is indexed, since a file of the wrong shape may have short rows.
    ASSERT_EQ(d.problem, "") << c.name;
    EXPECT_EQ(d.format, c.format) << c.name;
    EXPECT_EQ(d.leading, "VEK picture written by vekconv") << c.name;
    EXPECT_TRUE(d.eop) << c.name;
    ASSERT_EQ(d.levels.size(), c.height) << c.name;
    int wrong = 0;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(56 * c.format); ++x) {
        // Levels are indexed by the width of the input, not of the output. For a cropped picture
        // this compares the left columns and passes over the rest of each input row.
        int want = x < c.width ? levels[y * c.width + x] : 0;  // padded with black
        // Counts all wrong pixels but reports only the first three of a case, so a broken encoder
        // does not flood the log.
        if (d.levels[y][x] != want && ++wrong <= 3) {
          ADD_FAILURE() << c.name << ": (" << x << "," << y << ") is " << d.levels[y][x] << ", expected " << want;
        }
      }
    }
  }
}

TEST(ImageToVek, FormatFollowsTheWidthOrTheOption) {
  struct Case {
    std::uint32_t width;
    Options options;
    int format;          // 0: refused
    const char* reason;  // when refused
  };
  // Unbroken output is expected in format 5 however narrow the picture is, so a width of 10 gives
  // 5 and not 1.
  Options unbroken;
  unbroken.unbroken = true;
  Options fit;
  fit.fit = true;
  Options fit3 = fit;
  fit3.format = 3;
  // Each change of format is tested from both sides: 56 and 57, 112 and 113, 280 and 281. A format
  // asked for may be wider than needed but not narrower, unless fit or crop brings the picture
  // down to it.
  const Case cases[] = {
      {1, With(), 1, ""},
      {56, With(), 1, ""},
      {57, With(), 2, ""},
      {112, With(), 2, ""},
      {113, With(), 3, ""},
      {280, With(), 5, ""},
      {281, With(), 0, "281 pixels wide; VEK pictures hold at most 280 (use --fit or --crop)"},
      {1024, With(), 0, "1024 pixels wide; VEK pictures hold at most 280 (use --fit or --crop)"},
      {57, With(1), 0, "57 pixels wide; format 1 holds at most 56 (use --fit or --crop)"},
      {10, With(4), 4, ""},
      {10, unbroken, 5, ""},
      {1024, With(0, true), 5, ""},
      {1024, fit, 5, ""},
      {1024, fit3, 3, ""},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(ChooseFormat(c.width, c.options, &reason), c.format) << c.width;
    // The reason matters only for a refusal, which ChooseFormat tells by returning 0.
    if (c.format == 0) {
      EXPECT_EQ(reason, c.reason);
    }
  }

  // The refusal reaches the outcome, and nothing is written.
  Outcome outcome;
  // Passing an outcome keeps Encode from failing the test over the refusal that is wanted here.
  std::string file = Encode(Pgm(300, 1, std::vector<int>(300, 0)), With(), &outcome);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.reason, "300 pixels wide; VEK pictures hold at most 280 (use --fit or --crop)");
  EXPECT_EQ(file, "");
}

TEST(ImageToVek, FitShrinksWithTheAspectKept) {
  // 560 x 4, left half white, right half dark grey, to 280 x 2.
  std::vector<int> values;
  // Halving makes each output pixel from two by two input pixels. The edge at 280 is even, so it
  // falls between two output pixels, at 140, and no white mixes with grey. 255 and 85 are levels 3
  // and 1.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 560; ++x) values.push_back(x < 280 ? 255 : 85);
  }
  Options fit;
  fit.fit = true;
  Decoded d = Decode(Encode(Pgm(560, 4, values), fit));
  ASSERT_EQ(d.problem, "");
  EXPECT_EQ(d.format, 5);
  ASSERT_EQ(d.levels.size(), 2u);
  for (const auto& row : d.levels) {
    for (int x = 0; x < 280; ++x) ASSERT_EQ(row[x], x < 140 ? 3 : 1) << x;
  }

  // 100,000 x 1: one row of 280, the one white pixel at the end averaged away.
  std::vector<int> line(100000, 0);
  // About 357 input pixels go into each output pixel, so the white one adds less than 1 of 255 and
  // stays level 0. The height would shrink to a fraction of a row, yet one row has to remain.
  line[99999] = 255;
  d = Decode(Encode(Pgm(100000, 1, line), fit));
  ASSERT_EQ(d.problem, "");
  ASSERT_EQ(d.levels.size(), 1u);
  EXPECT_EQ(d.levels[0], std::vector<int>(280, 0));

  // A crop keeps the left part unchanged.
  std::vector<int> ramp;
  ramp.reserve(400);
  // Runs through the greys of levels 0 to 3, so any shift or scaling of the kept columns would
  // change the pattern.
  for (int x = 0; x < 400; ++x) ramp.push_back(x % 4 * 85);
  d = Decode(Encode(Pgm(400, 1, ramp), With(0, true)));
  ASSERT_EQ(d.levels.size(), 1u);
  for (int x = 0; x < 280; ++x) ASSERT_EQ(d.levels[0][x], x % 4) << x;
}

TEST(ImageToVek, DitherSpreadsGreyButKeepsLevels) {
  // 128 lies nearly halfway between level 1 at 85 and level 2 at 170; without dithering all 448
  // pixels would become level 2. A width of 56 fills format 1 exactly, so no black padding gets
  // into the counts.
  std::vector<int> half(std::size_t{56} * 8, 128);
  Options dither;
  dither.dither = true;
  Decoded d = Decode(Encode(Pgm(56, 8, half), dither));
  ASSERT_EQ(d.problem, "");
  int counts[4] = {0, 0, 0, 0};
  for (const auto& row : d.levels) {
    for (int level : row) ++counts[level];
  }
  EXPECT_GT(counts[1], 100);
  EXPECT_GT(counts[2], 100);
  // Dithering may only choose between the two neighbouring levels; black or white in an even grey
  // would mean that the spread error had grown too large.
  EXPECT_EQ(counts[0] + counts[3], 0);

  std::vector<int> exact;
  exact.reserve(std::size_t{60} * 3);
  // Each value is exactly a level, so there is no error to pass on and dithering has to leave the
  // picture as it is.
  for (int i = 0; i < 60 * 3; ++i) exact.push_back(i * 7 % 4 * 85);
  d = Decode(Encode(Pgm(60, 3, exact), dither));
  for (int y = 0; y < 3; ++y) {
    // 60 pixels need format 2, whose rows hold 112. The 52 pixels of padding have to stay black
    // with dithering on as well.
    for (int x = 0; x < 112; ++x) ASSERT_EQ(d.levels[y][x], x < 60 ? exact[y * 60 + x] / 85 : 0) << x << "," << y;
  }
}

TEST(ImageToVek, LayoutOfTheFile) {
  // 280 pixels fill a row of format 5, so there is no padding and each row consists of 80 equal
  // characters.
  const std::string pgm = Pgm(280, 3, std::vector<int>(std::size_t{280} * 3, 255));
  struct Case {
    const char* name;
    bool unbroken, eop;
    const char* leading;
    std::string expected;
  };
  // Seven white pixels are 0x3FFF: 127 and 127, which as DEL get bit 7.
  const std::string row(80, static_cast<char>(0xFF));
  const Case cases[] = {
      {"lines", false, true, "VEK picture written by vekconv",
       "VEK picture written by vekconv\r\n//vkpic\r\nSOP5\r\n" + row + "\r\n" + row + "\r\n" + row + "\r\neop\r\n"},
      {"lines, no eop", false, false, "x", "x\r\n//vkpic\r\nSOP5\r\n" + row + "\r\n" + row + "\r\n" + row + "\r\n"},
      // A line break behind the last row would be two empty rows: the
      // terminator follows at once.
      {"unbroken", true, true, "Mond", "Mond\r\n//vkpic\r\nSOP5\r\n" + row + row + row + "eop\r\n"},
      {"unbroken, no eop", true, false, "", "\r\n//vkpic\r\nSOP5\r\n" + row + row + row},
  };
  for (const Case& c : cases) {
    Options o;
    o.unbroken = c.unbroken;
    o.eop = c.eop;
    o.leading = c.leading;
    // Compares the whole file byte by byte, so a misplaced line break or terminator shows, which a
    // decoder might pass over.
    EXPECT_EQ(Encode(pgm, o), c.expected) << c.name;
  }
}

TEST(ImageToVek, RowsNeverHoldControlCharacters) {
  // Values 0 to 31 and 127 get bit 7 set, while 32 to 126 stay as they are. The low seven bits are
  // kept in either case, so a decoder that masks with 127 needs no table.
  EXPECT_EQ(RowChar(0), 0x80);
  EXPECT_EQ(RowChar(10), 0x8A);  // LF
  EXPECT_EQ(RowChar(13), 0x8D);  // CR
  EXPECT_EQ(RowChar(26), 0x9A);  // Ctrl-Z
  EXPECT_EQ(RowChar(31), 0x9F);
  EXPECT_EQ(RowChar(32), 32);
  EXPECT_EQ(RowChar(126), 126);
  EXPECT_EQ(RowChar(127), 0xFF);

  // Pairs whose both halves run through all 128 values: 160 pairs of seven
  // pixels, four rows of format 5.
  std::vector<int> values;
  std::vector<int> levels;
  for (unsigned pair = 0; pair < 160; ++pair) {
    unsigned low = pair % 128;
    // 37 is odd, so the products run through all 128 remainders before one repeats. Pair 0 has low
    // 0 and high 5, together 640, which gives the levels 0, 0, 0, 2, 2, 0, 0.
    unsigned high = (pair * 37 + 5) % 128;
    unsigned value = low | high << 7;
    for (int k = 0; k < 7; ++k) {
      levels.push_back(static_cast<int>(value >> (2 * k) & 3u));
      // A level times 85 is the grey that quantises back to just that level, so the encoder has to
      // rebuild the very pairs made here.
      values.push_back(levels.back() * 85);
    }
  }
  std::string file = Encode(Pgm(280, 4, values), Options{});
  Decoded d = Decode(file);
  ASSERT_EQ(d.problem, "");
  std::vector<int> read;
  for (const auto& row : d.levels) read.insert(read.end(), row.begin(), row.end());
  EXPECT_EQ(read, levels);
  for (const std::string& row : d.rowTexts) {
    for (char c : row) {
      // char may be signed, and then 0x80 and above would be negative and fail the test for at
      // least 32.
      auto u = static_cast<unsigned char>(c);
      ASSERT_TRUE(u >= 32 && u != 127) << "character " << int(u) << " in a row";
    }
  }
}

// A browser decodes an 8-bit PNG into RGBA bytes (getImageData): those
// bytes, through RgbaRows, give the VEK picture that the file gives
// through the PNG reader, with every option that shapes the picture.
TEST(ImageToVek, RgbaPixelsGiveWhatTheirPngGives) {
  struct Kind {
    const char* what;
    int colourType;
  };
  const Kind kinds[] = {{"grey", PNG_COLOR_TYPE_GRAY},
                        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA},
                        {"RGB", PNG_COLOR_TYPE_RGB},
                        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA},
                        {"palette with transparency", PNG_COLOR_TYPE_PALETTE}};
  // The pictures are wider than VEK pictures are.
  Options dither = With(0, true);
  dither.dither = true;
  Options fit;
  fit.fit = true;
  fit.dither = true;
  Options shaped = With(0, true);
  shaped.unbroken = true;
  shaped.eop = false;
  shaped.leading = "Foto";
  const std::pair<const char*, Options> options[] = {{"--crop", With(0, true)},
                                                     {"--crop --dither", dither},
                                                     {"--fit --dither", fit},
                                                     {"--crop --format 3", With(3, true)},
                                                     {"--crop --unbroken --no-eop --leading", shaped}};
  for (const Kind& kind : kinds) {
    std::mt19937 random(static_cast<unsigned>(kind.colourType) + 5);
    testing::PngPicture p;
    // At 301 pixels the picture is over the limit of 280, so each option set below needs its crop
    // or fit to be accepted.
    p.width = 301;
    p.height = 37;
    p.colourType = kind.colourType;
    std::vector<std::uint8_t> rgba;
    const int channels = testing::ChannelsOf(kind.colourType);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
      for (int i = 0; i < 256; ++i) p.palette.push_back(random() & 0xFFFFFF);
      // Only 200 of the 256 colours get an alpha, so random indexes meet both stored alphas and
      // the opaque rest.
      for (int i = 0; i < 200; ++i) p.paletteAlpha.push_back(static_cast<std::uint8_t>(random()));
    }
    for (std::uint32_t i = 0; i < p.width * p.height; ++i) {
      std::uint16_t s[4];
      for (int c = 0; c < channels; ++c) s[c] = static_cast<std::uint16_t>(random() & 255);
      // Some pixels on a level, some exactly between two.
      if (i % 7 == 0) s[0] = static_cast<std::uint16_t>(85 * (i % 4));
      // The PNG gets only the channels its colour type has, while rgba below gets four bytes for
      // each pixel.
      p.samples.insert(p.samples.end(), s, s + channels);
      // Alpha starts at 255, which stands for colour types without alpha and for palette entries
      // beyond the stored alphas.
      std::uint8_t r = 0, g = 0, b = 0, a = 255;
      // Spreads the samples out as a browser would. Colours are not multiplied by alpha here;
      // laying them over black is left to the code under test, as it is for the PNG.
      switch (kind.colourType) {
        case PNG_COLOR_TYPE_GRAY: r = g = b = static_cast<std::uint8_t>(s[0]); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          r = g = b = static_cast<std::uint8_t>(s[0]);
          a = static_cast<std::uint8_t>(s[1]);
          break;
        case PNG_COLOR_TYPE_PALETTE: {
          const std::uint32_t colour = p.palette[s[0]];
          r = static_cast<std::uint8_t>(colour >> 16);
          g = static_cast<std::uint8_t>(colour >> 8);
          b = static_cast<std::uint8_t>(colour);
          if (s[0] < p.paletteAlpha.size()) a = p.paletteAlpha[s[0]];
          break;
        }
        default:
          r = static_cast<std::uint8_t>(s[0]);
          g = static_cast<std::uint8_t>(s[1]);
          b = static_cast<std::uint8_t>(s[2]);
          if (channels == 4) a = static_cast<std::uint8_t>(s[3]);
      }
      rgba.insert(rgba.end(), {r, g, b, a});
    }
    const std::string png = testing::MakePng(p);
    ASSERT_FALSE(png.empty());
    for (const auto& [what, o] : options) {
      SCOPED_TRACE(std::string(kind.what) + ", " + what);
      Outcome fromFile;
      const std::string expected = Encode(png, o, &fromFile);
      ASSERT_TRUE(fromFile.ok) << fromFile.reason;
      // Built anew for each option set, so that every encoding starts at the first row.
      RgbaRows rows(rgba.data(), p.width, p.height);
      MemorySink out;
      std::atomic<bool> cancel{false};
      Outcome fromRgba = EncodeImage(rows, out, o, cancel);
      ASSERT_TRUE(fromRgba.ok) << fromRgba.reason;
      // Compared inside EXPECT_TRUE, so a difference does not print two binary files into the log;
      // the trace names the picture and the options.
      EXPECT_TRUE(out.bytes == expected);
    }
  }
}

TEST(ImageToVek, WriteFailuresAndCancelAreReported) {
  const std::string pgm = Pgm(200, 50, std::vector<int>(std::size_t{200} * 50, 170));
  // Linux's /dev/full accepts the open but fails each write with ENOSPC, number 28, so a full disk
  // can be had without filling one.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // Without buffering the first write already meets the error. The 50 rows of 66 bytes come to
  // 3300 bytes, which a 4096-byte buffer could swallow and fail on only when flushed.
  std::setvbuf(full, nullptr, _IONBF, 0);
  MemorySource source(pgm.data(), pgm.size());
  std::atomic<bool> cancel{false};
  FileSink fullSink(full);
  Outcome outcome = EncodeImageBytes(source, fullSink, Options{}, cancel);
  // The test opened the stream and closes it itself, after the encoder is done with the sink that
  // writes to it.
  std::fclose(full);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.reason, "write error 28 (No space left on device)");

  MemorySink sink;
  // The first source has been read from already, so the second run gets one of its own over the
  // same bytes.
  MemorySource again(pgm.data(), pgm.size());
  // Set before the start, so the encoder has to notice it by itself. A cancelled run is not ok,
  // and the separate flag tells it from a failure.
  cancel = true;
  outcome = EncodeImageBytes(again, sink, Options{}, cancel);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.cancelled);
}

TEST(ImageToVek, BrokenInputGivesTheReadersReason) {
  Outcome outcome;
  // Only the outcome counts here. The one object serves both calls, since Encode assigns it anew
  // each time.
  Encode(testing::RawPngHeader(0, 0, 8, PNG_COLOR_TYPE_GRAY), Options{}, &outcome);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.reason.find("width is zero"), std::string::npos) << outcome.reason;

  Encode(std::string("P5 4 4 255\n\x01\x02", 13), Options{}, &outcome);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.reason, "pixel data cut short");
  // All 13 bytes count as read, the 11 of the header and the 2 of the 16 pixels that are there,
  // even though the encoding failed.
  EXPECT_EQ(outcome.bytesRead, 13u);
}

}  // namespace
}  // namespace vekconv
