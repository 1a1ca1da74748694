/*
 * Turns stored samples of one to four channels into unrounded 64-bit grey values, and serves an
 * RGBA buffer in memory row by row in that form. The scale of the greys depends on the channels,
 * so a value has meaning only beside what WhiteOf gives for the same channels and largest sample.
 */
#include "vekconv/core/image_rows.h"

#include "vekconv/core/grey.h"

namespace vekconv {

namespace {
constexpr int kRgba = 4;
}

void SamplesToGrey(const std::uint8_t* samples, std::uint32_t width, int channels, bool wide, std::uint64_t* grey) {
  auto sample = [&](std::size_t i) -> std::uint64_t {
    if (wide) return static_cast<std::uint64_t>(samples[2 * i]) << 8 | samples[2 * i + 1];
    return samples[i];
  };
  std::size_t i = 0;
  for (std::uint32_t x = 0; x < width; ++x, i += static_cast<std::size_t>(channels)) {
    switch (channels) {
      case 1: grey[x] = sample(i); break;
      // Over black, alpha is a plain factor and is not divided out: an 8-bit 200 at alpha 128
      // gives 25600, where white is 65025.
      case 2: grey[x] = sample(i) * sample(i + 1); break;
      case 3: grey[x] = LumaThousandths(sample(i), sample(i + 1), sample(i + 2)); break;
      default: grey[x] = LumaThousandths(sample(i), sample(i + 1), sample(i + 2)) * sample(i + 3); break;
    }
  }
}

std::uint64_t WhiteOf(int channels, std::uint64_t maxSample) {
  std::uint64_t white = maxSample;
  if (channels >= 3) white *= kLumaScale;
  if (channels == 2 || channels == 4) white *= maxSample;
  return white;
}

std::uint64_t RgbaRows::MaxGrey() const { return WhiteOf(kRgba, 255); }

bool RgbaRows::ReadRow(std::uint64_t* grey) {
  if (nextRow_ >= height_) {
    error_ = "no row left";
    return false;
  }
  const std::size_t rowBytes = std::size_t{width_} * kRgba;
  SamplesToGrey(rgba_ + std::size_t{nextRow_} * rowBytes, width_, kRgba, false, grey);
  ++nextRow_;
  return true;
}

}  // namespace vekconv
