// The screen on the page: the framebuffer's colour indices painted through
// a palette of sixteen colours into the canvas, once the picture is
// finished (the page shows nothing before the run hands control back to
// it, so painting while drawing would be work nobody sees).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen/presenter.h"
#include "web/host/page_side.h"

namespace vekshow {

class CanvasPresenter final : public Presenter {
 public:
  // `adapter` is the screen the page chose (9 VGA, 3 EGA, 4 EGA with
  // 64 KB, 5 monochrome EGA); `palette` is how each colour index is shown,
  // as 0xRRGGBB.
  CanvasPresenter(PageScreen& page, std::int16_t adapter, const std::uint32_t (&palette)[16]);

  std::int16_t DetectAdapter() override { return adapter_; }
  bool OpenWindow(const Framebuffer& frame) override;
  void FrameChanged() override {}
  void CloseWindow() override;
  void NameWindow(const BoundedText& name) override;

  // Paints the framebuffer into the canvas, if it changed since.
  void ShowScreen();

 private:
  PageScreen& page_;
  std::int16_t adapter_;
  std::uint32_t palette_[16];
  const Framebuffer* frame_ = nullptr;
  bool shown_ = false;
  std::uint64_t shownChanges_ = 0;
  std::vector<std::uint8_t> rgba_;
};

// The framebuffer's pixels as red, green, blue and opaque bytes.
void PaintRgba(const Framebuffer& frame, const std::uint32_t (&palette)[16], std::uint8_t* rgba);

}  // namespace vekshow
