// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/picture_name.h"

#include <algorithm>
#include <cstring>

namespace vekshow {

std::uint8_t LastIndexOf(unsigned char c, const BoundedText& text) {
  for (int pos = text.length; pos >= 1; --pos) {
    if (text.At(pos) == c) return static_cast<std::uint8_t>(pos);
  }
  return 0;
}

// The extension is looked for in the whole last component: behind the last
// backslash or slash, as Linux names come with slashes. On DOS the window
// was the 12 characters behind the last backslash, which held every name
// there (eight characters, a dot and three more); so every DOS name still
// resolves as it did there.
void ResolvePictureName(BoundedText& name) {
  UpcaseText(name, name);
  int start = std::max(LastIndexOf('\\', name), LastIndexOf('/', name)) + 1;
  bool hasDot = false;
  for (int pos = start; pos <= name.length; ++pos) {
    if (name.At(pos) == '.') hasDot = true;
  }
  if (!hasDot) AppendLiteral(name, ".VEK");
}

void TakeNameArgument(const char* argument, BoundedText& name) {
  std::size_t length = std::strlen(argument);
  if (length > static_cast<std::size_t>(kMaxTypedLine)) length = kMaxTypedLine;
  AssignBytes(name, argument, length);
}

void TakePictureName(const char* argument, BoundedText& name) {
  TakeNameArgument(argument, name);
  ResolvePictureName(name);
}

bool TakeFirstArgument(int argc, const char* const* argv, BoundedText& name) {
  ClearText(name);
  if (argc < 2 || argv[1] == nullptr) return false;
  TakeNameArgument(argv[1], name);
  return true;
}

}  // namespace vekshow
