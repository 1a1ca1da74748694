// The screen modes, each named here once: the screen keeps their rules
// (the adapter that detects it, its graphics mode, its height, its
// colours), the viewer runs on those of the EGA/VGA driver, and vekconv's
// --screen, its completion and the page's list of screens offer them all,
// in this order (the first is the default).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen/ega_palette.h"
#include "platform/screen/graphics_display.h"

namespace vekshow {

inline constexpr int kScreenWidth = 640;

// How an image of the screen holds its pixels.
enum class ScreenPixels : std::uint8_t {
  kPalette,  // the colour indices, with the mode's palette
  kGreys,    // the palette's colours are greys: the greys themselves, 8 bits each
};

struct ScreenMode {
  const char* name;        // the word of vekconv's --screen and of the page's list
  const char* label;       // for people to read (UTF-8): what and how big
  std::int16_t adapter;    // what DetectGraph reports
  std::int16_t mode;       // the graphics mode that goes with it
  std::int16_t height;     // pixel rows; every mode is kScreenWidth pixels wide
  std::uint8_t topColour;  // the mode's highest colour, the caption's
  // A colour above the highest shows as the highest (a monochrome
  // monitor); otherwise the indices wrap round the sixteen colours.
  bool clampsColours;
  bool egaVga;  // offered by the EGA/VGA driver: the viewer runs on it
  ScreenPixels pixels;
  const std::uint32_t* palette;  // the sixteen colours, 0xRRGGBB
};

// clang-format off
inline constexpr ScreenMode kScreenModes[] = {
    {"vga", "VGA 640\u00D7480", kDriverVga, 2, 480, 15, false, true, ScreenPixels::kPalette, kEgaPalette},
    {"ega", "EGA 640\u00D7350", kDriverEga, 1, 350, 15, false, true, ScreenPixels::kPalette, kEgaPalette},
    {"ega64", "EGA 640\u00D7200", kDriverEga64, 0, 200, 15, false, true, ScreenPixels::kPalette, kEgaPalette},
    {"egamono", "EGA monochrome 640\u00D7350", kDriverEgaMono, 0, 350, 3, true, true, ScreenPixels::kGreys,
     kMonochromePalette},
};
// clang-format on

inline constexpr int kScreenModeCount = static_cast<int>(sizeof kScreenModes / sizeof kScreenModes[0]);

constexpr int TallestScreenMode() {
  int height = 0;
  for (const ScreenMode& mode : kScreenModes) height = mode.height > height ? mode.height : height;
  return height;
}
inline constexpr int kMaxScreenHeight = TallestScreenMode();

// The mode an adapter offers, or null.
constexpr const ScreenMode* FindScreenMode(std::int16_t adapter) {
  for (const ScreenMode& mode : kScreenModes)
    if (mode.adapter == adapter) return &mode;
  return nullptr;
}

// The mode of that name, or null.
constexpr const ScreenMode* FindNamedScreenMode(std::string_view name) {
  for (const ScreenMode& mode : kScreenModes)
    if (name == mode.name) return &mode;
  return nullptr;
}

}  // namespace vekshow
