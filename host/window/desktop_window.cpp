#include "host/window/desktop_window.h"

namespace vekshow {

void DesktopWindow::FrameChanged() {
  if (HasWindow() && presented_.Due()) ServeWindow();
}

void DesktopWindow::NameWindow(const BoundedText& name) {
  title_.Name(name);
  if (HasWindow()) ShowTitle();
}

bool DesktopWindow::TakeKeystroke(Keystroke& key) {
  if (!keys_.HasWindowKeys() && HasWindow()) HandleWindowEvents();
  return keys_.Take(key);
}

void DesktopWindow::WaitForInput(const BreakKey& breakKey) {
  keys_.WaitForInput(breakKey, HasWindow() ? this : nullptr);
}

}  // namespace vekshow
