// The PNG writer: what it writes, read back through libpng, and how it
// fails.
#include "vekconv/linux/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_png.h"

namespace vekconv {
namespace {

// Drives a PngWriter from Start through its rows to Finish and judges the result by what libpng
// reads back from the collected bytes. Write does this for one whole picture, stops at the first
// call that fails and hands back the flag, the error text and the bytes together, so success and
// failure are examined alike. FillingSink replaces the memory sink where the output itself has to
// fail. Tests that need a failing sink or an unfinished picture call the writer step by step.
struct Written {
  bool ok = false;
  std::string error;
  std::string bytes;
};

Written Write(std::uint32_t width, std::uint32_t height, PngWriter::Kind kind, const std::vector<std::uint8_t>& values,
              const std::vector<std::uint32_t>& palette = {}) {
  Written w;
  MemorySink out;
  PngWriter writer;
  // An empty palette goes in as a null pointer with a count of 0, which is how the grey kinds and
  // the missing-palette case are both expressed.
  w.ok = writer.Start(out, width, height, kind, palette.empty() ? nullptr : palette.data(),
                      static_cast<int>(palette.size()));
  // A failed Start or row ends the loop, so no call follows a failure. Row y starts at y * width
  // in values, which must therefore hold width * height entries.
  for (std::uint32_t y = 0; w.ok && y < height; ++y) w.ok = writer.WriteRow(&values[std::size_t{y} * width]);
  if (w.ok) w.ok = writer.Finish();
  w.error = writer.Error();
  w.bytes = out.bytes;
  return w;
}

TEST(PngWriter, WritesTheThreeKindsAsTheyAreReadBack) {
  struct Case {
    const char* name;
    PngWriter::Kind kind;
    int type, depth;
    unsigned values;  // how many values a pixel may take
  };
  const Case cases[] = {
      {"2-bit grey", PngWriter::Kind::kGrey2, PNG_COLOR_TYPE_GRAY, 2, 4},
      {"8-bit grey", PngWriter::Kind::kGrey8, PNG_COLOR_TYPE_GRAY, 8, 256},
      {"4-bit palette", PngWriter::Kind::kPalette4, PNG_COLOR_TYPE_PALETTE, 4, 16},
  };
  const std::vector<std::uint32_t> palette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  // Odd widths: the last byte of a row is partly filled.
  for (const Case& c : cases) {
    // At 2 bits a pixel, width 5 takes 10 bits, so two bytes with six bits left over; 640 fills
    // 160 bytes exactly.
    for (std::uint32_t width : {1u, 3u, 5u, 9u, 640u}) {
      const std::uint32_t height = 7;
      std::vector<std::uint8_t> values(std::size_t{width} * height);
      // The i / 5 term breaks the plain cycle: for four values the samples run 0, 1, 2, 3, 0, 2,
      // 3, so a shifted or repeated row shows up in the comparison.
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>((i * 37 + i / 5) % c.values);
      Written w = Write(width, height, c.kind, values,
                        c.kind == PngWriter::Kind::kPalette4 ? palette : std::vector<std::uint32_t>{});
      ASSERT_TRUE(w.ok) << c.name << " " << width << ": " << w.error;
      testing::PngPicture read;
      std::string error;
      ASSERT_TRUE(testing::ReadPng(w.bytes, &read, &error)) << c.name << ": " << error;
      EXPECT_EQ(read.width, width) << c.name;
      EXPECT_EQ(read.height, height) << c.name;
      EXPECT_EQ(read.colourType, c.type) << c.name;
      EXPECT_EQ(read.bitDepth, c.depth) << c.name;
      EXPECT_FALSE(read.interlaced) << c.name;
      // The samples come back as 16-bit values; they are narrowed so the two vectors have one
      // type, which loses nothing at depths up to 8.
      std::vector<std::uint8_t> got(read.samples.begin(), read.samples.end());
      EXPECT_EQ(got, values) << c.name << " " << width;
      if (c.kind == PngWriter::Kind::kPalette4) {
        EXPECT_EQ(read.palette, palette);
      }
    }
  }
}

TEST(PngWriter, APaletteOfFewerColours) {
  // Two colours in a 4-bit picture must come back as two entries, not filled up to 16.
  Written w = Write(4, 1, PngWriter::Kind::kPalette4, {0, 1, 1, 0}, {0x123456, 0xFEDCBA});
  ASSERT_TRUE(w.ok) << w.error;
  testing::PngPicture read;
  std::string error;
  ASSERT_TRUE(testing::ReadPng(w.bytes, &read, &error)) << error;
  EXPECT_EQ(read.palette, (std::vector<std::uint32_t>{0x123456, 0xFEDCBA}));
}

// A disk that fills up after `room` bytes.
class FillingSink final : public ByteSink {
 public:
  explicit FillingSink(std::size_t room) : room_(room) {}
  bool Write(const void*, std::size_t size) override {
    // All or nothing: a refused write leaves room_ as it was, so a smaller one after it could
    // still succeed.
    if (size > room_) return false;
    room_ -= size;
    return true;
  }
  std::string Failure() const override { return "write error 28 (No space left on device)"; }

 private:
  std::size_t room_;
};

TEST(PngWriter, AFailedWriteIsReported) {
  // The disk full in the header, among the rows, and at the very end.
  const std::size_t whole =
      Write(64, 64, PngWriter::Kind::kGrey8, std::vector<std::uint8_t>(std::size_t{64} * 64, 7)).bytes.size();
  for (std::size_t room : {std::size_t{0}, std::size_t{60}, whole - 1}) {
    FillingSink full(room);
    PngWriter writer;
    // The failure may surface in Start, in a row or only in Finish, depending on when bytes reach
    // the sink. The test accepts each of these and checks just the final result.
    bool ok = writer.Start(full, 64, 64, PngWriter::Kind::kGrey8);
    std::vector<std::uint8_t> row(64);
    for (int y = 0; ok && y < 64; ++y) {
      for (auto& v : row) v = static_cast<std::uint8_t>(y * 31 + 7);
      ok = writer.WriteRow(row.data());
    }
    if (ok) ok = writer.Finish();
    EXPECT_FALSE(ok) << "room for " << room << " bytes";
    // The sink's own text must come through the writer unchanged.
    EXPECT_EQ(writer.Error(), "write error 28 (No space left on device)") << "room for " << room << " bytes";
  }
}

TEST(PngWriter, MisuseFailsWithAReason) {
  Written empty = Write(0, 0, PngWriter::Kind::kGrey2, {});
  EXPECT_FALSE(empty.ok);
  EXPECT_NE(empty.error.find("zero"), std::string::npos) << empty.error;

  Written noPalette = Write(2, 1, PngWriter::Kind::kPalette4, {0, 0});
  EXPECT_FALSE(noPalette.ok);
  EXPECT_FALSE(noPalette.error.empty());

  MemorySink sink;
  PngWriter writer;
  ASSERT_TRUE(writer.Start(sink, 2, 3, PngWriter::Kind::kGrey8));
  std::uint8_t row[2] = {1, 2};
  ASSERT_TRUE(writer.WriteRow(row));
  // Start announced three rows and one was written, so Finish must refuse and name both numbers.
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(writer.Error(), "only 1 of 3 rows written");
}

}  // namespace
}  // namespace vekconv
