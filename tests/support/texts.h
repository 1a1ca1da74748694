// Bounded texts and the strings tests write them as, one to the other.
#pragma once

#include <string>

#include "platform/text/bounded_text.h"

namespace vekshow::testing {

inline std::string AsString(const BoundedText& text) {
  return std::string(reinterpret_cast<const char*>(text.chars), text.length);
}

// Cut at the bounded text's length, as every text the viewer holds.
inline BoundedText TextOf(const std::string& bytes) {
  BoundedText text;
  AssignBytes(text, bytes.data(), bytes.size());
  return text;
}

}  // namespace vekshow::testing
