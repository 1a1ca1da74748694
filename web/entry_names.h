// A name as the page's script hands it to the module's entries: the code
// points of a JavaScript string, with their count.
#pragma once

#include <cstddef>
#include <string>

namespace vekshow {

inline std::u32string NameOf(const char32_t* name, int length) {
  return std::u32string(name, static_cast<std::size_t>(length));
}

}  // namespace vekshow
