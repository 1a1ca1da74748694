// Arbitrary texts through name resolution and the header's number parser.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/picture_name.h"
#include "picture/vek_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekshow;
  BoundedText text;
  AssignBytes(text, data, size);

  BoundedText name = text;
  ResolvePictureName(name);
  // The name only grows, by at most the extension, and keeps its front.
  if (name.length < text.length || name.length > text.length + 4) __builtin_trap();
  for (int i = 0; i < text.length; ++i) {
    unsigned char c = text.chars[i];
    unsigned char upper = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
    if (name.chars[i] != upper) __builtin_trap();
  }

  std::int32_t value = 0;
  if (!ParseFormatNumber(text, value) && value != 0) __builtin_trap();
  return 0;
}
