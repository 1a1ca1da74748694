// Pictures to VEK files: the pieces of ConvertImageToVek (convert.h) that
// work without the file system, for the tests and the fuzzer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vekconv/byte_source.h"
#include "vekconv/convert.h"

namespace vekconv {

// The VEK format for a picture `width` pixels wide: --format, or the
// smallest that holds the width. 0 with `reason` set when the picture is
// too wide and neither --fit nor --crop is given.
int ChooseFormat(std::uint32_t width, const Options& options, std::string* reason);

// Reads a PNG or PNM picture from `in` and writes it to `out` as a VEK file.
Outcome EncodeImage(ByteSource& in, std::FILE* out, const Options& options, const std::atomic<bool>& cancel);

}  // namespace vekconv
