// The finished screen: the picture's name centred near the bottom, held
// until a key is pressed.
#pragma once

#include "app/viewer.h"

namespace vekshow {

void DrawCaption(Viewer& viewer, const BoundedText& name);
void AwaitKey(Viewer& viewer);

}  // namespace vekshow
