// The finished screen: the picture's name centred near the bottom, held
// until a key is pressed.
#pragma once

#include "platform/bounded_text.h"
#include "platform/graphics_display.h"
#include "platform/keyboard.h"

namespace vekshow {

void DrawCaption(GraphicsDisplay& graph, const BoundedText& name);
void AwaitKey(Keyboard& keyboard);

}  // namespace vekshow
