// Where the screen's framebuffer is shown: a window on the desktop, or
// nowhere at all in tests. The screen keeps every rule of the kernel; the
// presenter only shows the colour indices it is given.
#pragma once

#include <cstdint>

#include "platform/text/bounded_text.h"

namespace vekshow {

// The screen's pixels as 8-bit colour indices into the EGA palette, row by
// row. `changes` grows whenever a pixel changes, so a presenter can tell
// whether it has something new to upload.
struct Framebuffer {
  int width = 0;
  int height = 0;
  const std::uint8_t* pixels = nullptr;
  std::uint64_t changes = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;

  // The adapter code the host offers: 9 (VGA) when a window can be shown,
  // -2 when there is no display. Test presenters may offer the EGA codes.
  virtual std::int16_t DetectAdapter() = 0;

  // Makes the graphics window for this framebuffer, which stays valid until
  // CloseWindow. False when no window can be made.
  virtual bool OpenWindow(const Framebuffer& frame) = 0;

  // The framebuffer changed while drawing; show it if enough time has passed
  // since it was last shown. Called often, so it must be cheap.
  virtual void FrameChanged() = 0;

  // Back to text: the window goes away.
  virtual void CloseWindow() = 0;

  // The picture's name (code page 437), for the window's title.
  virtual void NameWindow(const BoundedText& name) { (void)name; }
};

}  // namespace vekshow
