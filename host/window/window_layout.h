// Where the screen stands in a window: the same on X11 and on Wayland, in
// the output's own (device) pixels.
#pragma once

namespace vekshow {

// Scaled by the largest whole factor that fits (at least 1), centred; left
// and top may be negative when even one screen pixel per window pixel does
// not fit.
struct WindowLayout {
  int scale = 1;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
WindowLayout ComputeLayout(int windowWidth, int windowHeight, int frameWidth, int frameHeight);

}  // namespace vekshow
