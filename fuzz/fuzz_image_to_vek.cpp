// Feeds arbitrary bytes to vekconv's images-to-VEK path as a picture file:
// the PNG and PNM readers, --fit, --crop, --dither and the VEK writer. The
// first byte picks the options. Whatever comes out must have the shape of a
// VEK file: the leading, marker and header lines, rows of 16 n characters
// that hold no control character, CR LF line ends, and "eop" if asked for
// (behind rows back to back, right behind the last of them).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vekconv/core/byte_sink.h"
#include "vekconv/linux/byte_source.h"
#include "vekconv/linux/image_input.h"

namespace {

// Checks the file as it is written, without keeping it: a small picture
// file can stand for millions of rows.
struct Shape {
  vekconv::Options options;
  std::atomic<bool>* cancel = nullptr;
  std::uint64_t written = 0;
  int line = 0;  // 0 leading, 1 marker, 2 header, 3 on: rows
  std::string text;
  int format = 0;
  bool sawCr = false;
  std::size_t rowChars = 0;
  std::string tail;    // a row line's last three characters
  bool ended = false;  // "eop" seen
};

void Fail() { __builtin_trap(); }

bool IsEop(const Shape& s) { return s.rowChars == 3 && s.text == "eop"; }

// A row line, or the rows of an unbroken picture, of the right length.
bool RowsFit(const Shape& s) {
  const auto row = static_cast<std::size_t>(16 * s.format);
  return s.options.unbroken ? s.rowChars > 0 && s.rowChars % row == 0 : s.rowChars == row;
}

void EndLine(Shape& s) {
  switch (s.line) {
    case 0:
      if (s.text != s.options.leading) Fail();
      break;
    case 1:
      if (s.text != "//vkpic") Fail();
      break;
    case 2:
      if (s.text.size() != 4 || s.text.compare(0, 3, "SOP") != 0 || s.text[3] < '1' || s.text[3] > '5') Fail();
      s.format = s.text[3] - '0';
      if (s.options.format != 0 && s.format != s.options.format) Fail();
      if (s.options.unbroken && s.format != 5) Fail();
      break;
    default:
      if (s.ended) Fail();  // nothing after the terminator
      if (s.options.unbroken) {
        // One line: the rows, and the terminator at once behind them.
        const auto row = static_cast<std::size_t>(16 * s.format);
        if (s.line > 3 || !s.options.eop || s.rowChars <= 3 || (s.rowChars - 3) % row != 0 || s.tail != "eop") Fail();
        s.ended = true;
      } else if (IsEop(s)) {
        if (!s.options.eop) Fail();
        s.ended = true;
      } else if (!RowsFit(s)) {
        Fail();
      }
  }
  ++s.line;
  s.text.clear();
  s.tail.clear();
  s.rowChars = 0;
}

void TakeBytes(Shape& s, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    auto c = static_cast<unsigned char>(data[i]);
    if (s.sawCr) {
      if (c != '\n') Fail();
      s.sawCr = false;
      EndLine(s);
    } else if (c == '\r') {
      s.sawCr = true;
    } else if (s.line < 3) {
      if (c == '\n') Fail();
      s.text.push_back(static_cast<char>(c));
    } else {
      // Rows never hold a control character, CR, LF and Ctrl-Z among them.
      if (c < 32 || c == 127) Fail();
      if (s.rowChars < 3) s.text.push_back(static_cast<char>(c));
      s.tail.push_back(static_cast<char>(c));
      if (s.tail.size() > 3) s.tail.erase(0, 1);
      ++s.rowChars;
    }
  }
  s.written += size;
  // Enough of one picture: the rest is more of the same, and the break key
  // gets its turn.
  if (s.written > (1u << 20)) s.cancel->store(true);
}

// The shape is checked as the converter writes.
class ShapeSink final : public vekconv::ByteSink {
 public:
  explicit ShapeSink(Shape& shape) : shape_(shape) {}
  bool Write(const void* data, std::size_t size) override {
    TakeBytes(shape_, static_cast<const char*>(data), size);
    return true;
  }
  std::string Failure() const override { return {}; }

 private:
  Shape& shape_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  Shape shape;
  vekconv::Options& o = shape.options;
  o.dither = (choice & 1) != 0;
  o.fit = (choice & 2) != 0;
  o.crop = !o.fit && (choice & 4) != 0;
  o.unbroken = (choice & 8) != 0;
  o.eop = (choice & 16) == 0;
  o.format = (choice >> 5) % 6;
  if (o.unbroken && o.format != 0) o.format = 5;
  o.leading = "fuzz";
  std::atomic<bool> cancel{false};
  shape.cancel = &cancel;

  ShapeSink out(shape);
  vekconv::MemorySource source(data + 1, size - 1);
  vekconv::Outcome outcome = vekconv::EncodeImageBytes(source, out, o, cancel);
  if (outcome.ok) {
    if (shape.line < 3 || shape.sawCr || o.eop != shape.ended) Fail();
    // Unbroken rows with no terminator end the file without a line break.
    if (shape.rowChars != 0 && !(o.unbroken && !o.eop && shape.line == 3 && RowsFit(shape))) Fail();
  } else if (outcome.reason.empty() || outcome.reason.find('\n') != std::string::npos) {
    Fail();
  }
  if (outcome.bytesRead > size - 1) Fail();
  return 0;
}
