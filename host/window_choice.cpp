/*
 * Probes the windows for a VGA adapter and remembers the outcome.
 */
#include "host/window_choice.h"

namespace vekshow {

std::int16_t WindowChoice::DetectAdapter() {
  // A failed search is final too: later calls return kAdapterNone unprobed.
  if (!detected_) {
    detected_ = true;
    for (DesktopWindow* window : windows_) {
      if (window->DetectAdapter() != kAdapterVga) continue;
      chosen_ = window;
      break;
    }
  }
  return chosen_ != nullptr ? kAdapterVga : kAdapterNone;
}

}  // namespace vekshow
