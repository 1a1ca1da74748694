#include "render/caption.h"

namespace vekshow {

// Eight pixels a character: the caption's middle lies one pixel left of
// the screen's middle, its cell three pixel rows above the bottom.
void DrawCaption(GraphicsDisplay& graph, const BoundedText& name) {
  int halfWidth = 4 * static_cast<int>(name.length);
  auto x = static_cast<std::int16_t>(graph.GetMaxX() / 2 - halfWidth);
  auto y = static_cast<std::int16_t>(graph.GetMaxY() - 10);
  graph.OutTextXY(x, y, name);
}

// Any key ends the wait, and every key waiting is taken with it, so none is
// left for the shell. The wait blocks rather than polling.
void AwaitKey(Keyboard& keyboard) {
  keyboard.WaitUntilKeyPending();
  while (keyboard.KeyPending()) keyboard.ReadKeyByte();
}

}  // namespace vekshow
