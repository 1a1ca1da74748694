// PNG files written row by row through libpng, so that memory does not grow
// with the picture: grey with 2 bits a pixel (the four levels of a VEK
// picture), grey with 8 bits (thumbnails), or 4-bit indices into a palette
// of up to 16 colours (the screen).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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

  // Writes the header of a picture of this size to `out`. `palette` holds
  // `colours` entries 0xRRGGBB (kPalette4 only). False on failure, with
  // Error() telling why.
  bool Start(std::FILE* out, std::uint32_t width, std::uint32_t height, Kind kind,
             const std::uint32_t* palette = nullptr, int colours = 0);
  // One row of `width` values, one byte each; the writer packs them.
  bool WriteRow(const std::uint8_t* values);
  // Ends the picture once all `height` rows are written, and flushes `out`.
  bool Finish();

  // libpng's text for the failure, or the system's for a failed write.
  const std::string& Error() const { return error_; }

 private:
  struct State;
  State* state_;
  std::string error_;
};

}  // namespace vekconv
