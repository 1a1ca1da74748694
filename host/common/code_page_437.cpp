/*
 * Maps single characters between code page 437 and Unicode, and runs of bytes to UTF-8. Printable
 * ASCII is answered directly both ways; bytes from 128 up go through one table of 128 code points,
 * which iconv fills the first time a lookup needs it. The way back searches the same table, so
 * both directions agree.
 */
#include "host/common/code_page_437.h"

#include <mutex>

namespace vekshow {

namespace {

// Unicode code points of code page 437 bytes 128 to 255, 0 where iconv has
// none; filled once, on first use, from whichever thread comes first.
char32_t g_upperHalf[128] = {};
std::once_flag g_upperHalfFilled;

void FillUpperHalf() {
  iconv_t toUnicode = iconv_open(kUtf32, kCodePage437);
  // Without a converter the table stays 0 and is not tried again: bytes from 128 up then come out
  // as "?" in UTF-8.
  if (toUnicode == kNoConversion) return;
  for (int i = 0; i < 128; ++i) {
    char byte = static_cast<char>(128 + i);
    unsigned char out[4] = {};
    char* in = &byte;
    std::size_t inLeft = 1;
    char* outPos = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    if (iconv(toUnicode, &in, &inLeft, &outPos, &outLeft) != kIconvFailed && outLeft == 0)
      g_upperHalf[i] = Utf32Code(out);
  }
  iconv_close(toUnicode);
}

const char32_t* UpperHalf() {
  std::call_once(g_upperHalfFilled, FillUpperHalf);
  return g_upperHalf;
}

}  // namespace

int CodePage437FromUnicode(char32_t code) {
  if (code >= 32 && code < 127) return static_cast<int>(code);
  if (code < 128) return -1;
  const char32_t* upper = UpperHalf();
  // Entries of 0 cannot match, since codes below 128 have already returned.
  for (int i = 0; i < 128; ++i)
    if (upper[i] == code) return 128 + i;
  return -1;
}

char32_t UnicodeFromCodePage437(std::uint8_t byte) {
  if (byte >= 32 && byte < 127) return byte;
  if (byte < 128) return 0;
  return UpperHalf()[byte - 128];
}

std::size_t CodePage437ToUtf8(const unsigned char* text, std::size_t count, char* out, std::size_t room) {
  if (room == 0) return 0;
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = UnicodeFromCodePage437(text[i]);
    if (c == 0) c = U'?';
    char bytes[3];
    std::size_t n = 0;
    if (c < 0x80) {
      bytes[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {  // code page 437 lies within the first plane
      // U+2500 gives E2 94 80.
      bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    // The 1 keeps a byte for the NUL: a three-byte character needs a room of 4 at the start.
    if (used + n + 1 > room) break;
    for (std::size_t k = 0; k < n; ++k) out[used++] = bytes[k];
  }
  out[used] = '\0';
  return used;
}

}  // namespace vekshow
