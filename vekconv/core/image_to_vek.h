// Images to VEK pictures: the format chosen by the image's width, its rows
// at the four levels (nearest, or dithered), reduced (--fit) or cut
// (--crop) to the format's width, written as a VEK picture's text.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vekconv/core/byte_sink.h"
#include "vekconv/core/image_rows.h"
#include "vekconv/core/options.h"
#include "vekconv/core/picture_notes.h"

namespace vekconv {

// The VEK format for a picture `width` pixels wide: --format, or the
// smallest that holds the width. 0 with `reason` set when the picture is
// too wide and neither --fit nor --crop is given.
int ChooseFormat(std::uint32_t width, const Options& options, std::string* reason);

// The options for an image of `width` pixels that is the PNG of a VEK
// picture `kept`: the picture's own format (where the image fits it), form
// of the rows, terminator and leading lines, where the command line does
// not ask for others.
Options WithKeptPicture(Options options, const KeptPicture& kept, std::uint32_t width);

// Writes the image to `out` as a VEK picture. Nothing is written when the
// image is too wide for its format. The outcome's bytesRead is the
// caller's to fill in.
Outcome EncodeImage(ImageRows& in, ByteSink& out, const Options& options, const std::atomic<bool>& cancel);

}  // namespace vekconv
