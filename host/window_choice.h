// Which window the viewer shows its screen in: a Wayland window when
// WAYLAND_DISPLAY names a compositor that answers, an X window otherwise,
// chosen once, when the adapter is detected. Neither: no adapter.
#pragma once

#include <cstdint>

#include "host/wayland/wayland_window.h"
#include "host/x11/x11_window.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/presenter.h"

namespace vekshow {

class WindowChoice final : public Presenter, public KeySource {
 public:
  WindowChoice(WaylandWindow& wayland, X11Window& x11) : wayland_(wayland), x11_(x11) {}

  std::int16_t DetectAdapter() override;
  bool OpenWindow(const Framebuffer& frame) override { return presenter_->OpenWindow(frame); }
  void FrameChanged() override { presenter_->FrameChanged(); }
  void CloseWindow() override { presenter_->CloseWindow(); }
  void NameWindow(const BoundedText& name) override { presenter_->NameWindow(name); }

  bool TakeKeystroke(Keystroke& key) override { return keys_->TakeKeystroke(key); }
  void WaitForInput(const BreakKey& breakKey) override { keys_->WaitForInput(breakKey); }
  void ShowFinishedScreen() override { keys_->ShowFinishedScreen(); }

  // The display of the window, once detected.
  ChosenDisplay Chosen() const { return chosen_; }
  // Waits until that display has read every request (before the end).
  void SettleDisplay();

 private:
  WaylandWindow& wayland_;
  X11Window& x11_;
  // Until the adapter is detected, the X window stands in: without a
  // display it only passes on the terminal's keys.
  Presenter* presenter_ = &x11_;
  KeySource* keys_ = &x11_;
  ChosenDisplay chosen_ = ChosenDisplay::kNone;
  bool detected_ = false;
};

}  // namespace vekshow
