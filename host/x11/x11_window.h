// The graphics screen on an X display: a full-screen X window that shows
// the screen's colour indices through the EGA palette, and the keyboard of
// that window, read through xkbcommon with the X server's keymap. Keys
// typed into the terminal while the picture stands count as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/window/desktop_window.h"
#include "host/window/host_window.h"
#include "host/window/terminal_keys.h"
#include "host/window/window_layout.h"
#include "platform/console/break_key.h"
#include "platform/screen/presenter.h"
#include "platform/screen/screen.h"

// Xlib's event (its XEvent), for the window's own handlers; the name is
// Xlib's.
union _XEvent;     // NOLINT(bugprone-reserved-identifier)
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier)

namespace vekshow {

// Keeps a copy of what the window shows (300 KB): give it static storage.
class X11Window final : public DesktopWindow {
 public:
  // `terminal` may be null when there is no terminal to watch.
  explicit X11Window(BreakKey& breakKey, TerminalKeys* terminal = nullptr);
  ~X11Window() override;

  void ShowFinishedScreen() override;
  bool HasWindow() const override { return window_ != 0; }

  void SettleDisplay() override;

  // The open window's X id, 0 when there is none.
  unsigned long XWindow() const { return window_; }
  // Whether the window's picture goes to the X server through shared memory.
  bool SharesImageMemory() const { return shmAttached_; }

 private:
  struct Area {
    int left = 0;
    int top = 0;
    int right = 0;  // one past
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    void Add(int x, int y, int width, int height);
  };

  // DISPLAY names an X display that answers and has a TrueColor visual
  // for the screen's colours.
  bool ConnectToDisplay() override;
  ::_XDisplay* ConnectToServer();
  bool AwaitServer();
  bool ShowWindow(const Framebuffer& frame) override;
  void DestroyWindow() override;
  bool ChooseVisual();
  bool CreateFullScreenWindow();
  void SetTitle();
  void ShowTitle() override;
  void HandleWindowEvents() override;
  void HandleEvent(::_XEvent& event);
  void HandleKeyPress(::_XEvent& event);
  void HandleClientMessage(const ::_XEvent& event);
  bool LoadKeymap();
  void PresentIfNeeded();
  bool PrepareImage();
  bool CreateSharedImage(int width, int height);
  void DestroyImage();
  void ExpandChangedRows();
  void ExpandRow(const std::uint8_t* source, std::uint8_t* target) const;
  void SendArea(const Area& area);

  // The key wait's view of the connection.
  void ServeWindow() override;
  int PrepareToSleep() override;

  bool keymapStale_ = true;

  // The X connection, the visual the window is made in, and the image
  // the window is drawn from: Xlib's own types, seen only by the window's
  // code.
  struct XState;
  std::unique_ptr<XState> x_;
  // The server left a request unanswered for the display's time: it is
  // not waited for again.
  bool silent_ = false;

  unsigned long window_ = 0;
  const Framebuffer* frame_ = nullptr;
  int windowWidth_ = 0;
  int windowHeight_ = 0;

  // What the window shows: the image (the screen's part of the window),
  // the layout there, the palette in the visual's pixels, and the indices
  // last expanded into the image.
  bool shmAttached_ = false;
  int imageLeft_ = 0;  // where the image stands in the window
  int imageTop_ = 0;
  WindowLayout layout_;
  unsigned long mapped_[16] = {};
  std::uint64_t shownChanges_ = 0;
  bool imageStale_ = true;
  Area exposed_;

  std::uint8_t shown_[kScreenWidth * kMaxScreenHeight] = {};
};

}  // namespace vekshow
