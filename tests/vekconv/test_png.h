// PNG files for the tests, made and read back through libpng, so that the
// tests' pictures do not depend on the code they test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vekconv::testing {

struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  // Row by row, channel by channel: grey; grey, alpha; R, G, B; R, G, B, A;
  // or palette indices. One value per sample, unpacked.
  std::vector<std::uint16_t> samples;
  std::vector<std::uint32_t> palette;      // 0xRRGGBB
  std::vector<std::uint8_t> paletteAlpha;  // tRNS of a palette picture
  // tRNS of a grey or RGB picture: the one transparent value.
  bool transparentColour = false;
  std::uint16_t transparent[3] = {0, 0, 0};
};

int ChannelsOf(int colourType);

// The PNG file of `picture`; empty (with `error` set) when libpng refuses it.
std::string MakePng(const PngPicture& picture, std::string* error = nullptr);

// A PNG file read back as stored: samples unpacked but not scaled, palette
// indices kept, the palette filled in.
bool ReadPng(const std::string& bytes, PngPicture* picture, std::string* error);

// A PNG file of one IHDR chunk with these fields and an empty IDAT, the
// checksums right: for sizes libpng will not write, such as 0 x 0, or a
// header that announces far more than the file holds.
std::string RawPngHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                         bool interlaced = false);

}  // namespace vekconv::testing
