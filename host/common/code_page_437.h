// Code page 437, the character set of every text of ours, as the host's
// iconv knows it: the one place that maps it to and from Unicode, for the
// terminal, the window's typed keys, file names and arguments alike.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

namespace vekshow {

// Code page 437 as iconv knows it.
inline constexpr const char* kCodePage437 = "CP437";
// iconv's UTF-32 of the host's byte order, one code point a character.
inline constexpr const char* kUtf32 = "UTF-32LE";

// iconv_open's and iconv's answers on failure.
inline const iconv_t kNoConversion = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
inline constexpr std::size_t kIconvFailed = static_cast<std::size_t>(-1);

// The code page 437 byte of a Unicode character from U+0020 up; -1 when
// code page 437 has no place for it (and for control characters).
int CodePage437FromUnicode(char32_t code);

// The Unicode character of a code page 437 byte from 32 up; 0 for the
// control codes below 32 and 127, which stand for themselves.
char32_t UnicodeFromCodePage437(std::uint8_t byte);

// Code page 437 text as UTF-8 into `out` (NUL-terminated, cut at a whole
// character to fit `room`), for the desktop's texts; the control codes
// below 32 and 127 come out as "?". Gives the bytes written.
std::size_t CodePage437ToUtf8(const unsigned char* text, std::size_t count, char* out, std::size_t room);

// A code point as iconv's UTF-32LE gives it.
inline char32_t Utf32Code(const unsigned char* bytes) {
  return static_cast<char32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace vekshow
