// PNG files written row by row through libpng, so that memory does not grow
// with the picture: grey with 2 bits a pixel (the four levels of a VEK
// picture), grey with 8 bits (thumbnails), or 4-bit indices into a palette
// of up to 16 colours (the screen).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vekconv/core/byte_sink.h"
#include "vekconv/core/picture_notes.h"
#include "vekconv/core/picture_rows.h"

namespace vekconv {

class PngWriter {
 public:
  enum class Kind : std::uint8_t {
    kGrey2,     // values 0 to 3: black, dark grey, light grey, white
    kGrey8,     // values 0 to 255
    kPalette4,  // values 0 to 15, indices into the palette given to Start
  };

  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes the header of a picture of this size to `out`, which must
  // outlive the writing. `palette` holds
  // `colours` entries 0xRRGGBB (kPalette4 only). `notes`, if any, are
  // written in front of the image data. False on failure, with Error()
  // telling why.
  bool Start(ByteSink& out, std::uint32_t width, std::uint32_t height, Kind kind,
             const std::uint32_t* palette = nullptr, int colours = 0, const PngNotes* notes = nullptr);
  // One row of `width` values, one byte each; the writer packs them.
  bool WriteRow(const std::uint8_t* values);
  // Ends the picture once all `height` rows are written.
  bool Finish();

  // libpng's text for the failure, or the sink's for a failed write.
  const std::string& Error() const { return error_; }

 private:
  struct State;
  State* state_;
  std::string error_;
};

// The rows of an image as a PNG file: levels as 2-bit grey, greys as 8-bit
// grey, palette indices as a 4-bit palette of up to 16 colours.
class PngRows final : public RowConsumer {
 public:
  explicit PngRows(ByteSink& out) : out_(out) {}

  // What a VEK picture's own rows keep of it (picture_notes.h), asked for
  // with their shape; none where it is not set. False fails the image.
  std::function<bool(const RowShape& shape, PngNotes& notes)> notesOf;

  bool Begin(const RowShape& shape) override;
  bool Row(const std::uint8_t* pixels) override { return png_.WriteRow(pixels); }
  bool End() override { return png_.Finish(); }
  std::string Failure() const override { return png_.Error(); }

 private:
  ByteSink& out_;
  PngWriter png_;
};

}  // namespace vekconv
