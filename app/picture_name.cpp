#include "app/picture_name.h"

namespace vekshow {

namespace {

// The extension is looked for in the first 12 characters behind the last
// backslash: room for an eight-character name, a dot and three more.
constexpr int kExtensionWindow = 12;

}  // namespace

// Only a to z change; umlauts and everything from code 128 on stay as they are.
void UpcaseText(const BoundedText& source, BoundedText& destination) {
  destination.length = source.length;
  for (int i = 0; i < source.length; ++i) {
    unsigned char c = source.chars[i];
    destination.chars[i] = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
  }
}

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
