// vekconv's outputs and the viewer's screen modes, each named here once:
// the command line, the batch (the outputs' extensions, --to), --help and
// the shell's completion take their words from these tables, and so does
// every other front end that makes vekconv's outputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/graphics_display.h"

namespace vekconv {

// What a conversion makes.
enum class Target : std::uint8_t { kPng, kPgm, kVek, kThumbnail, kScreen };

// How the rows of an output are made.
enum class RowMaking : std::uint8_t {
  kPictureLevels,  // a VEK picture's rows as its levels 0 to 3 (a PNG of 2-bit grey)
  kPictureGreys,   // the same rows in 8-bit grey, the levels as 0, 85, 170, 255
  kThumbnail,      // a VEK picture fitted into SIZE x SIZE, in 8-bit grey
  kScreen,         // the viewer's whole screen in a screen mode, caption included
  kVekRows,        // an image's rows at the four levels, as a VEK picture's text
};

struct OutputKind {
  Target target;
  // The word of --to; for an output that --to does not choose, the option
  // that asks for it.
  const char* name;
  const char* extension;  // of the file made, with its dot
  RowMaking rows;
  bool toWord;  // chosen by --to NAME
};

// In the order of Target.
inline constexpr OutputKind kOutputs[] = {
    {Target::kPng, "png", ".png", RowMaking::kPictureLevels, true},
    {Target::kPgm, "pgm", ".pgm", RowMaking::kPictureGreys, true},
    {Target::kVek, "vek", ".vek", RowMaking::kVekRows, true},
    {Target::kThumbnail, "thumbnail", ".png", RowMaking::kThumbnail, false},
    {Target::kScreen, "screen", ".png", RowMaking::kScreen, false},
};

constexpr const OutputKind& OutputOf(Target target) { return kOutputs[static_cast<std::uint8_t>(target)]; }

// Made from an image (a VEK picture), or from a VEK picture (an image).
constexpr bool MadeFromImages(Target target) { return OutputOf(target).rows == RowMaking::kVekRows; }

// True when `name` ends in `extension` (with its dot), in any case.
bool HasExtension(std::string_view name, std::string_view extension);

// `name` (a file's name, without its folder) with its last extension (if
// any) replaced by the one of `target`: how an output is named after its
// input.
std::string WithExtension(const std::string& name, Target target);

// The option that asks for the output: "--to png", "--thumbnail".
std::string OptionOf(Target target);

// The output that --to WORD chooses, or null.
const OutputKind* FindToWord(std::string_view word);

// How the screen's colour indices become the pixels of an image.
enum class ScreenPixels : std::uint8_t {
  kEgaPalette,       // indices 0 to 15 into the EGA's default palette of 16 colours
  kMonochromeGreys,  // colours 0 to 3 as the greys of a monochrome monitor (kMonochromeGrey)
};

// The screen the viewer would show a picture on (--screen MODE).
enum class ScreenMode : std::uint8_t { kNone, kVga, kEga, kEga64, kEgaMono };

struct ScreenModeKind {
  ScreenMode mode;
  const char* name;
  std::int16_t adapter;  // what DetectGraph finds
  ScreenPixels pixels;
};

// In the order of ScreenMode, from kVga; the first is --screen's default.
inline constexpr ScreenModeKind kScreenModes[] = {
    {ScreenMode::kVga, "vga", vekshow::kDriverVga, ScreenPixels::kEgaPalette},
    {ScreenMode::kEga, "ega", vekshow::kDriverEga, ScreenPixels::kEgaPalette},
    {ScreenMode::kEga64, "ega64", vekshow::kDriverEga64, ScreenPixels::kEgaPalette},
    {ScreenMode::kEgaMono, "egamono", vekshow::kDriverEgaMono, ScreenPixels::kMonochromeGreys},
};

// The mode's entry; kNone has none and gives the default's.
constexpr const ScreenModeKind& ScreenModeOf(ScreenMode mode) {
  return mode == ScreenMode::kNone ? kScreenModes[0] : kScreenModes[static_cast<std::uint8_t>(mode) - 1];
}

// The mode of that name, or null.
const ScreenModeKind* FindScreenMode(std::string_view name);

// A monochrome monitor shows black and its one colour, normal or
// intensified. The adapter draws in colours 0 to 3; colour 3, in which the
// viewer draws all three levels and the caption, is the intensified one.
inline constexpr std::uint8_t kMonochromeGrey[4] = {0, 170, 170, 255};

// The words of --to, and the names of the screen modes, each behind the one
// before with `separator` between them: "png|pgm|vek".
std::string ToWords(std::string_view separator);
std::string ScreenModeNames(std::string_view separator);

}  // namespace vekconv
