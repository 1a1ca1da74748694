// PNG files for the end-to-end tests, through libpng:
//
//   vekconv_pngtool make OUT.png < DESCRIPTION
//   vekconv_pngtool read IN.png > DESCRIPTION
//
// A description is text: "WIDTH HEIGHT COLOUR_TYPE BIT_DEPTH INTERLACED",
// then "palette N" and N colours 0xRRGGBB as decimal numbers, "alpha N"
// and N palette alphas, "transparent R G B" (grey: R only), and "samples"
// followed by every sample, row by row, channel by channel.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "test_png.h"

namespace {

int Make(const char* path) {
  vekconv::testing::PngPicture p;
  int interlaced = 0;
  std::cin >> p.width >> p.height >> p.colourType >> p.bitDepth >> interlaced;
  p.interlaced = interlaced != 0;
  std::string word;
  while (std::cin >> word) {
    std::size_t n = 0;
    if (word == "palette") {
      std::cin >> n;
      p.palette.resize(n);
      for (auto& c : p.palette) std::cin >> c;
    } else if (word == "alpha") {
      std::cin >> n;
      for (std::size_t i = 0; i < n; ++i) {
        unsigned a = 0;
        std::cin >> a;
        p.paletteAlpha.push_back(static_cast<std::uint8_t>(a));
      }
    } else if (word == "transparent") {
      p.transparentColour = true;
      std::cin >> p.transparent[0];
      if (p.colourType != 0) std::cin >> p.transparent[1] >> p.transparent[2];
    } else if (word == "samples") {
      unsigned v = 0;
      while (std::cin >> v) p.samples.push_back(static_cast<std::uint16_t>(v));
    }
  }
  std::string error;
  std::string bytes = vekconv::testing::MakePng(p, &error);
  if (bytes.empty()) {
    std::cerr << "vekconv_pngtool: " << error << "\n";
    return 1;
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return 0;
}

int Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  vekconv::testing::PngPicture p;
  std::string error;
  if (!vekconv::testing::ReadPng(bytes.str(), &p, &error)) {
    std::cerr << "vekconv_pngtool: " << error << "\n";
    return 1;
  }
  std::cout << p.width << " " << p.height << " " << p.colourType << " " << p.bitDepth << " " << (p.interlaced ? 1 : 0)
            << "\npalette " << p.palette.size();
  for (std::uint32_t c : p.palette) std::cout << " " << c;
  std::cout << "\nsamples";
  for (std::uint16_t s : p.samples) std::cout << " " << s;
  std::cout << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") return Make(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "read") return Read(argv[2]);
  std::cerr << "usage: vekconv_pngtool make OUT.png < DESCRIPTION | read IN.png\n";
  return 2;
}
