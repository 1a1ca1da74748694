/*
 * Finds the locale's character set and converts arguments from such a set to code page 437. The
 * set's name is looked up once and kept; FileNameCharset builds on it and supplies the default for
 * the short form of ArgumentToCodePage437. The long form walks the argument character by character
 * and can note each one's original bytes in a GivenSpelling.
 */
#include "host/common/host_locale.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>

namespace vekshow {

namespace {

char g_localeCharset[64] = {};

bool IsAsciiCharset(const char* charset) {
  return std::strcmp(charset, "ANSI_X3.4-1968") == 0 || std::strcmp(charset, "ASCII") == 0 ||
         std::strcmp(charset, "US-ASCII") == 0;
}

}  // namespace

const char* LocaleCharset() {
  // An empty name marks the set as not yet looked up; a later change of locale is not noticed.
  if (g_localeCharset[0] == '\0') {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || codeset[0] == '\0') codeset = "ANSI_X3.4-1968";
    std::strncpy(g_localeCharset, codeset, sizeof g_localeCharset - 1);
  }
  return g_localeCharset;
}

const char* FileNameCharset() {
  const char* charset = LocaleCharset();
  return IsAsciiCharset(charset) ? "UTF-8" : charset;
}

bool ArgumentToCodePage437(const char* argument, char* converted, std::size_t room) {
  return ArgumentToCodePage437(argument, FileNameCharset(), converted, room, nullptr);
}

bool ArgumentToCodePage437(const char* argument, const char* charset, char* converted, std::size_t room,
                           GivenSpelling* spelling) {
  if (spelling != nullptr) spelling->Forget();
  if (room == 0) return false;
  std::size_t used = 0;
  bool whole = true;
  iconv_t toUnicode = iconv_open(kUtf32, charset);
  char* in = const_cast<char*>(argument);
  std::size_t inLeft = std::strlen(argument);
  while (inLeft > 0 && used + 1 < room) {
    const char* spelled = in;
    unsigned char byte = static_cast<unsigned char>(*in);
    int result = -1;
    // ASCII bytes bypass iconv, so they convert even when no converter could be opened.
    if (byte < 128) {
      result = byte;
      ++in;
      --inLeft;
    } else if (toUnicode == kNoConversion) {
      ++in;
      --inLeft;
    } else {
      // One character at a time: the output has room for one code point.
      unsigned char out[4] = {};
      char* outPos = reinterpret_cast<char*>(out);
      std::size_t outLeft = sizeof out;
      std::size_t before = inLeft;
      iconv(toUnicode, &in, &inLeft, &outPos, &outLeft);
      // A full output tells that a code point was written. iconv's own result does not serve: it
      // also reports failure when further input no longer fits the output.
      if (outLeft == 0) {
        result = CodePage437FromUnicode(Utf32Code(out));
      } else if (inLeft == before) {
        // One byte is skipped, or the loop would stand still on it.
        ++in;  // not a character of the set
        --inLeft;
      }
      // Back to the initial shift state, so a failed character does not affect the next.
      iconv(toUnicode, nullptr, nullptr, nullptr, nullptr);
    }
    bool lacked = result < 0;
    if (lacked) {
      whole = false;
      result = '?';
    }
    converted[used++] = static_cast<char>(result);
    // In UTF-8, "ä" is noted as byte 132 with its two bytes, the euro sign as a lacked "?" with
    // its three.
    if (spelling != nullptr)
      spelling->Append(static_cast<unsigned char>(result), spelled, static_cast<std::size_t>(in - spelled), lacked);
  }
  converted[used] = '\0';
  if (toUnicode != kNoConversion) iconv_close(toUnicode);
  return whole && inLeft == 0;
}

}  // namespace vekshow
