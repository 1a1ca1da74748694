// The EGA's default palette: the sixteen colours the screen's colour
// indices stand for, as 0xRRGGBB. Indices from 16 up wrap to the sixteen.
#pragma once

#include <cstdint>

namespace vekshow {

inline constexpr std::uint32_t kEgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

inline constexpr std::uint32_t EgaPaletteColour(std::uint8_t index) { return kEgaPalette[index & 15]; }

}  // namespace vekshow
