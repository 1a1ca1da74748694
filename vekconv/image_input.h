// Pictures to be turned into VEK files, read row by row: PNG of every colour
// type and depth through libpng, and the netpbm formats PGM and PPM (binary
// P5/P6 and ASCII P2/P3, maximum values up to 65535).
//
// Every row comes out as grey values 0..MaxGrey(): grey samples as they
// are stored, colour by Rec. 601 luma (grey.h), and pixels with an alpha
// channel composited onto black. Nothing is rounded on the way, so a value
// that sits on one of the screen's levels stays on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vekconv/byte_source.h"

namespace vekconv {

enum class ImageType : std::uint8_t { kNone, kPng, kPnm };

// How many leading bytes DetectImage wants to see.
constexpr std::size_t kImageSignatureSize = 8;

// The picture format the first bytes of a file announce: the PNG signature,
// or P2, P3, P5 or P6 followed by white space.
ImageType DetectImage(const std::uint8_t* head, std::size_t size);

// The widest picture read, in pixels (libpng's own default limit).
constexpr std::uint32_t kMaxImageWidth = 1'000'000;

class ImageReader {
 public:
  ImageReader();
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Reads the header. False with Error() set when the bytes are no picture
  // this reader knows, or a broken one.
  bool Open(ByteSource& source);

  std::uint32_t Width() const;
  std::uint32_t Height() const;
  // The grey value of white.
  std::uint64_t MaxGrey() const;

  // The next row's Width() grey values. False with Error() set.
  bool ReadRow(std::uint64_t* grey);

  const std::string& Error() const { return error_; }

  struct Decoder;

 private:
  std::unique_ptr<Decoder> decoder_;
  std::string error_;
};

}  // namespace vekconv
