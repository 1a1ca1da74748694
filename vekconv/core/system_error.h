// The one-line texts vekconv gives for failed system calls, such as
// "read error 5 (Input/output error)".
#pragma once

#include <string>

namespace vekconv {

// "WHAT error N (the system's text)", for errno value `error`.
std::string SystemFailure(const char* what, int error);

}  // namespace vekconv
