// The graphics screen on the desktop: a full-screen X window that shows the
// screen's colour indices through the EGA palette, and the keyboard of that
// window. Keys typed into the terminal while the picture stands count as
// well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/break_key.h"
#include "platform/host/terminal_keys.h"
#include "platform/key_codes.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/screen.h"

// Xlib's event (its XEvent), for the window's own handlers; the name is
// Xlib's.
union _XEvent;  // NOLINT(bugprone-reserved-identifier)

namespace vekshow {

// The adapter codes the window offers.
inline constexpr std::int16_t kAdapterVga = 9;
inline constexpr std::int16_t kAdapterNone = -2;

// Closing the window is taken as a press of Esc.
inline constexpr Keystroke kWindowClosedKey = {kCharEsc, kScanEsc};

// Where the screen stands in the window: scaled by the largest whole factor
// that fits (at least 1), centred; left and top may be negative when even
// one screen pixel per window pixel does not fit.
struct WindowLayout {
  int scale = 1;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
WindowLayout ComputeLayout(int windowWidth, int windowHeight, int frameWidth, int frameHeight);

// The PC keyboard's scan code of a key, by its place on the keyboard, from
// its X key code (on Linux the kernel's key code plus 8); 0 when it has none.
std::uint8_t PcScanCode(unsigned keycode);

// The modifiers a key press comes with, as the PC keyboard knows them.
inline constexpr unsigned kModShift = 1;
inline constexpr unsigned kModCtrl = 2;
inline constexpr unsigned kModAlt = 4;  // the left Alt: the right one is AltGr on many layouts
inline constexpr unsigned kModNumLock = 8;
inline constexpr unsigned kModGui = 16;

// The modifiers of an X key event's state: `numLockMask` is the modifier
// bit Num Lock has on this keyboard, and Alt counts only while the left Alt
// key is held.
unsigned KeyModifiers(unsigned state, unsigned numLockMask, bool leftAltHeld);

// What a key press in the window gives.
enum class KeyVerdict {
  kNone,         // no keystroke (a modifier alone, an unused combination)
  kKeystroke,    // `key` is the keystroke
  kTextFollows,  // the character the press types, if any, gives the
                 // keystroke; `key` holds the scan code for it
  kBreak,        // Ctrl+C or Ctrl+Break
};
// `keycode` is the X key code, `keysym` (an X KeySym) what the layout puts
// on the key without Shift (its first level in the keyboard's current
// group), and `modifiers` the kMod bits.
KeyVerdict TranslateKeyDown(unsigned keycode, unsigned long keysym, unsigned modifiers, Keystroke& key);

// The keystroke of the character a key types: `keysym` is the symbol the
// press gives with its modifiers. False when it types no character, or one
// that code page 437 lacks.
bool TypedKeystroke(unsigned long keysym, std::uint8_t scanCode, Keystroke& key);

// Keeps a copy of what the window shows (300 KB): give it static storage.
class X11Window final : public Presenter, public KeySource {
 public:
  // `terminal` may be null when there is no terminal to watch.
  explicit X11Window(BreakKey& breakKey, TerminalKeys* terminal = nullptr);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  std::int16_t DetectAdapter() override;
  bool OpenWindow(const Framebuffer& frame) override;
  void FrameChanged() override;
  void CloseWindow() override;
  void NameWindow(const BoundedText& name) override;

  bool TakeKeystroke(Keystroke& key) override;
  void WaitForInput(const BreakKey& breakKey) override;
  void ShowFinishedScreen() override;

  // The open window's X id, 0 when there is none.
  unsigned long XWindow() const { return window_; }
  // Whether the window's picture goes to the X server through shared memory.
  bool SharesImageMemory() const { return shmAttached_; }

 private:
  enum class Wake { kWindow, kTerminal, kBreak, kNothing };
  struct Area {
    int left = 0;
    int top = 0;
    int right = 0;  // one past
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    void Add(int x, int y, int width, int height);
  };

  bool ChooseVisual();
  void InternAtoms();
  bool CreateFullScreenWindow();
  void SetTitle();
  void HandleWindowEvents();
  void HandleEvent(::_XEvent& event);
  void HandleKeyPress(::_XEvent& event);
  void HandleClientMessage(const ::_XEvent& event);
  unsigned NumLockMask();
  void QueueKeystroke(const Keystroke& key);
  void GiveCloseKey();
  void PresentIfNeeded();
  bool PrepareImage();
  bool CreateSharedImage(int width, int height);
  void DestroyImage();
  void ExpandChangedRows();
  void ExpandRow(const std::uint8_t* source, std::uint8_t* target) const;
  void SendArea(const Area& area);
  Wake BlockForInput();

  BreakKey& break_;
  TerminalKeys* terminal_;
  // "NAME – VekShow" in UTF-8, as desktop viewers title their windows.
  char title_[4 * kMaxTextLength + 16] = "VekShow";
  bool terminalGone_ = false;

  // The X connection, the visual the window is made in, and the image
  // the window is drawn from: Xlib's own types, seen only by the window's
  // code.
  struct XState;
  std::unique_ptr<XState> x_;
  bool detected_ = false;
  unsigned numLockMask_ = 0;
  bool numLockKnown_ = false;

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
  std::uint64_t lastPresentMs_ = 0;

  // Keys pressed in the window, oldest first.
  static constexpr int kQueueSize = 64;
  Keystroke queue_[kQueueSize] = {};
  int queueHead_ = 0;
  int queueCount_ = 0;
  bool closeKeyGiven_ = false;
  bool leftAltHeld_ = false;

  std::uint8_t shown_[kScreenWidth * kMaxScreenHeight] = {};
};

}  // namespace vekshow
