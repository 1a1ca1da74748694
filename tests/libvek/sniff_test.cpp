// SPDX-License-Identifier: MIT
// Recognising a VEK picture by the first bytes of its file: the marker line
// found as the viewer finds it, also behind leading lines; asking for more
// bytes only where the bytes behind could change the answer.
#include <gtest/gtest.h>

#include <string>

#include "vek_support.h"

namespace {

struct SniffCase {
  const char* what;
  std::string bytes;
  int partial;   // the answer when these are the first bytes of a longer file
  int complete;  // and when they are the whole file
};

TEST(LibvekSniff, FindsTheMarkerLineAsTheViewerDoes) {
  const std::string lead(3000, 'L');
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // clang-format off
  const SniffCase cases[] = {
      {"a picture", "//vkpic\r\nSOP3\r\n", VEK_SNIFF_PICTURE, VEK_SNIFF_PICTURE},
      {"behind leading lines", "a\rbc\r\n\r\n//vkpic\r\nsop$5\r\nxyz", VEK_SNIFF_PICTURE, VEK_SNIFF_PICTURE},
      {"a bad format number is still a picture", "//vkpic\r\nSOP9\r\n", VEK_SNIFF_PICTURE, VEK_SNIFF_PICTURE},
      {"the header cut after SOP", "//vkpic\r\nSOP", VEK_SNIFF_PICTURE, VEK_SNIFF_PICTURE},
      {"the header cut before SOP", "//vkpic\r\nSO", VEK_SNIFF_MORE, VEK_SNIFF_MARKER},
      {"no SOP", "//vkpic\r\nPOS1\r\n", VEK_SNIFF_MARKER, VEK_SNIFF_MARKER},
      {"the marker line last", "x\r\n//vkpic\r\n", VEK_SNIFF_MORE, VEK_SNIFF_MARKER},
      {"the marker cut", "x\r\n//vkp", VEK_SNIFF_MORE, VEK_SNIFF_NONE},
      {"a marker behind a lone LF", "x\n//vkpic\r\nSOP1\r\n", VEK_SNIFF_MORE, VEK_SNIFF_NONE},
      {"a marker of capitals", "//VKPIC\r\nSOP1\r\n", VEK_SNIFF_MORE, VEK_SNIFF_NONE},
      {"a marker behind Ctrl-Z", "x\r\n\x1a//vkpic\r\nSOP1\r\n", VEK_SNIFF_NONE, VEK_SNIFF_NONE},
      {"a PNG: its Ctrl-Z ends the text", png, VEK_SNIFF_NONE, VEK_SNIFF_NONE},
      {"nothing", "", VEK_SNIFF_MORE, VEK_SNIFF_NONE},
      {"a marker behind 3000 bytes", lead + "\r\n//vkpic\r\nSOP1\r\n", VEK_SNIFF_PICTURE, VEK_SNIFF_PICTURE},
  };
  // clang-format on
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vek_sniff(c.bytes.data(), c.bytes.size(), 0), c.partial);
    EXPECT_EQ(vek_sniff(c.bytes.data(), c.bytes.size(), 1), c.complete);
  }
}

// From VEK_SNIFF_BYTES bytes on the answer is final, and bytes beyond those
// are not looked at.
TEST(LibvekSniff, LooksAtTheFirstKibibytesAlone) {
  const std::string lead(VEK_SNIFF_BYTES - 20, 'L');
  const std::string within = lead + "\r\n//vkpic\r\nSOP1\r\n";
  const std::string beyond = std::string(VEK_SNIFF_BYTES, 'L') + "\r\n//vkpic\r\nSOP1\r\n";
  EXPECT_EQ(vek_sniff(within.data(), within.size(), 0), VEK_SNIFF_PICTURE);
  EXPECT_EQ(vek_sniff(beyond.data(), beyond.size(), 0), VEK_SNIFF_NONE);
  EXPECT_EQ(vek_sniff(beyond.data(), beyond.size(), 1), VEK_SNIFF_NONE);
  EXPECT_EQ(vek_sniff(beyond.data(), VEK_SNIFF_BYTES - 1, 0), VEK_SNIFF_MORE);
  // The marker line across the edge: the header behind it is not seen.
  const std::string across = std::string(VEK_SNIFF_BYTES - 12, 'L') + "\r\n//vkpic\r\nSOP1\r\n";
  EXPECT_EQ(vek_sniff(across.data(), across.size(), 0), VEK_SNIFF_MARKER);
  EXPECT_EQ(vek_sniff(nullptr, 0, 1), VEK_SNIFF_NONE);
}

}  // namespace
