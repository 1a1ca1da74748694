#include "platform/screen/egavga_driver.h"

namespace vekshow {

namespace {

// Our own small driver image. The screen does the drawing itself; the image
// only has to be recognised when it is registered:
//   bytes 0-7   signature "VEKDRV" CR LF
//   bytes 8-9   version 1.0 (major, minor)
//   byte 10     length of the driver name, then the name "EGAVGA"
//   last byte   sum of all bytes before it, modulo 256
// clang-format off
constexpr unsigned char kImage[] = {
    'V', 'E', 'K', 'D', 'R', 'V', 13, 10,  //
    1, 0,                                  //
    6, 'E', 'G', 'A', 'V', 'G', 'A',       //
    0x9B,
};
// clang-format on

constexpr unsigned SumBefore(std::size_t end) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < end; ++i) sum += kImage[i];
  return sum % 256;
}
static_assert(SumBefore(sizeof kImage - 1) == kImage[sizeof kImage - 1], "driver image checksum");

}  // namespace

const DriverImage& EgaVgaDriverImage() {
  static const DriverImage image{kImage, sizeof kImage};
  return image;
}

}  // namespace vekshow
