// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// Picture names as the user gives them, made into the name a run uses:
// upper-cased (a to z), with ".VEK" when the last component shows no dot.
// Both the backslash and the slash separate components. Pure text work:
// nothing here looks at the file system.
#pragma once

#include <cstdint>

#include "platform/text/bounded_text.h"

namespace vekshow {

std::uint8_t LastIndexOf(unsigned char c, const BoundedText& text);
void ResolvePictureName(BoundedText& name);

// A picture name given as an argument, cut to the 126 characters a
// command tail holds.
void TakeNameArgument(const char* argument, BoundedText& name);

// A picture name given as an argument, as the viewer takes it and the
// rest of its run holds it: cut as above, then resolved.
void TakePictureName(const char* argument, BoundedText& name);

// The first command-line argument as the picture name. False, with the
// name empty, when there is none.
bool TakeFirstArgument(int argc, const char* const* argv, BoundedText& name);

}  // namespace vekshow
