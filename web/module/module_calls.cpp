/*
 * Carries an output's shape and packed rows from the module's memory to the page's script, and
 * keeps the one failure text that the module's entries share.
 */
#include "module_calls.h"

#include <emscripten.h>

// clang-format off
EM_JS(int, vekshow_page_image_begins, (int width, double height, int depth, int colourCount,
                                       const std::uint32_t* colours), {
  return Module.page.imageBegins(width, height, depth, HEAPU32.slice(colours >> 2, (colours >> 2) + colourCount))
      ? 1 : 0;
});
// The script gets a view into the module's memory, not a copy; the sender refills that buffer, so
// the bytes must be used or copied before this returns.
EM_JS(int, vekshow_page_image_rows, (const std::uint8_t* bytes, int length, int count), {
  return Module.page.imageRows(HEAPU8.subarray(bytes, bytes + length), count) ? 1 : 0;
});
// clang-format on

namespace vekshow {

std::string& ModuleFailure() {
  static std::string failure;
  return failure;
}

bool BrowserImageSink::Begin(const PackedShape& shape) {
  return vekshow_page_image_begins(static_cast<int>(shape.width), static_cast<double>(shape.height), shape.depth,
                                   shape.colourCount, shape.colours) != 0;
}

bool BrowserImageSink::Rows(const std::uint8_t* bytes, std::size_t length, std::uint32_t count) {
  return vekshow_page_image_rows(bytes, static_cast<int>(length), static_cast<int>(count)) != 0;
}

}  // namespace vekshow
