// How the user spelled the picture name on the host, character by
// character. The viewer holds the name in code page 437, where a character
// the code page lacks stands as "?"; the host's file system looks here to
// find the file under the name as the user gave it: such a "?" is that
// character again, and a part of the name the user wrote out is looked for
// first exactly as written.
//
// Filled where the name comes in (the argument, the line typed at the
// prompt), before the name is resolved. Resolving only upper-cases a to z
// and may append ".VEK", so the positions of the resolved name and of the
// given spelling still agree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/bounded_text.h"

namespace vekshow {

class GivenSpelling {
 public:
  // The most bytes one character takes in any file name character set of
  // the host (four in UTF-8 and GB18030).
  static constexpr std::size_t kMaxCharBytes = 8;

  void Forget() { length_ = 0; }

  // One more character of the name: `character` as the code page 437 name
  // holds it, `bytes` as the user spelled it on the host. `lacked`: code
  // page 437 has no place for it (or the bytes are no character of the
  // set), and the name holds "?" for it. Characters beyond the 255th are
  // not kept; a character of more than kMaxCharBytes bytes is kept as one
  // the spelling cannot tell.
  void Append(unsigned char character, const void* bytes, std::size_t count, bool lacked);
  // The last character taken back, as Backspace does at the prompt.
  void RemoveLast() {
    if (length_ > 0) --length_;
  }

  int Length() const { return length_; }

  // Whether `name` is still the name as given: at every position both hold,
  // the same character, or the given a to z upper-cased; what follows the
  // given characters (an appended extension) may be anything. False when a
  // character of the name is one the spelling cannot tell.
  bool Fits(const BoundedText& name) const;

  // At position `pos` (1 to Length()): whether the name's "?" there stands
  // for a character code page 437 lacks, and the host's bytes of the
  // character the user gave.
  bool LackedAt(int pos) const { return chars_[pos - 1].lacked; }
  const unsigned char* BytesAt(int pos, std::size_t& count) const {
    count = chars_[pos - 1].count;
    return chars_[pos - 1].bytes;
  }

 private:
  struct GivenChar {
    unsigned char character = 0;
    bool lacked = false;
    std::uint8_t count = 0;  // 0: the spelling cannot tell
    unsigned char bytes[kMaxCharBytes] = {};
  };

  int length_ = 0;
  GivenChar chars_[kMaxTextLength];
};

}  // namespace vekshow
