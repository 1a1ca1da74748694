// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Code page 437, the character set of every text of ours, by a table of
// our own, for the front ends without the host's iconv: the page (the
// browser has none) and libvek. On the page it maps the console's texts
// and the names of the files handed in to and from Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vekshow {

// The Unicode character of a code page 437 byte. The control codes below
// 32 and 127 stand for themselves.
char32_t UnicodeOfCodePage437(std::uint8_t byte);

// The code page 437 byte of a Unicode character; -1 when code page 437 has
// no place for it. Control characters stand for themselves.
int CodePage437OfUnicode(char32_t code);

// Code page 437 text as Unicode characters, for the page's texts (which
// the page takes as code points, so no other encoding stands between).
std::u32string CodePage437ToUnicode(const unsigned char* text, std::size_t count);

}  // namespace vekshow
