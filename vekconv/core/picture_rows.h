// VEK pictures to the rows of an image, read by the picture core exactly as
// the viewer reads them: the picture's own rows (its levels, or their
// greys), a thumbnail, or the whole screen the viewer shows, caption
// included. The rows go to a RowConsumer, which makes a file of them (a PNG
// through libpng, a PGM) or whatever else a front end wants.
//
// An image needs its height before its first row, and a VEK file says
// nowhere how tall its picture is: the picture is read twice, first only
// counting its rows (in bulk, as the rows below the viewer's screen are
// read), then row by row. Rows stream through, so memory does not grow with
// the picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "picture/vek_reader.h"
#include "platform/files/files.h"
#include "vekconv/core/byte_sink.h"
#include "vekconv/core/options.h"

namespace vekconv {

// What a row's bytes are, one a pixel.
enum class Pixels : std::uint8_t {
  kLevels,   // the four levels 0 to 3: black, dark grey, light grey, white
  kGreys,    // grey values 0 to 255
  kPalette,  // indices into the shape's palette
};

struct RowShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Pixels pixels = Pixels::kLevels;
  const std::uint32_t* palette = nullptr;  // kPalette: `colours` entries 0xRRGGBB
  int colours = 0;
  // For the picture's own rows (png, pgm): its reading, as it counted them
  // (format, form of the rows, where the marker line stands).
  const vekshow::PictureOutcome* picture = nullptr;
};

class RowConsumer {
 public:
  virtual ~RowConsumer() = default;

  // Before the first row. False when the image cannot be begun.
  virtual bool Begin(const RowShape& shape) = 0;
  // Each of the shape's rows, top to bottom: `width` bytes.
  virtual bool Row(const std::uint8_t* pixels) = 0;
  // After the last row.
  virtual bool End() = 0;
  // Why Begin, Row or End failed, in one line.
  virtual std::string Failure() const = 0;
};

// Makes the output `target` (one made of VEK pictures: OutputOf(target)'s
// rows) of the picture that `files` opens, whatever name the reader asks it
// for, and hands its rows to `out`. `pictureName` is the name the viewer
// would have been given for the picture, in code page 437: the caption of
// the screen.
Outcome MakePictureRows(vekshow::FileSystem& files, const std::string& pictureName, Target target,
                        const Options& options, RowConsumer& out, const std::atomic<bool>& cancel);

// True when the reader finds no VEK picture in what `files` opens (no
// marker line, nothing after it, or no "SOP" header), as the viewer finds
// it before it draws; false for a picture, and for anything else that stops
// the reading, which a conversion then reports.
bool FindsNoVekPicture(vekshow::FileSystem& files, const std::atomic<bool>& cancel);

// What a file the reader refused looks like by its first bytes: "not a
// VEK file", or "not a VEK file: it is a PNG image".
std::string NotAVekFileAt(vekshow::FileSystem& files);

// Rows of Pixels::kGreys as a binary PGM (P5) picture.
class PgmWriter final : public RowConsumer {
 public:
  explicit PgmWriter(ByteSink& out) : out_(out) {}

  bool Begin(const RowShape& shape) override;
  bool Row(const std::uint8_t* pixels) override;
  bool End() override { return true; }
  std::string Failure() const override { return failure_; }

 private:
  bool Put(const void* data, std::size_t size);

  ByteSink& out_;
  std::uint32_t width_ = 0;
  std::string failure_;
};

}  // namespace vekconv
