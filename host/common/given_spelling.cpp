/*
 * Records one entry per character of the name and compares a name with those entries by position.
 */
#include "host/common/given_spelling.h"

#include <cstring>

namespace vekshow {

void GivenSpelling::Append(unsigned char character, const void* bytes, std::size_t count, bool lacked) {
  if (length_ == kMaxTextLength) return;
  GivenChar& given = chars_[length_++];
  given.character = character;
  given.lacked = lacked;
  if (count == 0 || count > kMaxCharBytes) {
    // The entry still takes its place, so later positions stay aligned, but Fits fails on it.
    given.count = 0;
    return;
  }
  given.count = static_cast<std::uint8_t>(count);
  std::memcpy(given.bytes, bytes, count);
}

bool GivenSpelling::Fits(const BoundedText& name) const {
  // With "bild" given, "BILD.VEK" fits: four positions are compared. An empty spelling fits any
  // name.
  int common = name.length < length_ ? name.length : length_;
  for (int i = 0; i < common; ++i) {
    const GivenChar& given = chars_[i];
    unsigned char c = given.character;
    unsigned char upper = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
    if (given.count == 0 || (name.chars[i] != c && name.chars[i] != upper)) return false;
  }
  return true;
}

}  // namespace vekshow
