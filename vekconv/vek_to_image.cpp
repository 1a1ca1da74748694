// VEK pictures to images: not written yet.
#include "vekconv/convert.h"

namespace vekconv {

Outcome ConvertVekToImage(const Job&, const Options&, const std::atomic<bool>&) {
  return Outcome{false, "VEK pictures cannot be read yet"};
}

}  // namespace vekconv
