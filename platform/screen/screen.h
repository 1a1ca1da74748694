// Our screen: an 8-bit colour-index framebuffer that keeps the graphics
// kernel's rules (the modes of screen_modes.h, view port and clipping,
// drawing colour, the monochrome rule, error codes) and hands its pixels to
// a presenter to be shown.
#pragma once

#include <cstdint>

#include "platform/console/console.h"
#include "platform/console/process_end.h"
#include "platform/screen/graphics_display.h"
#include "platform/screen/presenter.h"
#include "platform/screen/screen_modes.h"

namespace vekshow {

class Screen final : public GraphicsDisplay {
 public:
  Screen(Presenter& presenter, Console& console, ProcessEnd& end);

  void DetectGraph(std::int16_t& driver, std::int16_t& mode) override;
  std::int16_t RegisterBGIdriver(const DriverImage& image) override;
  void InitGraph(std::int16_t& driver, std::int16_t& mode, const BoundedText& path) override;
  void CloseGraph() override;
  void PutPixel(std::int16_t x, std::int16_t y, std::uint16_t colour) override;
  void OutTextXY(std::int16_t x, std::int16_t y, const BoundedText& text) override;
  std::int16_t GetMaxX() override;
  std::int16_t GetMaxY() override;
  std::int16_t GraphResult() override;
  void GraphErrorMsg(std::int16_t code, BoundedText& message) override;
  bool RowIsClipped(std::int16_t y) override;
  void NameScreen(const BoundedText& name) override { presenter_.NameWindow(name); }

  bool GraphicsOn() const { return graphicsOn_; }
  const Framebuffer& Frame() const { return frame_; }
  // Colour index at (x, y) of the current mode's screen.
  std::uint8_t PixelAt(int x, int y) const { return pixels_[y * kScreenWidth + x]; }

 private:
  [[noreturn]] void FailNotInitialized();
  void RefuseInit(std::int16_t& driver, std::int16_t code);
  std::uint8_t ShownColour(std::uint16_t colour) const;
  void SetPixel(int x, int y, std::uint8_t colour);

  Presenter& presenter_;
  Console& console_;
  ProcessEnd& end_;
  bool graphicsOn_ = false;
  std::int16_t errorCode_ = 0;
  // The mode's colours: a colour above the highest is shown as it, or wraps.
  bool clampsColours_ = false;
  std::uint8_t topColour_ = 15;
  std::int16_t maxX_ = 639;
  std::int16_t maxY_ = 479;
  std::uint16_t drawColour_ = 15;
  std::uint32_t sinceRefresh_ = 0;
  Framebuffer frame_;
  std::uint8_t pixels_[kScreenWidth * kMaxScreenHeight] = {};
};

}  // namespace vekshow
