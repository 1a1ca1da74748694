// The finished screen: the picture's name centred near the bottom, held
// until a key is pressed.
#pragma once

#include "platform/keyboard/keyboard.h"
#include "platform/screen/graphics_display.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

void DrawCaption(GraphicsDisplay& graph, const BoundedText& name);
void AwaitKey(Keyboard& keyboard);

}  // namespace vekshow
