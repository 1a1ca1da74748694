// Which window the viewer shows its screen in: the first of the windows
// linked, in their order, whose display answers, chosen once, when the
// adapter is detected (a Wayland window when WAYLAND_DISPLAY names a
// compositor that answers, an X window otherwise). None: no adapter.
#pragma once

#include <cstdint>
#include <span>

#include "host/window/desktop_window.h"
#include "host/window/host_window.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/presenter.h"

namespace vekshow {

class WindowChoice final : public Presenter, public KeySource {
 public:
  // The windows in the order they are tried; they outlive the choice.
  explicit WindowChoice(std::span<DesktopWindow* const> windows) : windows_(windows) {}

  std::int16_t DetectAdapter() override;
  bool OpenWindow(const Framebuffer& frame) override { return Current().OpenWindow(frame); }
  void FrameChanged() override { Current().FrameChanged(); }
  void CloseWindow() override { Current().CloseWindow(); }
  void NameWindow(const BoundedText& name) override { Current().NameWindow(name); }

  bool TakeKeystroke(Keystroke& key) override { return Current().TakeKeystroke(key); }
  void WaitForInput(const BreakKey& breakKey) override { Current().WaitForInput(breakKey); }
  void ShowFinishedScreen() override { Current().ShowFinishedScreen(); }

  // The display of the window, once detected.
  ChosenDisplay Chosen() const { return chosen_ != nullptr ? chosen_->DisplayKind() : ChosenDisplay::kNone; }
  // Waits until that display has read every request (before the end).
  void SettleDisplay() {
    if (chosen_ != nullptr) chosen_->SettleDisplay();
  }

 private:
  // Until a window is chosen, the last one stands in: without a display it
  // only passes on the terminal's keys.
  DesktopWindow& Current() const { return chosen_ != nullptr ? *chosen_ : *windows_.back(); }

  std::span<DesktopWindow* const> windows_;
  DesktopWindow* chosen_ = nullptr;
  bool detected_ = false;
};

}  // namespace vekshow
