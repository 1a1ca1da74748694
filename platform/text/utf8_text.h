// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// UTF-8, the text of the hosts' names and of what is written about a
// picture, one character at a time: the front ends turn code page 437 into
// it and back, each with its own table of the characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vekshow {

// UTF-8 of one character, appended.
void AppendUtf8(std::string& out, char32_t character);

// The character that starts at text[at], moving `at` behind it. A byte
// that starts no well-formed UTF-8 character is U+FFFD, one byte long.
char32_t NextUtf8(std::string_view text, std::size_t& at);

}  // namespace vekshow
