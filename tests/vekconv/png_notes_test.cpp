// The notes of a VEK picture in its PNG: written in front of the image
// data, read back by the PNG reader, and taken by PNG to VEK; PNGs from
// elsewhere with text of their own, compressed or larger than a note may
// be.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <csetjmp>
#include <string>
#include <vector>

#include "vekconv/linux/byte_source.h"
#include "vekconv/linux/image_input.h"
#include "vekconv/linux/png_writer.h"

namespace vekconv {
namespace {

PngNotes SomeNotes() {
  PngNotes notes;
  notes.texts.push_back({"Title", "B\xc3\xa4r.vek", true});
  notes.texts.push_back({"Description", "Haus mit Baum \xe2\x99\xaa\n", true});
  notes.texts.push_back({"vekconv", "format=1 rows=lines eop=no", false});
  notes.hasTime = true;
  notes.time = {1995, 1, 1, 11, 9, 2};
  return notes;
}

// A one-row 56-pixel PNG of the picture's levels, as VEK to PNG writes it.
std::string WritePicture(const PngNotes* notes) {
  MemorySink out;
  PngWriter writer;
  std::vector<std::uint8_t> row(56);
  for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(x % 4);
  EXPECT_TRUE(writer.Start(out, 56, 1, PngWriter::Kind::kGrey2, nullptr, 0, notes));
  EXPECT_TRUE(writer.WriteRow(row.data()));
  EXPECT_TRUE(writer.Finish());
  return out.bytes;
}

// A PNG as another program writes it: 8-bit grey, with these texts.
std::string ForeignPng(std::vector<png_text> texts) {
  MemorySink out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t size) {
        static_cast<MemorySink*>(png_get_io_ptr(p))->Write(data, size);
      },
      nullptr);
  png_set_IHDR(png, info, 3, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  png_byte row[3] = {0, 128, 255};
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

png_text Text(const char* key, const std::string& text, int compression) {
  png_text t{};
  t.compression = compression;
  t.key = const_cast<char*>(key);
  t.text = const_cast<char*>(text.c_str());
  t.text_length = text.size();
  t.lang = const_cast<char*>("");
  t.lang_key = const_cast<char*>("");
  return t;
}

PngNotes ReadNotes(const std::string& bytes, std::uint32_t* width = nullptr) {
  MemorySource source(bytes.data(), bytes.size());
  ImageReader reader;
  EXPECT_TRUE(reader.Open(source)) << reader.Error();
  if (width != nullptr) *width = reader.Width();
  return reader.Notes();
}

TEST(PngNotes, StandInFrontOfTheImageDataAndReadBack) {
  const PngNotes written = SomeNotes();
  const std::string bytes = WritePicture(&written);
  // Chunk by chunk: the notes between the header and the image data.
  std::vector<std::string> chunks;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::size_t length =
        static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
        static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
    chunks.push_back(bytes.substr(at + 4, 4));
    at += 12 + length;
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "tIME", "iTXt", "iTXt", "tEXt", "IDAT", "IEND"}));

  const PngNotes read = ReadNotes(bytes);
  ASSERT_EQ(read.texts.size(), written.texts.size());
  for (std::size_t i = 0; i < read.texts.size(); ++i) {
    EXPECT_EQ(read.texts[i].keyword, written.texts[i].keyword);
    EXPECT_EQ(read.texts[i].text, written.texts[i].text);
    EXPECT_EQ(read.texts[i].international, written.texts[i].international);
  }
  ASSERT_TRUE(read.hasTime);
  EXPECT_EQ(read.time.year, 1995);
  EXPECT_EQ(read.time.second, 2);
  // A picture's PNG without notes, as before: no chunk of text or time.
  EXPECT_EQ(WritePicture(nullptr).find("tEXt"), std::string::npos);
}

TEST(PngNotes, TextsFromElsewhereAreReadCompressedOrNot) {
  const std::string latin1 = "Gr\xfc\xdf";  // Latin-1 in tEXt
  const std::string long_text(100000, 'w');
  const std::string bytes = ForeignPng({Text("Author", latin1, PNG_TEXT_COMPRESSION_NONE),
                                        Text("Comment", long_text, PNG_TEXT_COMPRESSION_zTXt),
                                        Text("Description", long_text, PNG_ITXT_COMPRESSION_zTXt)});
  const PngNotes notes = ReadNotes(bytes);
  ASSERT_EQ(notes.texts.size(), 2u) << "zTXt is no note of ours";
  EXPECT_EQ(notes.texts[0].text, "Gr\xc3\xbc\xc3\x9f");
  EXPECT_EQ(notes.texts[1].keyword, "Description");
  EXPECT_EQ(notes.texts[1].text, long_text);
  EXPECT_FALSE(notes.hasTime);
}

TEST(PngNotes, ATextLongerThanANoteIsPassedOver) {
  const std::string huge(kMaxNoteBytes + 10, 'h');
  std::uint32_t width = 0;
  const PngNotes notes = ReadNotes(
      ForeignPng({Text("vekconv", huge, PNG_TEXT_COMPRESSION_NONE), Text("Title", "klein", PNG_ITXT_COMPRESSION_NONE)}),
      &width);
  ASSERT_EQ(notes.texts.size(), 1u);
  EXPECT_EQ(notes.texts[0].keyword, "Title");
  EXPECT_EQ(width, 3u);
}

TEST(PngNotes, PngToVekTakesThePictureTheyKeep) {
  PngNotes notes = SomeNotes();
  notes.texts[1].text = "eins\nzwei\n";
  const std::string png = WritePicture(&notes);
  MemorySource source(png.data(), png.size());
  MemorySink vek;
  std::atomic<bool> cancel{false};
  const Outcome outcome = EncodeImageBytes(source, vek, Options{}, cancel);
  ASSERT_TRUE(outcome.ok) << outcome.reason;
  // Its own leading lines, format 1 and no eop.
  EXPECT_EQ(vek.bytes.substr(0, 25), "eins\r\nzwei\r\n//vkpic\r\nSOP1");
  EXPECT_EQ(vek.bytes.find("eop"), std::string::npos);
  EXPECT_TRUE(outcome.hasKeptTime);
  EXPECT_EQ(outcome.keptTime, 788958542);  // 1995-01-01 11:09:02 UTC
  // Without the "vekconv" text the picture is any image's.
  notes.texts.pop_back();
  const std::string foreign = WritePicture(&notes);
  MemorySource other(foreign.data(), foreign.size());
  MemorySink plain;
  const Outcome made = EncodeImageBytes(other, plain, Options{}, cancel);
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(plain.bytes.substr(0, 32), "VEK picture written by vekconv\r\n");
  EXPECT_FALSE(made.hasKeptTime);
}

}  // namespace
}  // namespace vekconv
