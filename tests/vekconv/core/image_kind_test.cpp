// What the first bytes of an input show: the images vekconv reads by their
// signature, and what a file the VEK reader refuses looks like, read
// through the core as a front end reads a picture.
#include "vekconv/core/image_kind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/memory_files.h"
#include "vekconv/core/picture_rows.h"

namespace vekconv {
namespace {

TEST(DetectImage, KnowsPngAndPnmBySignature) {
  struct Case {
    std::string head;
    ImageType type;
  };
  // The PNG signature counts only when all eight bytes are there and right, and a PNM head only
  // with white space behind its digit: "P5\n" is kPnm, while "P5" and "P5x" are kNone.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), ImageType::kPng},
      {std::string("\x89PNG\r\n\x1a", 7), ImageType::kNone},  // cut short
      {std::string("\x89PNG\n\x1a\n\n", 8), ImageType::kNone},
      {"P5\n", ImageType::kPnm},
      {"P2 ", ImageType::kPnm},
      {"P3\t", ImageType::kPnm},
      {"P6\r", ImageType::kPnm},
      {"P5x", ImageType::kNone},
      {"P1\n", ImageType::kNone},  // bitmaps are not read
      {"P4\n", ImageType::kNone},
      {"P7\n", ImageType::kNone},
      {"P5", ImageType::kNone},
      {"//vkpic\r\n", ImageType::kNone},
      {"", ImageType::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectImage(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()), c.type)
        << ::testing::PrintToString(c.head);
  }
}

// The head of a PNG file: its signature and its header chunk.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\0\0\0\0", 29) + "crc!";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. With "\n" made "\r\n", a search from the old
  // place would meet the LF just put in and never end; an empty from would not end either.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The text comes by value, so the shared kPng stays whole from case to case. The index is not
// checked: at must lie inside the text.
std::string WithByte(std::string text, std::size_t at, char byte) {
  text[at] = byte;
  return text;
}

// Takes whatever it is given and keeps nothing. As none of its answers is a failure, a refusal in
// the test below comes from the reading of the file.
class NothingMade final : public RowConsumer {
 public:
  bool Begin(const RowShape&) override { return true; }
  bool Row(const std::uint8_t*) override { return true; }
  bool End() override { return true; }
  std::string Failure() const override { return {}; }
};

TEST(NotAVekFile, SaysWhatTheFileLooksLike) {
  const std::string damaged = "not a VEK file: it starts like a PNG image with a damaged signature";
  struct Case {
    const char* what;
    std::string file;
    std::string reason;
  };
  // clang-format off
  const Case cases[] = {
      {"a PNG image", kPng, "not a VEK file: it is a PNG image"},
      {"a PGM image", "P5\n2 1\n255\n\x01\x02", "not a VEK file: it is a PGM image"},
      {"an ASCII PPM image", "P3 1 1 255 1 2 3\n", "not a VEK file: it is a PPM image"},
      {"bit 7 of the first byte lost", WithByte(kPng, 0, '\x09'), damaged},
      {"a letter of PNG changed", WithByte(kPng, 2, 'Q'), damaged},
      {"its CR changed", WithByte(kPng, 4, 'x'), damaged},
      {"a space for its Ctrl-Z", WithByte(kPng, 6, ' '), damaged},
      {"LF made CR LF", Replaced(kPng, "\n", "\r\n"), damaged},
      {"CR LF made LF", Replaced(kPng, "\r\n", "\n"), damaged},
      {"CR made CR LF", Replaced(kPng, "\r", "\r\n"), damaged},
      {"the signature lost", kPng.substr(8), damaged},
      {"text", "Dies ist kein Bild.\r\n", "not a VEK file"},
      {"a bitmap PBM", "P4\n8 1\n\xff", "not a VEK file"},
      {"empty", "", "not a VEK file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    vekshow::testing::MemoryFileSystem files;
    files.AddFile("VEK", c.file);
    NothingMade out;
    std::atomic<bool> cancel{false};
    // The bytes stand under "VEK" though the picture is called "bild"; the name is no part of the
    // expected reasons.
    Outcome outcome = MakePictureRows(files, "bild", Target::kPng, Options{}, out, cancel);
    EXPECT_FALSE(outcome.ok) << c.what;
    // The whole reason is compared. All the reasons begin with "not a VEK file", so a test of the
    // beginning alone would not tell a PNG from plain text.
    EXPECT_EQ(outcome.reason, c.reason) << c.what;
  }
}

}  // namespace
}  // namespace vekconv
