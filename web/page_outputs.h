// vekconv's outputs on the page: the rows of an output of vekconv's table
// made of a handed-in picture by vekconv's own code (the picture's levels,
// the thumbnail of --thumbnail, the screen of --screen MODE), kept for the
// page's PNG encoder; and images to VEK pictures by vekconv's own
// conversion, from the RGBA pixels the browser decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekconv/core/image_to_vek.h"
#include "vekconv/core/options.h"
#include "vekconv/core/outputs.h"
#include "vekconv/core/picture_rows.h"
#include "web/host/handed_files.h"

namespace vekshow {

// An output's rows, packed as a PNG holds samples of its depth: the levels
// in 2 bits, greys in 8, palette indices in 4.
struct PackedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 8;
  bool palette = false;
  std::uint32_t colours[16] = {};
  int colourCount = 0;
  std::vector<std::uint8_t> bytes;
};

// Makes `target` of the picture in `file`; `name` is the file's name as the
// page has it, given to the viewer for the screen's caption. False with
// `failure` set ("not a VEK file", ...).
bool MakePageOutput(HandedBytes& file, const std::u32string& name, vekconv::Target target,
                    const vekconv::Options& options, PackedImage& image, std::string& failure);

// A VEK picture of `width` x `height` RGBA pixels, as vekconv makes one of
// the same pixels. False with `failure` set.
bool MakeVekFromRgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                     const vekconv::Options& options, std::string& vek, std::string& failure);

}  // namespace vekshow
