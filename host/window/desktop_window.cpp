/*
 * Carries out the presenter and key source calls shared by the desktop windows, leaving display
 * work to the virtual functions a window system supplies. DetectAdapter has to come first, since
 * OpenWindow refuses until a connection is recorded.
 */
#include "host/window/desktop_window.h"

#include "platform/screen/screen.h"

namespace vekshow {

std::int16_t DesktopWindow::DetectAdapter() {
  if (!detected_) {
    detected_ = true;
    connected_ = ConnectToDisplay();
  }
  return connected_ ? kAdapterVga : kAdapterNone;
}

bool DesktopWindow::OpenWindow(const Framebuffer& frame) {
  if (!connected_ || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || frame.width > kScreenWidth ||
      frame.height > kMaxScreenHeight)
    return false;
  if (!ShowWindow(frame)) return false;
  keys_.WindowOpened();
  presented_.Presented();
  return true;
}

void DesktopWindow::CloseWindow() {
  if (!HasWindow()) return;
  DestroyWindow();
  keyboard_.HoldKeys(nullptr, 0);
}

void DesktopWindow::FrameChanged() {
  if (HasWindow() && presented_.Due()) ServeWindow();
}

void DesktopWindow::NameWindow(const BoundedText& name) {
  title_.Name(name);
  if (HasWindow()) ShowTitle();
}

bool DesktopWindow::TakeKeystroke(Keystroke& key) {
  // While window keys are still queued the display is not read; its events are taken in here only
  // once the queue has run dry.
  if (!keys_.HasWindowKeys() && HasWindow()) HandleWindowEvents();
  return keys_.Take(key);
}

void DesktopWindow::WaitForInput(const BreakKey& breakKey) {
  keys_.WaitForInput(breakKey, HasWindow() ? this : nullptr);
}

}  // namespace vekshow
