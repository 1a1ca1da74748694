// The run state of one viewer run: the platform it draws and reads through,
// and the few values that cross from one step of the run to the next.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/text/bounded_text.h"
#include "render/row_painter.h"

namespace vekshow {

struct Viewer {
  explicit Viewer(Platform& p) : platform(p) {}

  Platform& platform;

  BoundedText pictureName;
  std::int16_t adapter = 0;
  std::int16_t mode = 0;
  PixelCursor cursor;
};

}  // namespace vekshow
