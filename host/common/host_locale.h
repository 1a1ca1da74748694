// The host's character sets. The viewer's own texts are code page 437
// throughout; the terminal shows them in the locale's character set, and
// file names on disk are spelled in the file name character set.
#pragma once

#include <cstddef>

#include "host/common/code_page_437.h"
#include "host/common/given_spelling.h"

namespace vekshow {

// The character set of the user's locale. Adopts LC_CTYPE from the
// environment on first use.
const char* LocaleCharset();

// The character set file names are spelled in: the locale's, or UTF-8 when
// the locale knows no more than ASCII (then UTF-8 is what file names on the
// disk most likely use, and it agrees with ASCII on every ASCII name).
const char* FileNameCharset();

// A command-line argument, spelled in the file name character set, as code
// page 437 into `converted` (NUL-terminated, cut to fit `room`). A character
// code page 437 has no place for, or bytes that are no character of the
// set, become "?" each; the result is then false, as it is when the
// argument had to be cut.
bool ArgumentToCodePage437(const char* argument, char* converted, std::size_t room);

// The same for an argument spelled in `charset`, noting in `spelling` (when
// given) how each character of the result was spelled, so that the file
// the argument names can be found even where code page 437 lacks one of
// its characters.
bool ArgumentToCodePage437(const char* argument, const char* charset, char* converted, std::size_t room,
                           GivenSpelling* spelling);

}  // namespace vekshow
