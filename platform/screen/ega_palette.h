// The colours the screen's colour indices stand for, as 0xRRGGBB, on the
// monitors of the screen modes (screen_modes.h): the EGA's default palette
// of sixteen colours (indices from 16 up wrap to the sixteen), and the
// greys of the monochrome monitor.
#pragma once

#include <cstdint>

namespace vekshow {

inline constexpr std::uint32_t kEgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

inline constexpr std::uint32_t EgaPaletteColour(std::uint8_t index) { return kEgaPalette[index & 15]; }

// A monochrome monitor shows black and its one colour, normal or
// intensified: the adapter's colours 0 to 3 as greys, colour 3 (in which
// the viewer draws all three levels and the caption) the intensified one.
// The indices from 4 up stand for them again.
inline constexpr std::uint32_t kMonochromePalette[16] = {
    0x000000, 0xAAAAAA, 0xAAAAAA, 0xFFFFFF, 0x000000, 0xAAAAAA, 0xAAAAAA, 0xFFFFFF,
    0x000000, 0xAAAAAA, 0xAAAAAA, 0xFFFFFF, 0x000000, 0xAAAAAA, 0xAAAAAA, 0xFFFFFF,
};

}  // namespace vekshow
