#include "host/window_choice.h"

namespace vekshow {

std::int16_t WindowChoice::DetectAdapter() {
  if (!detected_) {
    detected_ = true;
    if (wayland_.DetectAdapter() == kAdapterVga) {
      presenter_ = &wayland_;
      keys_ = &wayland_;
      chosen_ = ChosenDisplay::kWayland;
    } else if (x11_.DetectAdapter() == kAdapterVga) {
      chosen_ = ChosenDisplay::kX11;
    }
  }
  return chosen_ != ChosenDisplay::kNone ? kAdapterVga : kAdapterNone;
}

void WindowChoice::SettleDisplay() {
  if (chosen_ == ChosenDisplay::kWayland) wayland_.SettleDisplay();
  if (chosen_ == ChosenDisplay::kX11) x11_.SettleDisplay();
}

}  // namespace vekshow
