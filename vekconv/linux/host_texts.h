// The host's side of vekconv's texts: code page 437 as the host's iconv
// knows it, for the core's rules (code_page_text.h), and names of files,
// spelled in the file name character set, as UTF-8 for a report and as
// code page 437 for the viewer.
#pragma once

#include <string>

#include "vekconv/core/code_page_text.h"

namespace vekconv {

// Takes the locale, once; before any thread asks for a text of it.
void TakeHostLocale();

class HostCodePage final : public CodePage437 {
 public:
  char32_t CharacterOf(std::uint8_t byte) const override;
  int ByteOf(char32_t character) const override;
};

const HostCodePage& HostCodePage437();

// A name of a file as UTF-8; a byte that is no character of the file name
// character set becomes U+FFFD.
std::string FileNameToUtf8(const std::string& name);

// The picture's name as the viewer would be given it: the argument in code
// page 437, where a character it lacks stands as "?".
std::string CodePage437NameOf(const std::string& given);

}  // namespace vekconv
