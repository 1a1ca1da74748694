// An image as vekconv reads it, row by row: every row comes out as grey
// values 0..MaxGrey(), grey samples as they are stored, colour by Rec. 601
// luma (grey.h), and pixels with an alpha channel laid over black. Nothing
// is rounded on the way, so a value that sits on one of the screen's levels
// stays on it.
//
// The PNG and PNM readers give their images so (image_input.h); so does an
// image of 8-bit RGBA pixels in memory, as a browser's canvas hands one
// over (RgbaRows). An 8-bit image gives the same greys, and so the same VEK
// picture, either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vekconv {

class ImageRows {
 public:
  virtual ~ImageRows() = default;

  virtual std::uint32_t Width() const = 0;
  virtual std::uint32_t Height() const = 0;
  // The grey value of white.
  virtual std::uint64_t MaxGrey() const = 0;

  // The next row's Width() grey values. False with Error() set.
  virtual bool ReadRow(std::uint64_t* grey) = 0;
  virtual const std::string& Error() const = 0;
};

// A row of `width` pixels of `channels` samples each (grey, grey and alpha,
// RGB or RGBA), 8 bits a sample, or 16 bits big-endian when `wide` (as PNG
// and PNM store them), to grey values.
void SamplesToGrey(const std::uint8_t* samples, std::uint32_t width, int channels, bool wide, std::uint64_t* grey);

// The grey value of white for pixels of these channels, their samples up to
// `maxSample`: luma is kept in thousandths, and alpha multiplies.
std::uint64_t WhiteOf(int channels, std::uint64_t maxSample);

// 8-bit RGBA pixels, four bytes each, row after row with no gap between
// rows. The bytes are not copied: they must outlive the rows.
class RgbaRows final : public ImageRows {
 public:
  RgbaRows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(rgba), width_(width), height_(height) {}

  std::uint32_t Width() const override { return width_; }
  std::uint32_t Height() const override { return height_; }
  std::uint64_t MaxGrey() const override;
  bool ReadRow(std::uint64_t* grey) override;
  const std::string& Error() const override { return error_; }

 private:
  const std::uint8_t* rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t nextRow_ = 0;
  std::string error_;
};

}  // namespace vekconv
