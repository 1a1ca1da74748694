// Builds VEK files for tests from rows of grey levels, independently of the
// viewer's own decoding.
#pragma once

#include <string>
#include <vector>

namespace vekshow::testing {

// One row text from a string of levels '0' to '3' (its length a multiple
// of 7). Characters whose low seven bits would be a control code get bit 7
// set, which the reader ignores; so no row holds CR, LF or Ctrl-Z.
inline std::string EncodeRow(const std::string& levels) {
  std::string text;
  for (std::size_t i = 0; i + 7 <= levels.size(); i += 7) {
    unsigned value = 0;
    for (unsigned k = 0; k < 7; ++k) value |= static_cast<unsigned>(levels[i + k] - '0') << (2 * k);
    for (unsigned part : {value & 0x7Fu, value >> 7}) {
      if (part < 32 || part == 127) part |= 0x80u;
      text.push_back(static_cast<char>(part));
    }
  }
  return text;
}

// A row of the full width of a format, every point at one level.
inline std::string UniformRow(int format, char level) {
  return EncodeRow(std::string(static_cast<std::size_t>(56 * format), level));
}

// A line-mode file: one leading line, marker, header, rows, eop.
inline std::string LineFile(int format, const std::vector<std::string>& rows, bool terminator = true) {
  std::string file = "VEK test picture\r\n//vkpic\r\nSOP" + std::to_string(format) + "\r\n";
  for (const std::string& r : rows) file += r + "\r\n";
  if (terminator) file += "eop\r\n";
  return file;
}

}  // namespace vekshow::testing
