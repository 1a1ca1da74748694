// SPDX-License-Identifier: MIT
// libvek's rows are vekconv's: the shipped pictures, the fuzzers' seeds and
// small pictures of every rule, read through libvek and converted by the
// built vekconv, pixel for pixel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/vek_builder.h"
#include "test_png.h"
#include "vek_support.h"

namespace {

using vekshow::testing::EncodeRow;
using vekshow::testing::LineFile;
using vekshow::testing::UniformRow;
using vektest::AllRows;
using vektest::Handle;

// A file that cannot be opened comes out as an empty string, not as an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The picture as the built vekconv converts it: its greys, or nothing when
// vekconv refuses it.
bool ConvertedByVekconv(const std::string& picture, std::uint32_t& width, std::vector<std::uint8_t>& greys) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/libvek-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string in = dir + "/bild.vek";
  const std::string out = dir + "/bild.png";
  // The temporary stream closes at the end of this statement, so the picture is completely written
  // before vekconv starts.
  std::ofstream(in, std::ios::binary) << picture;
  const std::string command = std::string("'") + VEKCONV_BINARY + "' -q '" + in + "' '" + out + "' 2>/dev/null";
  const bool converted = std::system(command.c_str()) == 0;
  vekconv::testing::PngPicture png;
  std::string error;
  // The PNG has to be read before the folder goes; removing it ahead of the return below cleans up
  // after a refused picture too.
  const bool read = converted && vekconv::testing::ReadPng(ReadFile(out), &png, &error);
  std::filesystem::remove_all(dir);
  if (!read) return false;
  // vekconv writes as few bits a pixel as the picture needs.
  const unsigned white = (1u << png.bitDepth) - 1;
  width = png.width;
  greys.clear();
  for (std::uint16_t sample : png.samples) greys.push_back(static_cast<std::uint8_t>(sample * 255u / white));
  // Colour type 0 is plain greyscale in PNG; with any other the samples would not be greys, one to
  // a pixel.
  return png.colourType == 0;
}

// Directories are listed in no fixed order, so the picture numbers in failure messages can differ
// between machines.
std::vector<std::string> PicturesOfTheTree() {
  std::vector<std::string> pictures;
  for (const char* folder : {"examples", "fuzz/seeds"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VEKSHOW_SOURCE_DIR) / folder))
      if (entry.path().extension() == ".vek") pictures.push_back(ReadFile(entry.path()));
  }
  return pictures;
}

std::vector<std::string> PicturesOfEveryRule() {
  const std::string row3 = UniformRow(3, '2');
  // Two halves of 140 levels make the 280 of a format-5 row.
  const std::string row5 = EncodeRow(std::string(140, '1') + std::string(140, '3'));
  const std::string head5 = "//vkpic\r\nSOP5\r\n";
  // Both readers must accept each of these, since the test stops at a refusal. SOP65537 has rows
  // of format 1 behind it, 65537 being 1 more than 65536.
  return {
      LineFile(3, {row3, row3.substr(0, 47), "", row3 + "x", "EOP", UniformRow(3, '3')}),
      "a\rb\n\r//vkpic\rSOP+02\r" + UniformRow(2, '1') + "\n\r" + UniformRow(2, '3') + "\r\x1a" + UniformRow(2, '2'),
      "//vkpic\r\nSOP1\r\n",
      head5 + row5 + "\r\n" + row5,
      head5 + row5 + row5 + row5.substr(0, 79) + "\r" + row5 + "\r\n" + row5 + "eop\r\neop\r\n",
      "lead\r\n" + head5 + row5 + row5 + row5.substr(0, 30),
      "//vkpic\r\nSOP65537\r\n" + UniformRow(1, '1') + "\r\n" + std::string(300, 'x') + "\r\n" + UniformRow(1, '2'),
  };
}

TEST(LibvekPixels, AreVekconvsOnThePicturesOfTheTreeAndOfEveryRule) {
  std::vector<std::string> pictures = PicturesOfTheTree();
  // Keeps the test from passing on the small pictures alone if the folders turn out nearly empty.
  ASSERT_GE(pictures.size(), 5u);
  for (const std::string& picture : PicturesOfEveryRule()) pictures.push_back(picture);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    std::uint32_t width = 0;
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(ConvertedByVekconv(pictures[i], width, expected));
    Handle h;
    ASSERT_EQ(vek_open_memory(h.p, pictures[i].data(), pictures[i].size()), VEK_OK);
    EXPECT_EQ(vek_width(h.p), width);
    // Comparing the vectors compares the heights as well, as their length is width times rows.
    EXPECT_EQ(AllRows(h.p), expected);
  }
}

}  // namespace
