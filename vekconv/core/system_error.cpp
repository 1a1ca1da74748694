#include "vekconv/core/system_error.h"

#include <cstring>
#include <mutex>

namespace vekconv {

std::string SystemFailure(const char* what, int error) {
  // strerror may share one buffer between threads: the text is copied
  // while no other worker asks for one.
  static std::mutex mutex;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex);
    text = std::strerror(error);
  }
  return std::string(what) + " error " + std::to_string(error) + " (" + text + ")";
}

}  // namespace vekconv
