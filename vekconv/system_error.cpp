#include "vekconv/system_error.h"

#include <cstring>

namespace vekconv {

std::string SystemFailure(const char* what, int error) {
  // strerror_r's GNU form may return a static text instead of filling the buffer.
  char buffer[128];
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return std::string(what) + " error " + std::to_string(error) + " (" + text + ")";
}

}  // namespace vekconv
