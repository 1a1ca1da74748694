// Code page 437 texts as UTF-8 and back, for what vekconv writes about a
// picture: the viewer's lines in a report, the leading lines of a VEK file
// in its PNG. Each front end knows code page 437 its own way (the Linux
// host through iconv, the page by a table), so the characters of the bytes
// come through CodePage437; the rules of what stands for what are here.
//
// A VEK file's bytes are kept exactly: every byte has a character of its
// own, and one pair of bytes, CR LF, is the line break.
//   - 32 to 126 are ASCII, 128 to 255 code page 437's letters and signs;
//   - the control bytes 1 to 31 and 127 are the signs the screen shows for
//     them (1 is U+263A, 13 is U+266A, 10 is U+25D9, 127 is U+2302), and
//     0 is U+2400;
//   - CR LF is LF, the line break of a text; a CR or an LF on its own is
//     its screen sign.
// Read back, LF is CR LF again and every sign its byte, so the bytes come
// back as they were. A text written elsewhere may hold characters that
// code page 437 lacks: each becomes "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/utf8_text.h"

namespace vekconv {

class CodePage437 {
 public:
  virtual ~CodePage437() = default;
  // The character of a byte from 128 up; 0 where the host knows none.
  virtual char32_t CharacterOf(std::uint8_t byte) const = 0;
  // The byte from 128 up of a character; -1 where code page 437 has none.
  virtual int ByteOf(char32_t character) const = 0;
};

// The character a byte stands for on the screen, as above (CR LF aside).
char32_t ScreenCharacterOf(std::uint8_t byte, const CodePage437& codePage);

// A code page 437 text as UTF-8, every byte its screen character: the
// viewer's lines as a terminal in code page 437 shows them.
std::string Utf8OfScreenText(std::string_view bytes, const CodePage437& codePage);

// The bytes of a VEK file as UTF-8 text, CR LF as LF; and back.
std::string Utf8OfFileText(std::string_view bytes, const CodePage437& codePage);
std::string FileTextOfUtf8(std::string_view text, const CodePage437& codePage);

// One character of UTF-8 at a time, as every front end reads and writes it.
using vekshow::AppendUtf8;
using vekshow::NextUtf8;

// `text` with every byte that is no part of well-formed UTF-8 as U+FFFD:
// names of files are bytes, and a report is UTF-8.
std::string WellFormedUtf8(std::string_view text);

}  // namespace vekconv
