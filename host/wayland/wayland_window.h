// The graphics screen on a Wayland desktop: a full-screen xdg-shell window
// that shows the screen's colour indices through the EGA palette in shared
// memory buffers, at the output's own pixels, and the keyboard of that
// window, read through xkbcommon with the compositor's keymap. Keys typed
// into the terminal while the picture stands count as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/window/desktop_window.h"
#include "host/window/terminal_keys.h"
#include "platform/console/break_key.h"
#include "platform/screen/presenter.h"
#include "platform/screen/screen.h"

namespace vekshow {

// The desktop names the window's program by this (its desktop entry).
inline constexpr const char* kWaylandAppId = "vekshow";

// The buffer's length in device pixels for `length` surface pixels at a
// fractional scale of `scale120` 120ths, rounded half away from zero as
// the compositor rounds it.
int DeviceLength(int length, std::uint32_t scale120);

// Keeps a copy of what each of its buffers shows (300 KB each): give it
// static storage.
class WaylandWindow final : public DesktopWindow {
 public:
  // `terminal` may be null when there is no terminal to watch.
  explicit WaylandWindow(BreakKey& breakKey, TerminalKeys* terminal = nullptr);
  ~WaylandWindow() override;

  void ShowFinishedScreen() override;
  bool HasWindow() const override { return open_; }

  void SettleDisplay() override;

  // What the window stands at: its size in surface pixels, and the buffer
  // it is drawn into, in device pixels, once the compositor has sized it.
  int SurfaceWidth() const { return surfaceWidth_; }
  int SurfaceHeight() const { return surfaceHeight_; }
  int BufferWidth() const { return bufferWidth_; }
  int BufferHeight() const { return bufferHeight_; }
  // How the buffer is scaled to the surface: a whole buffer scale, or a
  // fractional one (in 120ths) through a viewport; 0 when not in use.
  int BufferScale() const { return bufferScale_; }
  std::uint32_t FractionalScale() const { return usesViewport_ ? fractionalScale_ : 0; }
  // Frames the compositor has shown (its frame callbacks).
  std::uint64_t FramesShown() const { return framesShown_; }

 private:
  // The protocol's listeners: plain functions, as its C interface wants
  // them, that hand each event to the window.
  struct Events;
  struct WlState;
  struct Buffer;
  static constexpr int kBufferCount = 3;
  static constexpr std::size_t kMaxHeldKeys = 64;
  static constexpr int kMaxOutputs = 8;

  // WAYLAND_DISPLAY names a compositor that answers and offers what the
  // window needs (xdg-shell and shared memory).
  bool ConnectToDisplay() override;
  bool ShowWindow(const Framebuffer& frame) override;
  void DestroyWindow() override;
  void Disconnect();
  bool RoundTrip();
  void HandleWindowEvents() override;
  void CheckConnection(int result);
  void PresentIfNeeded(bool finished);
  void ChooseSurfaceSize(int& width, int& height) const;
  std::uint32_t ChosenScale120(int width, int height) const;
  Buffer* FreeBuffer(int width, int height);
  bool DrawInto(Buffer& buffer);
  void DestroyBuffers();
  void CompileKeymap();
  void ForgetKeymapText();
  void DamageRows(int top, int bottom, int width);
  void SetTitle();
  void ShowTitle() override;

  // The key wait's view of the connection.
  void ServeWindow() override;
  int PrepareToSleep() override;
  void WokeUp(bool readable) override;

  // The compositor's keymap, not yet compiled: its descriptor and size.
  int keymapFd_ = -1;
  std::size_t keymapSize_ = 0;
  // A keyboard came while the window stood, after the seat had said what
  // it had; the keys its first enter holds, pressed once the modifiers are
  // known.
  bool seatKnown_ = false;
  bool keyboardCameLate_ = false;
  unsigned pressedBeforeEnter_[kMaxHeldKeys] = {};
  std::size_t pressedBeforeEnterCount_ = 0;

  std::unique_ptr<WlState> wl_;
  // The compositor left a round trip unanswered for the display's time:
  // it is not waited for again.
  bool silent_ = false;
  bool open_ = false;
  const Framebuffer* frame_ = nullptr;
  bool readPrepared_ = false;

  // What the compositor asked for and what the window shows.
  bool configured_ = false;
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  int bufferWidth_ = 0;
  int bufferHeight_ = 0;
  int bufferScale_ = 0;
  bool usesViewport_ = false;
  std::uint32_t fractionalScale_ = 0;
  std::uint64_t framesShown_ = 0;
  std::uint64_t shownChanges_ = 0;
  bool everShown_ = false;

  std::uint8_t shown_[kBufferCount][kScreenWidth * kMaxScreenHeight] = {};
};

}  // namespace vekshow
