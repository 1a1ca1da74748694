// The EGA/VGA driver image that is linked into the program.
#pragma once

#include "platform/graphics_display.h"

namespace vekshow {

const DriverImage& EgaVgaDriverImage();

}  // namespace vekshow
