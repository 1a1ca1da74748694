/*
 * Places a frame in a window by integer arithmetic; an empty frame keeps zero size.
 */
#include "host/window/window_layout.h"

#include <algorithm>

namespace vekshow {

WindowLayout ComputeLayout(int windowWidth, int windowHeight, int frameWidth, int frameHeight) {
  WindowLayout layout;
  if (frameWidth <= 0 || frameHeight <= 0) return layout;
  // A 320x200 frame in 1920x1080: min(6, 5) gives 5, so 1600x1000 at 160, 40.
  layout.scale = std::max(1, std::min(windowWidth / frameWidth, windowHeight / frameHeight));
  layout.width = frameWidth * layout.scale;
  layout.height = frameHeight * layout.scale;
  layout.left = (windowWidth - layout.width) / 2;
  layout.top = (windowHeight - layout.height) / 2;
  return layout;
}

}  // namespace vekshow
