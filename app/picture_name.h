// Picture names as the user gives them, made into the name the run uses:
// upper-cased (a to z), with ".VEK" when the last component shows no dot.
// Both the backslash and the slash separate components.
#pragma once

#include <cstdint>

#include "platform/bounded_text.h"

namespace vekshow {

std::uint8_t LastIndexOf(unsigned char c, const BoundedText& text);
void ResolvePictureName(BoundedText& name);

}  // namespace vekshow
