// The images vekconv reads from their bytes: PNG in every colour type and
// depth through libpng, and the netpbm formats PGM and PPM (binary P5/P6
// and ASCII P2/P3, maximum values up to 65535), each as the rows of
// image_rows.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vekconv/core/byte_sink.h"
#include "vekconv/core/image_kind.h"
#include "vekconv/core/image_rows.h"
#include "vekconv/core/options.h"
#include "vekconv/core/picture_notes.h"
#include "vekconv/linux/byte_source.h"

namespace vekconv {

// The widest picture read, in pixels (libpng's own default limit).
constexpr std::uint32_t kMaxImageWidth = 1'000'000;

class ImageReader final : public ImageRows {
 public:
  ImageReader();
  ~ImageReader() override;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Reads the header. False with Error() set when the bytes are no picture
  // this reader knows, or a broken one.
  bool Open(ByteSource& source);

  std::uint32_t Width() const override;
  std::uint32_t Height() const override;
  std::uint64_t MaxGrey() const override;
  bool ReadRow(std::uint64_t* grey) override;
  const std::string& Error() const override { return error_; }
  // A PNG's text chunks and tIME in front of its image data (picture_notes.h).
  const PngNotes& Notes() const;

  struct Decoder;

 private:
  std::unique_ptr<Decoder> decoder_;
  std::string error_;
};

// Reads a PNG or PNM picture from `in` and writes it to `out` as a VEK
// picture (EncodeImage), counting the bytes taken.
Outcome EncodeImageBytes(ByteSource& in, ByteSink& out, const Options& options, const std::atomic<bool>& cancel);

}  // namespace vekconv
