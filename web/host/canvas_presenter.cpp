/*
 * Turns a framebuffer of colour indices into RGBA bytes and passes them to the page. OpenWindow
 * keeps a pointer to the frame, so the frame must stay alive until CloseWindow. ShowScreen does
 * nothing without a frame, or when the frame's change count is the one last painted.
 */
#include "web/host/canvas_presenter.h"

#include "platform/text/code_page_437.h"

namespace vekshow {

void PaintRgba(const Framebuffer& frame, const std::uint32_t (&palette)[16], std::uint8_t* rgba) {
  // The palette is split into bytes once, so the pixel loop only copies: 0xAA5500 becomes 170, 85,
  // 0, 255.
  std::uint8_t colours[16][4];
  for (int i = 0; i < 16; ++i) {
    colours[i][0] = static_cast<std::uint8_t>(palette[i] >> 16);
    colours[i][1] = static_cast<std::uint8_t>(palette[i] >> 8);
    colours[i][2] = static_cast<std::uint8_t>(palette[i]);
    colours[i][3] = 255;
  }
  const std::size_t count = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* colour = colours[frame.pixels[i] & 15];
    rgba[4 * i] = colour[0];
    rgba[4 * i + 1] = colour[1];
    rgba[4 * i + 2] = colour[2];
    rgba[4 * i + 3] = colour[3];
  }
}

CanvasPresenter::CanvasPresenter(PageScreen& page, std::int16_t adapter, const std::uint32_t (&palette)[16])
    : page_(page), adapter_(adapter) {
  for (int i = 0; i < 16; ++i) palette_[i] = palette[i];
}

bool CanvasPresenter::OpenWindow(const Framebuffer& frame) {
  frame_ = &frame;
  shown_ = false;
  rgba_.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4);
  return true;
}

void CanvasPresenter::CloseWindow() {
  frame_ = nullptr;
  page_.Hide();
}

void CanvasPresenter::NameWindow(const BoundedText& name) { page_.Name(CodePage437ToUnicode(name.chars, name.length)); }

void CanvasPresenter::ShowScreen() {
  // The count alone is not enough: a newly opened frame may have the same count as the last one,
  // and shown_ forces its first painting.
  if (frame_ == nullptr || (shown_ && shownChanges_ == frame_->changes)) return;
  rgba_.resize(static_cast<std::size_t>(frame_->width) * static_cast<std::size_t>(frame_->height) * 4);
  PaintRgba(*frame_, palette_, rgba_.data());
  page_.Show(rgba_.data(), frame_->width, frame_->height);
  shown_ = true;
  shownChanges_ = frame_->changes;
}

}  // namespace vekshow
