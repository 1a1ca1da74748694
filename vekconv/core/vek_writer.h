// VEK files written row by row: a leading line, the marker line, the header
// "SOPn", one line of 16 n characters per row of 56 n pixels (two
// characters per seven pixels), and the terminator line "eop"; lines end in
// CR LF. Format 5 may carry its rows back to back instead.
#pragma once

#include <cstdint>
#include <string>

#include "picture/vek_format.h"
#include "vekconv/core/byte_sink.h"

namespace vekconv {

// A row character from seven bits of pixel data. The reader ignores bit 7,
// so it is set where the seven bits alone would be a control character
// (CR, LF and Ctrl-Z among them) or DEL: rows then never end a line early.
constexpr unsigned char RowChar(unsigned low7) {
  auto c = static_cast<unsigned char>(low7 & 0x7Fu);
  return c < 32 || c == 127 ? static_cast<unsigned char>(c | 0x80u) : c;
}

// The 16 n characters of a row of 56 n levels (0 to 3) into `text`.
void EncodeRow(const std::uint8_t* levels, int format, char* text);

struct VekLayout {
  int format = 1;
  bool unbroken = false;  // format 5 only: no line breaks between rows
  bool eop = true;
  // The line in front of the marker line; or, when `leadingWhole`, every
  // leading line with its line end, written as it stands (a picture's own,
  // kept in its PNG).
  std::string leading;
  bool leadingWhole = false;
};

class VekWriter {
 public:
  VekWriter(ByteSink& out, const VekLayout& layout);

  // The leading, marker and header lines.
  bool Start();
  // One row of 56 * format levels.
  bool WriteRow(const std::uint8_t* levels);
  // The terminator line, if any.
  bool Finish();

  // Why a write failed: the sink's reason.
  const std::string& Error() const { return error_; }

 private:
  bool Put(const char* data, std::size_t size);

  ByteSink& out_;
  VekLayout layout_;
  std::string line_;
  std::string error_;
};

}  // namespace vekconv
