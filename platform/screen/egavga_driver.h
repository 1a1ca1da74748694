// The EGA/VGA driver image that is linked into the program.
#pragma once

#include "platform/screen/graphics_display.h"

namespace vekshow {

const DriverImage& EgaVgaDriverImage();

}  // namespace vekshow
