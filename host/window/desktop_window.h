// A window on the desktop as the viewer sees it, whichever display it is
// on: the screen's presenter and the keyboard's key source. The keys
// pressed in it wait in one queue with the terminal's, and the key wait
// sleeps on its connection to the display. A window system gives that
// connection, the window itself and its drawing.
#pragma once

#include <cstdint>

#include "host/window/host_window.h"
#include "host/window/terminal_keys.h"
#include "host/window/xkb_keyboard.h"
#include "platform/console/break_key.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/presenter.h"

namespace vekshow {

class DesktopWindow : public Presenter, public KeySource, private WindowConnection {
 public:
  ~DesktopWindow() override = default;
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // VGA once the window system's display answers (asked at the first
  // call), none otherwise.
  std::int16_t DetectAdapter() final;
  // A frame the screen can hold, on a display that answers.
  bool OpenWindow(const Framebuffer& frame) final;
  void FrameChanged() final;
  void CloseWindow() final;
  void NameWindow(const BoundedText& name) final;

  bool TakeKeystroke(Keystroke& key) final;
  void WaitForInput(const BreakKey& breakKey) final;

  // The display this window stands on, for the message box.
  ChosenDisplay DisplayKind() const { return display_; }
  // Whether the window stands (between OpenWindow and CloseWindow).
  virtual bool HasWindow() const = 0;
  // Waits until the display has read every request sent, for at most the
  // display's time: before the process ends.
  virtual void SettleDisplay() = 0;

 protected:
  // `terminal` may be null when there is no terminal to watch.
  DesktopWindow(ChosenDisplay display, BreakKey& breakKey, TerminalKeys* terminal)
      : break_(breakKey), keys_(terminal), display_(display) {}

  // Connects to the display, once: whether it answers and offers what the
  // window needs.
  virtual bool ConnectToDisplay() = 0;
  // Makes the window, unless it stands, to show `frame`; false when it
  // cannot be made.
  virtual bool ShowWindow(const Framebuffer& frame) = 0;
  // The window goes away (it stands).
  virtual void DestroyWindow() = 0;
  // Takes in what the display has sent (the keys go into the queue),
  // without waiting for more.
  virtual void HandleWindowEvents() = 0;
  // The title has changed while the window stands.
  virtual void ShowTitle() = 0;

  BreakKey& break_;
  WindowKeys keys_;
  XkbKeyboard keyboard_;
  WindowTitle title_;
  PresentTimer presented_;

 private:
  ChosenDisplay display_;
  bool detected_ = false;
  bool connected_ = false;
};

}  // namespace vekshow
