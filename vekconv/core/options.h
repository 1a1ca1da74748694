// How vekconv converts (the options that shape a result, the same for every
// front end) and how a conversion ended.
#pragma once

#include <cstdint>
#include <string>

#include "vekconv/core/outputs.h"

namespace vekconv {

struct Options {
  // VEK pictures to images.
  const vekshow::ScreenMode* screen = nullptr;  // the whole screen, caption included; null: none
  int thumbnail = 0;                            // fit into SIZE x SIZE, 8-bit grey; 0: no thumbnail

  // Images to VEK pictures.
  int format = 0;  // 1 to 5; 0: the smallest format that holds the width
  bool dither = false;
  bool fit = false;   // reduce a picture wider than the format, aspect kept
  bool crop = false;  // cut a picture wider than the format
  bool unbroken = false;
  bool eop = true;
  std::string leading = "VEK picture written by vekconv";
  // `leading` holds whole leading lines, their line ends included.
  bool leadingWhole = false;
  // --leading was given: a picture's own leading lines, kept in its PNG,
  // do not take its place.
  bool leadingGiven = false;
};

// The output made when `asked` is what the input's content or --to asks
// for: the screen, or else a thumbnail, when the options ask for one. Both
// are images of VEK pictures, whatever the input is.
constexpr Target ChosenOutput(Target asked, const Options& options) {
  if (options.screen != nullptr) return Target::kScreen;
  if (options.thumbnail > 0) return Target::kThumbnail;
  return asked;
}

struct Outcome {
  bool ok = false;
  // Why it failed, in one line without the path: "not a VEK file", "bad
  // format number 7", "read error 5 (Input/output error)", libpng's text...
  std::string reason;
  // The input's bytes taken, for the progress bar's MB/s.
  std::uint64_t bytesRead = 0;
  bool cancelled = false;
  // The modification time a PNG of vekconv's kept of its VEK picture,
  // which the picture made of it again takes.
  bool hasKeptTime = false;
  std::int64_t keptTime = 0;
};

}  // namespace vekconv
