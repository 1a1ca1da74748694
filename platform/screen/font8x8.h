// The default bit-mapped font: 256 code page 437 characters of 8x8 pixels.
// Row 0 is the top row; bit 7 of a row byte is its leftmost pixel.
#pragma once

namespace vekshow {

extern const unsigned char kFont8x8[256][8];

}  // namespace vekshow
