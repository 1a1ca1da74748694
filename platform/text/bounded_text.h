// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// A bounded text: at most 255 eight-bit characters in code page 437, the
// viewer's one kind of string. Names, lines and row texts are all of this
// kind; anything longer is cut to 255 characters. Positions count from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vekshow {

inline constexpr int kMaxTextLength = 255;

// Longest name a user gives: a command tail holds 126 characters, and the
// prompt stores as many.
inline constexpr int kMaxTypedLine = 126;

struct BoundedText {
  std::uint8_t length = 0;
  unsigned char chars[kMaxTextLength] = {};

  // Character at position pos, 1 to length.
  unsigned char At(int pos) const { return chars[pos - 1]; }
};

inline void ClearText(BoundedText& text) { text.length = 0; }

// Appends as many of the bytes as fit; the rest is cut off.
inline void AppendBytes(BoundedText& text, const void* bytes, std::size_t count) {
  std::size_t room = static_cast<std::size_t>(kMaxTextLength) - text.length;
  if (count > room) count = room;
  std::memcpy(text.chars + text.length, bytes, count);
  text.length = static_cast<std::uint8_t>(text.length + count);
}

inline void AppendChar(BoundedText& text, unsigned char c) {
  if (text.length < kMaxTextLength) text.chars[text.length++] = c;
}

inline void AppendText(BoundedText& text, const BoundedText& tail) { AppendBytes(text, tail.chars, tail.length); }

inline void AppendLiteral(BoundedText& text, const char* literal) { AppendBytes(text, literal, std::strlen(literal)); }

inline void AssignBytes(BoundedText& text, const void* bytes, std::size_t count) {
  text.length = 0;
  AppendBytes(text, bytes, count);
}

inline void AssignLiteral(BoundedText& text, const char* literal) { AssignBytes(text, literal, std::strlen(literal)); }

inline BoundedText MakeText(const char* literal) {
  BoundedText text;
  AssignLiteral(text, literal);
  return text;
}

inline bool TextEquals(const BoundedText& text, const char* literal) {
  std::size_t n = std::strlen(literal);
  return n == text.length && std::memcmp(text.chars, literal, n) == 0;
}

inline bool TextEquals(const BoundedText& a, const BoundedText& b) {
  return a.length == b.length && std::memcmp(a.chars, b.chars, a.length) == 0;
}

// Only a to z change; umlauts and everything from code 128 on stay as they
// are. `source` and `destination` may be the same text.
inline void UpcaseText(const BoundedText& source, BoundedText& destination) {
  destination.length = source.length;
  for (int i = 0; i < source.length; ++i) {
    unsigned char c = source.chars[i];
    destination.chars[i] = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
  }
}

// Decimal digits of a signed number, minus sign when negative, no padding.
inline void AppendDecimal(BoundedText& text, long long value) {
  char digits[24];
  int n = 0;
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) AppendChar(text, '-');
  while (n > 0) AppendChar(text, static_cast<unsigned char>(digits[--n]));
}

}  // namespace vekshow
