/*
 * Turns code page 437 bytes into UTF-8 and back. On the way out each byte goes through
 * ScreenCharacterOf, on the way back each character goes through ByteOfCharacter, and the two have
 * to stay inverses, so a change to one needs the same change in the other. Line breaks are handled
 * apart from both, in the file text functions alone.
 */
#include "vekconv/core/code_page_text.h"

namespace vekconv {

namespace {

constexpr char32_t kNullSign = 0x2400;
constexpr std::uint8_t kDel = 127;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

// What the screen shows for the control bytes 1 to 31.
constexpr char16_t kControlSigns[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t kDelSign = 0x2302;

// The byte of a character of a text, or -1 for one code page 437 lacks.
int ByteOfCharacter(char32_t c, const CodePage437& codePage) {
  if (c >= 32 && c < kDel) return static_cast<int>(c);
  if (c == kNullSign) return 0;
  if (c == kDelSign) return kDel;
  // Control characters as a text written elsewhere holds them.
  if (c < 32 || c == kDel) return static_cast<int>(c);
  // Starts at 1 because slot 0 is only a filler: byte 0 has been matched through its own sign.
  // U+00A7, for one, is found at 21.
  for (int b = 1; b < 32; ++b)
    if (kControlSigns[b] == c) return b;
  return c >= 128 ? codePage.ByteOf(c) : -1;
}

}  // namespace

char32_t ScreenCharacterOf(std::uint8_t byte, const CodePage437& codePage) {
  if (byte == 0) return kNullSign;
  if (byte < 32) return kControlSigns[byte];
  if (byte < kDel) return byte;
  if (byte == kDel) return kDelSign;
  char32_t c = codePage.CharacterOf(byte);
  // Such a byte is the one case that does not survive the way back: it returns as the byte of "?".
  return c == 0 ? U'?' : c;
}

std::string Utf8OfScreenText(std::string_view bytes, const CodePage437& codePage) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) AppendUtf8(out, ScreenCharacterOf(static_cast<std::uint8_t>(b), codePage));
  return out;
}

std::string Utf8OfFileText(std::string_view bytes, const CodePage437& codePage) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // The bound keeps a CR at the very end a sign. In CR CR LF the first CR becomes U+266A and the
    // other two bytes one line break.
    if (b == kCr && i + 1 < bytes.size() && bytes[i + 1] == static_cast<char>(kLf)) {
      out += '\n';
      ++i;
    } else {
      AppendUtf8(out, ScreenCharacterOf(b, codePage));
    }
  }
  return out;
}

std::string FileTextOfUtf8(std::string_view text, const CodePage437& codePage) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = NextUtf8(text, at);
    // Tested before ByteOfCharacter, which would give a bare 10. An LF that stood alone in the
    // file arrives as U+25D9, so it is not widened here.
    if (c == U'\n') {
      out += "\r\n";
      continue;
    }
    const int b = ByteOfCharacter(c, codePage);
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

std::string WellFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) AppendUtf8(out, NextUtf8(text, at));
  return out;
}

}  // namespace vekconv
