// What the module's entries share: where an output's rows go on the page
// (the receiver of the call, Module.page.imageBegins and imageRows), and
// work guarded so that an exception out of it (the module's memory spent,
// most likely) becomes the failure's words, not an exception nobody
// catches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "web/page_outputs.h"

namespace vekshow {

// The words of the last call that failed (vekshow_failure).
std::string& ModuleFailure();

class BrowserImageSink final : public PackedRowSink {
 public:
  bool Begin(const PackedShape& shape) override;
  bool Rows(const std::uint8_t* bytes, std::size_t length, std::uint32_t count) override;
};

// Runs `work`: 1 when it succeeds, 0 when it fails or throws.
template <typename Work>
int Guarded(Work work) {
  try {
    return work() ? 1 : 0;
  } catch (const std::bad_alloc&) {
    ModuleFailure() = "too big for the page: its module ran out of memory";
  } catch (const std::exception& e) {
    ModuleFailure() = std::string("the page's module failed: ") + e.what();
  }
  return 0;
}

}  // namespace vekshow
