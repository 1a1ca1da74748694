// A given spelling written out, for the tests' messages and comparisons.
#pragma once

#include <string>

#include "host/common/given_spelling.h"

namespace vekshow::testing {

// The bytes of every character as the user gave it, one after the other.
inline std::string WrittenOut(const GivenSpelling& spelling) {
  std::string bytes;
  for (int pos = 1; pos <= spelling.Length(); ++pos) {
    std::size_t count = 0;
    const unsigned char* at = spelling.BytesAt(pos, count);
    bytes.append(reinterpret_cast<const char*>(at), count);
  }
  return bytes;
}

// "x" at each position whose character code page 437 lacks, "." elsewhere.
inline std::string LackedPositions(const GivenSpelling& spelling) {
  std::string marks;
  for (int pos = 1; pos <= spelling.Length(); ++pos) marks += spelling.LackedAt(pos) ? 'x' : '.';
  return marks;
}

}  // namespace vekshow::testing
