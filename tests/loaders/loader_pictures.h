// SPDX-License-Identifier: MIT
// The pictures every loader's tests read: the shipped pictures, the
// fuzzers' seeds and small pictures of the reader's rules, which a loader
// must show as vekconv converts them; and hostile files (empty, a PNG, a
// random or endless line, rows cut short, millions of rows), which it must
// refuse with the viewer's verdict or libvek's limit, without crashing,
// hanging or allocating for them.
#pragma once

#include <vek.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/vek_builder.h"

namespace vekloaders {

struct NamedPicture {
  std::string name;
  std::string bytes;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<NamedPicture> GoodPictures() {
  using vekshow::testing::EncodeRow;
  using vekshow::testing::LineFile;
  using vekshow::testing::UniformRow;
  std::vector<NamedPicture> pictures;
  for (const char* folder : {"examples", "fuzz/seeds"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VEKSHOW_SOURCE_DIR) / folder))
      if (entry.path().extension() == ".vek")
        pictures.push_back({entry.path().filename().string(), ReadFile(entry.path())});
  }
  const std::string row3 = UniformRow(3, '2');
  const std::string row5 = EncodeRow(std::string(140, '1') + std::string(140, '3'));
  pictures.push_back({"rows of a wrong length", LineFile(3, {row3, row3.substr(0, 47), "", row3 + "x", "EOP", row3})});
  pictures.push_back({"CR alone, a lone LF, Ctrl-Z", "a\rb\n\r//vkpic\rSOP+02\r" + UniformRow(2, '1') + "\n\r" +
                                                         UniformRow(2, '3') + "\r\x1a" + UniformRow(2, '2')});
  pictures.push_back({"a header at the end", "//vkpic\r\nSOP1\r\n"});
  const std::string mond = ReadFile(std::filesystem::path(VEKSHOW_SOURCE_DIR) / "examples" / "mond.vek");
  pictures.push_back({"mond.vek cut short in a row", mond.substr(0, mond.size() * 3 / 5)});
  pictures.push_back({"unbroken, cut short", "lead\r\n//vkpic\r\nSOP5\r\n" + row5 + row5 + row5.substr(0, 30)});
  std::string tall = "//vkpic\r\nSOP4\r\n";
  std::mt19937 random(4);
  for (int y = 0; y < 3000; ++y) {
    std::string levels;
    for (int x = 0; x < 224; ++x) levels += static_cast<char>('0' + random() % 4);
    tall += EncodeRow(levels) + "\r\n";
  }
  pictures.push_back({"3000 rows of random levels", tall + "eop\r\n"});
  return pictures;
}

struct HostileFile {
  std::string name;
  std::string bytes;
  // VEK_ERROR_LIMIT, or the viewer's verdict (libvek's on the same bytes).
  int status;
};

inline std::vector<HostileFile> HostileFiles() {
  using vekshow::testing::UniformRow;
  std::mt19937 random(6);
  std::string noise(65536, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string rows3;
  for (int i = 0; i < 100; ++i) rows3 += UniformRow(3, static_cast<char>('0' + i % 4)) + "\r\n";
  return {
      {"empty", "", VEK_NOT_VEK_FILE},
      {"a PNG named .vek", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0", 25),
       VEK_NOT_VEK_FILE},
      {"random bytes", noise, VEK_NOT_VEK_FILE},
      {"a mebibyte of NULs", std::string(1 << 20, '\0'), VEK_NOT_VEK_FILE},
      {"one line of ten million bytes", std::string(10'000'000, 'A') + "\r\n", VEK_NOT_VEK_FILE},
      {"a marker and no header", "//vkpic\r\n", VEK_NOT_VEK_FILE},
      {"format 7", "//vkpic\r\nSOP7\r\n" + rows3, VEK_BAD_FORMAT},
      {"a million empty rows of 280 pixels", "//vkpic\r\nSOP5\r\n" + std::string(2'000'000, '\r'), VEK_ERROR_LIMIT},
      {"ten million empty rows", "//vkpic\r\nSOP1\r\n" + std::string(20'000'000, '\r'), VEK_ERROR_LIMIT},
  };
}

// The viewer's line for a verdict on these bytes, as libvek gives it.
inline std::string ViewerLine(const std::string& bytes, const char* name = nullptr) {
  vek_picture* p = vek_new();
  vek_set_name(p, name);
  vek_open_memory(p, bytes.data(), bytes.size());
  std::string line = vek_message(p, VEK_TEXT_UTF8);
  vek_free(p);
  return line;
}

// Where the built vekconv writes the PNG of a picture; false when it
// refuses the picture.
inline bool ConvertWithVekconv(const std::filesystem::path& picture, const std::filesystem::path& png) {
  const std::string command =
      std::string("'") + VEKCONV_BINARY + "' -q -f '" + picture.string() + "' '" + png.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// A picture written into `folder` as bild.vek, and the built vekconv's PNG
// of it beside it as bild.png; false when vekconv refuses it.
inline bool WriteWithVekconvsPng(const std::filesystem::path& folder, const std::string& bytes,
                                 std::filesystem::path& vek, std::filesystem::path& png) {
  vek = folder / "bild.vek";
  png = folder / "bild.png";
  WriteFile(vek, bytes);
  return ConvertWithVekconv(vek, png);
}

// A folder of the test's own, removed at the end.
struct ScratchFolder {
  ScratchFolder() {
    char pattern[] = "/tmp/vek-loader-test-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

}  // namespace vekloaders
