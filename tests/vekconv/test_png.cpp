/*
 * Makes PNG files in memory from a PngPicture and turns them back into one, through libpng.
 * MakePng and ReadPng own the libpng structs, the byte buffer, the error text and the row storage;
 * WriteAll and ReadAll do the coding behind a setjmp. An error inside libpng stores its text and
 * jumps back there, the helper returns false, and the owner frees the structs and passes the text
 * on. RawPngHeader goes round libpng and puts its file together chunk by chunk, with zlib's
 * checksum.
 */
#include "test_png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace vekconv::testing {

namespace {

struct Buffer {
  std::string bytes;
  std::size_t at = 0;
};

void OnWrite(png_structp png, png_bytep data, std::size_t length) {
  static_cast<Buffer*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), length);
}
// Not left null: libpng would then put in its own flush, which takes the io pointer for a FILE.
void OnFlush(png_structp) {}
void OnRead(png_structp png, png_bytep data, std::size_t length) {
  auto* buffer = static_cast<Buffer*>(png_get_io_ptr(png));
  // `at` never passes the size, so the subtraction cannot wrap. png_error does not return, which
  // keeps the copy below from reading past the end.
  if (buffer->bytes.size() - buffer->at < length) png_error(png, "test PNG cut short");
  std::memcpy(data, buffer->bytes.data() + buffer->at, length);
  buffer->at += length;
}

struct Messages {
  std::string text;
};
void OnError(png_structp png, png_const_charp message) {
  // The text is copied before the jump, as libpng may have built it in a stack buffer that the
  // jump discards. An error handler must not return to libpng.
  static_cast<Messages*>(png_get_error_ptr(png))->text = message;
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// PNG packs samples of fewer than 8 bits from the high bits down, and
// stores 16-bit samples big-endian.
std::vector<std::uint8_t> PackRow(const PngPicture& p, std::uint32_t y) {
  const std::size_t perRow = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(ChannelsOf(p.colourType));
  const std::uint16_t* s = p.samples.data() + y * perRow;
  // Bits rounded up to whole bytes: five 2-bit samples are 10 bits, (10 + 7) / 8 = 2 bytes.
  std::vector<std::uint8_t> row((perRow * static_cast<std::size_t>(p.bitDepth) + 7) / 8, 0);
  for (std::size_t i = 0; i < perRow; ++i) {
    if (p.bitDepth == 16) {
      row[2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
      row[2 * i + 1] = static_cast<std::uint8_t>(s[i]);
    } else if (p.bitDepth == 8) {
      row[i] = static_cast<std::uint8_t>(s[i]);
    } else {
      std::size_t bit = i * static_cast<std::size_t>(p.bitDepth);
      // Sample 5 at 2 bits starts at bit 10, that is byte 1, bit 2, and is shifted by 8 - 2 - 2 =
      // 4: a 3 becomes 0x30. Nothing masks the sample, so one too big for the depth would spill
      // into its neighbours.
      int shift = 8 - p.bitDepth - static_cast<int>(bit % 8);
      row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | s[i] << shift);
    }
  }
  return row;
}

// The setjmp frames own nothing: what they fill belongs to the caller.
bool WriteAll(png_structp png, png_infop info, const PngPicture& p, std::vector<png_color>& colours,
              std::vector<std::vector<std::uint8_t>>& rows, std::vector<png_bytep>& pointers) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colourType,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  for (std::uint32_t c : p.palette) {
    colours.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  }
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_color_16 value{};
  value.gray = p.transparent[0];
  value.red = p.transparent[0];
  value.green = p.transparent[1];
  value.blue = p.transparent[2];
  if (!p.paletteAlpha.empty()) {
    png_set_tRNS(png, info, p.paletteAlpha.data(), static_cast<int>(p.paletteAlpha.size()), nullptr);
  } else if (p.transparentColour) {
    png_set_tRNS(png, info, nullptr, 0, &value);
  }
  png_write_info(png, info);
  // Whole rows are kept ready because an interlaced write goes over the picture several times.
  for (std::uint32_t y = 0; y < p.height; ++y) rows.push_back(PackRow(p, y));
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  return true;
}

bool ReadAll(png_structp png, png_infop info, PngPicture* p, std::vector<std::vector<std::uint8_t>>& rows,
             std::vector<png_bytep>& pointers) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  // The fields are taken before png_read_update_info, after which libpng reports the unpacked
  // depth, 8, for samples stored in fewer bits.
  p->width = png_get_image_width(png, info);
  p->height = png_get_image_height(png, info);
  p->colourType = png_get_color_type(png, info);
  p->bitDepth = png_get_bit_depth(png, info);
  p->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      p->palette.push_back(std::uint32_t{colours[i].red} << 16 | std::uint32_t{colours[i].green} << 8 |
                           colours[i].blue);
    }
  }
  // Packing gives each small sample a byte of its own without scaling it. It has to be asked for
  // before the update, so that the row size counts it: nine 2-bit samples take 9 bytes instead of
  // 3.
  if (p->bitDepth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  rows.assign(p->height, std::vector<std::uint8_t>(rowBytes));
  for (auto& r : rows) pointers.push_back(r.data());
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  return true;
}

void PutChunk(std::string* file, const char* type, const std::string& data) {
  auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) file->push_back(static_cast<char>(v >> shift));
  };
  // The length counts the data alone, while the checksum covers the type and the data: IEND has
  // length 0 and still a checksum over its four letters.
  be32(static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  file->append(body);
  be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

int ChannelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

std::string MakePng(const PngPicture& picture, std::string* error) {
  Messages messages;
  Buffer buffer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &buffer, OnWrite, OnFlush);
  std::vector<png_color> colours;
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<png_bytep> pointers;
  bool ok = WriteAll(png, info, picture, colours, rows, pointers);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    if (error != nullptr) *error = messages.text;
    return "";
  }
  return buffer.bytes;
}

bool ReadPng(const std::string& bytes, PngPicture* picture, std::string* error) {
  Messages messages;
  Buffer buffer{bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &buffer, OnRead);
  // libpng's default limit is a million each way; this lifts it to 2^31 - 1, the most the format
  // allows, for the very tall pictures in the tests.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<png_bytep> pointers;
  *picture = PngPicture{};
  bool ok = ReadAll(png, info, picture, rows, pointers);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    *error = messages.text;
    // `picture` may by now hold the fields of a header that was read before the error.
    return false;
  }
  const int channels = ChannelsOf(picture->colourType);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(channels); ++i) {
      picture->samples.push_back(picture->bitDepth == 16 ? static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1])
                                                         : row[i]);
    }
  }
  return true;
}

std::string RawPngHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced) {
  std::string file = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<char>(v >> shift));
  }
  ihdr.push_back(static_cast<char>(bitDepth));
  ihdr.push_back(static_cast<char>(colourType));
  ihdr.append(2, '\0');  // compression and filter method
  ihdr.push_back(interlaced ? '\1' : '\0');
  PutChunk(&file, "IHDR", ihdr);
  // The length is given because the data holds zero bytes; without it the string would end after
  // three.
  PutChunk(&file, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  PutChunk(&file, "IEND", "");
  return file;
}

}  // namespace vekconv::testing
