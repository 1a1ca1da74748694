// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "platform/text/utf8_text.h"

#include <cstdint>

namespace vekshow {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// The branch sets the number of bytes, each later byte carrying six bits: U+00FC goes out as C3
// BC, since 0xFC >> 6 is 3 and 0xFC & 0x3F is 0x3C.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `at` must lie inside the text. Each call moves it at least one byte, so a loop over broken text
// still ends.
char32_t NextUtf8(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // The length, the bits of the lead byte, and the least value of that
  // length (anything less is an overlong form).
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  // C0 and C1 could start only overlong forms, F5 and above only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07u, least = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  if (text.size() - at < length) {
    ++at;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is passed, so the byte that broke the sequence is read again as a start: C3
      // 41 gives U+FFFD, then A.
      ++at;
      return kReplacement;
    }
    c = c << 6 | (next & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++at;
    return kReplacement;
  }
  at += length;
  return c;
}

}  // namespace vekshow
