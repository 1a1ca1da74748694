// The graphics kernel as the viewer sees it: the EGA/VGA screen modes, one
// pixel at a time, and an 8x8 text font. All integers are signed 16 bits,
// as in the kernel's own calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/bounded_text.h"

namespace vekshow {

// Adapter codes and error codes the kernel speaks.
inline constexpr std::int16_t kDriverEga = 3;
inline constexpr std::int16_t kDriverEga64 = 4;
inline constexpr std::int16_t kDriverEgaMono = 5;
inline constexpr std::int16_t kDriverVga = 9;

inline constexpr std::int16_t grOk = 0;
inline constexpr std::int16_t grNoInitGraph = -1;
inline constexpr std::int16_t grNotDetected = -2;
inline constexpr std::int16_t grInvalidDriver = -4;
inline constexpr std::int16_t grNoLoadMem = -5;
inline constexpr std::int16_t grError = -11;

// A driver image as linked into the program.
struct DriverImage {
  const unsigned char* bytes;
  std::size_t size;
};

class GraphicsDisplay {
 public:
  virtual ~GraphicsDisplay() = default;

  virtual void DetectGraph(std::int16_t& driver, std::int16_t& mode) = 0;
  virtual std::int16_t RegisterBGIdriver(const DriverImage& image) = 0;
  virtual void InitGraph(std::int16_t& driver, std::int16_t& mode, const BoundedText& path) = 0;
  virtual void CloseGraph() = 0;
  virtual void PutPixel(std::int16_t x, std::int16_t y, std::uint16_t colour) = 0;
  virtual void OutTextXY(std::int16_t x, std::int16_t y, const BoundedText& text) = 0;
  virtual std::int16_t GetMaxX() = 0;
  virtual std::int16_t GetMaxY() = 0;
  virtual std::int16_t GraphResult() = 0;
  virtual void GraphErrorMsg(std::int16_t code, BoundedText& message) = 0;

  // Not the kernel's: the name of the picture the screen is to show, for the
  // title of a window on a desktop. Given before InitGraph; changes nothing
  // on the screen.
  virtual void NameScreen(const BoundedText& name) { (void)name; }

  // True when graphics is on and screen row y lies wholly outside the view
  // port, so that any pixel plotted on it would be dropped without effect.
  // Lets the painter pass over rows below the screen without plotting them.
  virtual bool RowIsClipped(std::int16_t y) = 0;
};

}  // namespace vekshow
