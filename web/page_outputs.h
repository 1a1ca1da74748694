// vekconv's outputs on the page: the rows of an output of vekconv's table
// made of a handed-in picture by vekconv's own code (the picture's levels,
// the thumbnail of --thumbnail, the screen of --screen MODE), handed on a
// stretch of rows at a time to the page's PNG encoder, so that a picture
// of any length costs the module only a stretch; and images to VEK
// pictures by vekconv's own conversion, their rows of samples taken from
// the page one at a time as the conversion reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vekconv/core/image_to_vek.h"
#include "vekconv/core/options.h"
#include "vekconv/core/outputs.h"
#include "vekconv/core/picture_rows.h"
#include "web/host/handed_files.h"

namespace vekshow {

// An output's shape: its rows' samples packed as a PNG holds samples of its
// depth (the levels in 2 bits, greys in 8, palette indices in 4).
struct PackedShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 8;
  bool palette = false;
  std::uint32_t colours[16] = {};
  int colourCount = 0;

  std::size_t RowBytes() const { return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) / 8; }
};

// Where an output's packed rows go: its shape first, then the rows in
// order, several at a time. False ends the making.
class PackedRowSink {
 public:
  virtual ~PackedRowSink() = default;
  virtual bool Begin(const PackedShape& shape) = 0;
  virtual bool Rows(const std::uint8_t* bytes, std::size_t length, std::uint32_t count) = 0;
};

// The whole output in memory: the thumbnails and screens, and the tests.
struct PackedImage : PackedShape {
  std::vector<std::uint8_t> bytes;
};

// About this many bytes of packed rows go to a sink at a time.
constexpr std::size_t kRowStretchBytes = std::size_t{256} * 1024;

// Makes `target` of the picture in `file`; `name` is the file's name as the
// page has it, given to the viewer for the screen's caption. False with
// `failure` set ("not a VEK file", ...).
bool MakePageOutput(HandedBytes& file, const std::u32string& name, vekconv::Target target,
                    const vekconv::Options& options, PackedRowSink& out, std::string& failure);
bool MakePageOutput(HandedBytes& file, const std::u32string& name, vekconv::Target target,
                    const vekconv::Options& options, PackedImage& image, std::string& failure);

// An image's pixels as the page decoded them: `channels` samples a pixel
// (grey, grey and alpha, RGB, RGBA) of 8 or 16 bits, the 16-bit ones
// big-endian, as a PNG stores them.
struct SampleShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 4;
  int depth = 8;

  std::size_t RowBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * (depth == 16 ? 2u : 1u);
  }
};

// The rows of samples, asked for in order, one at a time.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Copies row `y`, RowBytes() bytes. False when the page cannot give it.
  virtual bool CopyRow(std::uint32_t y, std::uint8_t* samples) = 0;
};

// A VEK picture of the image, as vekconv makes one of the same samples.
// False with `failure` set.
bool MakeVekFromSamples(const SampleShape& shape, SampleSource& source, const vekconv::Options& options,
                        std::string& vek, std::string& failure);

}  // namespace vekshow
