// A code page 437 for the core's tests: the letters the tests spell (ü, ä,
// Ä, ö, Ö, Ü, ß) as code page 437 has them, every other byte from 128 up
// one character of Unicode's private use area, so that the rules are seen
// without a host's table and every byte has a character of its own.
#pragma once

#include <cstdint>

#include "vekconv/core/code_page_text.h"

namespace vekconv::testing {

class CodePageStandIn final : public CodePage437 {
 public:
  char32_t CharacterOf(std::uint8_t byte) const override {
    for (const Letter& letter : kLetters)
      if (letter.byte == byte) return letter.character;
    return byte >= 128 ? 0xE000 + byte : 0;
  }
  int ByteOf(char32_t character) const override {
    for (const Letter& letter : kLetters)
      if (letter.character == character) return letter.byte;
    return character >= 0xE080 && character <= 0xE0FF ? static_cast<int>(character - 0xE000) : -1;
  }

 private:
  struct Letter {
    std::uint8_t byte;
    char32_t character;
  };
  static constexpr Letter kLetters[] = {{0x81, U'ü'}, {0x84, U'ä'}, {0x8E, U'Ä'}, {0x94, U'ö'},
                                        {0x99, U'Ö'}, {0x9A, U'Ü'}, {0xE1, U'ß'}};
};

}  // namespace vekconv::testing
