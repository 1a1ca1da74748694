/*
 * Converts text between the host's character set and code page 437, going through Unicode with
 * iconv. The set's name comes from the locale and is kept, and a table of the upper 128 code
 * points is filled at the first lookup that needs it. An argument is turned into single code
 * points, each of which is then looked up in that table. Both stores are plain statics filled
 * without a lock.
 */
#include "platform/host/host_locale.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>

namespace vekshow {

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
constexpr std::size_t kIconvFailed = static_cast<std::size_t>(-1);

char g_localeCharset[64] = {};

// Unicode code points of code page 437 bytes 128 to 255, 0 until filled.
char32_t g_upperHalf[128] = {};
// Set before the table is tried, so a failed iconv_open is not repeated. Entries left at 0 match
// nothing, because codes below 128 never reach the table.
bool g_upperHalfFilled = false;

bool IsAsciiCharset(const char* charset) {
  return std::strcmp(charset, "ANSI_X3.4-1968") == 0 || std::strcmp(charset, "ASCII") == 0 ||
         std::strcmp(charset, "US-ASCII") == 0;
}

char32_t LittleEndianCode(const unsigned char* bytes) {
  // The top byte is widened to unsigned first, since shifting it by 24 could overflow an int.
  return static_cast<char32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

void FillUpperHalf() {
  g_upperHalfFilled = true;
  iconv_t toUnicode = iconv_open("UTF-32LE", kCodePage437);
  if (toUnicode == kNoConversion) return;
  for (int i = 0; i < 128; ++i) {
    // Byte 130, for example, comes out as E9 00 00 00, so entry 2 holds 0xE9.
    char byte = static_cast<char>(128 + i);
    unsigned char out[4] = {};
    char* in = &byte;
    std::size_t inLeft = 1;
    char* outPos = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    if (iconv(toUnicode, &in, &inLeft, &outPos, &outLeft) != kIconvFailed && outLeft == 0)
      g_upperHalf[i] = LittleEndianCode(out);
  }
  iconv_close(toUnicode);
}

}  // namespace

const char* LocaleCharset() {
  if (g_localeCharset[0] == '\0') {
    std::setlocale(LC_CTYPE, "");
    // nl_langinfo reports on the locale in force, so setlocale has to come first.
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || codeset[0] == '\0') codeset = "ANSI_X3.4-1968";
    // At most 63 bytes are copied into the zeroed array, so the last one stays as terminator.
    std::strncpy(g_localeCharset, codeset, sizeof g_localeCharset - 1);
  }
  return g_localeCharset;
}

const char* FileNameCharset() {
  const char* charset = LocaleCharset();
  // ASCII is a subset of UTF-8, so this changes no plain name and lets bytes from 128 up be
  // converted too.
  return IsAsciiCharset(charset) ? "UTF-8" : charset;
}

int CodePage437FromUnicode(char32_t code) {
  if (code >= 32 && code < 127) return static_cast<int>(code);
  if (code < 128) return -1;
  if (!g_upperHalfFilled) FillUpperHalf();
  for (int i = 0; i < 128; ++i)
    if (g_upperHalf[i] == code) return 128 + i;
  return -1;
}

bool ArgumentToCodePage437(const char* argument, char* converted, std::size_t room) {
  if (room == 0) return false;
  std::size_t used = 0;
  bool whole = true;
  iconv_t toUnicode = iconv_open("UTF-32LE", FileNameCharset());
  char* in = const_cast<char*>(argument);
  std::size_t inLeft = std::strlen(argument);
  while (inLeft > 0 && used + 1 < room) {
    unsigned char byte = static_cast<unsigned char>(*in);
    int result = -1;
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
      // The result is not needed: with room for four bytes iconv stops after one code point, and
      // outLeft and inLeft tell what happened.
      iconv(toUnicode, &in, &inLeft, &outPos, &outLeft);
      if (outLeft == 0) {
        result = CodePage437FromUnicode(LittleEndianCode(out));
      } else if (inLeft == before) {
        ++in;  // not a character of the set
        --inLeft;
      }
      iconv(toUnicode, nullptr, nullptr, nullptr, nullptr);
    }
    if (result < 0) {
      whole = false;
      result = '?';
    }
    converted[used++] = static_cast<char>(result);
  }
  converted[used] = '\0';
  if (toUnicode != kNoConversion) iconv_close(toUnicode);
  // True only if nothing was replaced or cut: "abcde" with room 4 leaves "abc" and false.
  return whole && inLeft == 0;
}

}  // namespace vekshow
