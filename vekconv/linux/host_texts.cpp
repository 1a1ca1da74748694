/*
 * Converts file names and single characters between the host's character set, Unicode and code
 * page 437. Both name functions take the locale first, through a call that does its work once
 * however many threads arrive, because the conversions depend on it.
 */
#include "vekconv/linux/host_texts.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/common/code_page_437.h"
#include "host/common/host_locale.h"
#include "platform/text/bounded_text.h"

namespace vekconv {

namespace {

bool IsUtf8(const char* charset) { return std::strcmp(charset, "UTF-8") == 0; }

}  // namespace

void TakeHostLocale() {
  static std::once_flag localeTaken;
  std::call_once(localeTaken, [] { vekshow::LocaleCharset(); });
}

char32_t HostCodePage::CharacterOf(std::uint8_t byte) const { return vekshow::UnicodeFromCodePage437(byte); }

int HostCodePage::ByteOf(char32_t character) const {
  const int byte = vekshow::CodePage437FromUnicode(character);
  // Only the upper half counts as a match: a result of 65 becomes -1, one of 130 stays.
  return byte >= 128 ? byte : -1;
}

const HostCodePage& HostCodePage437() {
  static const HostCodePage codePage;
  return codePage;
}

std::string FileNameToUtf8(const std::string& name) {
  TakeHostLocale();
  const char* charset = vekshow::FileNameCharset();
  if (IsUtf8(charset)) return WellFormedUtf8(name);
  iconv_t toUtf8 = iconv_open("UTF-8", charset);
  // Without a converter for this character set, the name is treated as UTF-8.
  if (toUtf8 == vekshow::kNoConversion) return WellFormedUtf8(name);
  std::string out;
  char* in = const_cast<char*>(name.data());
  std::size_t inLeft = name.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPos = buffer;
    std::size_t outLeft = sizeof buffer;
    const bool failed = iconv(toUtf8, &in, &inLeft, &outPos, &outLeft) == vekshow::kIconvFailed;
    out.append(buffer, static_cast<std::size_t>(outPos - buffer));
    // E2BIG only says that the 256-byte buffer is full, so the loop continues with the remaining
    // input. Other failures skip one byte and reset the converter's state, which guarantees
    // progress.
    if (failed && errno != E2BIG) {
      // A byte the character set does not know.
      AppendUtf8(out, 0xFFFD);
      ++in;
      --inLeft;
      iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(toUtf8);
  return out;
}

std::string CodePage437NameOf(const std::string& given) {
  TakeHostLocale();
  std::vector<char> converted(4 * vekshow::kMaxTextLength + 1);
  vekshow::ArgumentToCodePage437(given.c_str(), converted.data(), converted.size());
  return converted.data();
}

}  // namespace vekconv
