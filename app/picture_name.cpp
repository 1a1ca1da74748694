#include "app/picture_name.h"

namespace vekshow {

namespace {

// The extension is looked for in the first 12 characters behind the last
// backslash: room for an eight-character name, a dot and three more.
constexpr int kExtensionWindow = 12;

}  // namespace

std::uint8_t LastIndexOf(unsigned char c, const BoundedText& text) {
  for (int pos = text.length; pos >= 1; --pos) {
    if (text.At(pos) == c) return static_cast<std::uint8_t>(pos);
  }
  return 0;
}

void ResolvePictureName(BoundedText& name) {
  UpcaseText(name, name);
  int start = LastIndexOf('\\', name) + 1;
  bool hasDot = false;
  for (int pos = start; pos < start + kExtensionWindow && pos <= name.length; ++pos) {
    if (name.At(pos) == '.') hasDot = true;
  }
  if (!hasDot) AppendLiteral(name, ".VEK");
}

}  // namespace vekshow
