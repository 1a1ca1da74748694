// vekconv's outputs, each named here once: the command line, the batch
// (the outputs' extensions, --to), --help and the shell's completion take
// their words from this table, and so does every other front end that
// makes vekconv's outputs. The screen modes of --screen are the screen's
// own (platform/screen/screen_modes.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/screen_modes.h"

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

// The name of the screen of `mode` made of a file named `name`: the name
// without its last extension, the mode's name, the screen's extension
// ("mond-ega.png"), so that the screens of several modes stand beside the
// picture's own PNG.
std::string ScreenNameOf(const std::string& name, const vekshow::ScreenMode& mode);

// Whether a walk through a directory takes the file `name` (without its
// folder): a VEK picture by its extension, or with --to vek (`images`) an
// image. A walk passes over hidden entries, files and folders whose name
// starts with a dot, as a file manager hides them (the .DS_Store and ._
// files an old Mac leaves on a disk or in a ZIP); a file or folder named
// on the command line is taken all the same.
bool WalkTakes(std::string_view name, bool images);
bool WalkEnters(std::string_view folder);
// The same for `path`, a file's path below the folder walked through
// ("a/b/bild.vek", '/' between its parts): whether the walk gets to it
// (no part of it hidden), and whether it takes it.
bool WalkReaches(std::string_view path);
bool WalkTakesPath(std::string_view path, bool images);

// The option that asks for the output: "--to png", "--thumbnail".
std::string OptionOf(Target target);

// The output that --to WORD chooses, or null.
const OutputKind* FindToWord(std::string_view word);

// The screen of --screen without a mode: the first of the screen modes.
inline constexpr const vekshow::ScreenMode& kDefaultScreen = vekshow::kScreenModes[0];

// The words of --to, and the names of the screen modes, each behind the one
// before with `separator` between them: "png|pgm|vek".
std::string ToWords(std::string_view separator);
std::string ScreenModeNames(std::string_view separator);

}  // namespace vekconv
