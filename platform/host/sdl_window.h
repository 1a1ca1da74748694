// The graphics screen on the desktop: a full-screen SDL window that shows
// the screen's colour indices through the EGA palette, and the keyboard of
// that window. Keys typed into the terminal while the picture stands count
// as well.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "platform/break_key.h"
#include "platform/host/terminal_keys.h"
#include "platform/key_codes.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/screen.h"

namespace vekshow {

// The adapter codes the window offers.
inline constexpr std::int16_t kAdapterVga = 9;
inline constexpr std::int16_t kAdapterNone = -2;

// Closing the window is taken as a press of Esc.
inline constexpr Keystroke kWindowClosedKey = {kCharEsc, kScanEsc};

// The EGA default palette as 0xRRGGBB; indices from 16 up wrap to the
// sixteen colours.
std::uint32_t EgaColour(std::uint8_t index);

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

// The PC keyboard's scan code of a key, by its position; 0 when it has none.
std::uint8_t PcScanCode(SDL_Scancode scancode);

// What a key press in the window gives.
enum class KeyVerdict {
  kNone,         // no keystroke (a modifier alone, an unused combination)
  kKeystroke,    // `key` is the keystroke
  kTextFollows,  // the text this press types, if any, gives the keystroke;
                 // `key` holds the scan code for it
  kBreak,        // Ctrl+C or Ctrl+Break
};
KeyVerdict TranslateKeyDown(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers, Keystroke& key);

// Takes the next character of typed UTF-8 text that code page 437 has, as a
// keystroke with the given scan code, and moves `text` past it. Characters
// code page 437 lacks are skipped. False at the end of the text.
bool TakeTextKeystroke(const char*& text, std::uint8_t scanCode, Keystroke& key);

// Keeps a copy of what the window shows (300 KB): give it static storage.
class SdlWindow final : public Presenter, public KeySource {
 public:
  // `terminal` may be null when there is no terminal to watch. The window
  // is shown through SDL's X11 video driver whatever the environment asks
  // for (SDL_VIDEODRIVER); tests may pass SDL's "dummy".
  explicit SdlWindow(BreakKey& breakKey, TerminalKeys* terminal = nullptr, const char* videoDriver = "x11");
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  std::int16_t DetectAdapter() override;
  bool OpenWindow(const Framebuffer& frame) override;
  void FrameChanged() override;
  void CloseWindow() override;
  void NameWindow(const BoundedText& name) override;

  bool TakeKeystroke(Keystroke& key) override;
  void WaitForInput(const BreakKey& breakKey) override;
  void ShowFinishedScreen() override;

  // The open window, null when there is none.
  SDL_Window* Window() const { return window_; }

 private:
  enum class Wake { kWindow, kTerminal, kBreak, kNothing };

  SDL_Window* CreateFullScreenWindow(int width, int height);
  void SetTitleOnX();
  void HandleWindowEvents();
  void HandleEvent(const SDL_Event& event);
  void QueueKeystroke(const Keystroke& key);
  void GiveCloseKey();
  bool PresentIfNeeded();
  void PrepareSurface(SDL_Surface* surface);
  bool BlitChangedRows(SDL_Surface* surface, SDL_Rect& updated);
  void ExpandRow(const std::uint8_t* source, std::uint8_t* target, int surfaceWidth, int bytesPerPixel) const;
  Wake BlockForInput();

  BreakKey& break_;
  TerminalKeys* terminal_;
  const char* videoDriver_;
  // "NAME – VekShow" in UTF-8, as desktop viewers title their windows.
  char title_[4 * kMaxTextLength + 16] = "VekShow";
  bool terminalGone_ = false;
  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  const Framebuffer* frame_ = nullptr;

  // What the window shows: the surface it was drawn on, the layout there,
  // the palette in the surface's format, and the indices last blitted.
  SDL_Surface* surface_ = nullptr;
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  WindowLayout layout_;
  std::uint32_t mapped_[16] = {};
  std::uint64_t shownChanges_ = 0;
  bool surfaceStale_ = true;
  bool exposed_ = false;
  std::uint32_t lastPresentTicks_ = 0;

  // The X connection of the window, to sleep on while the picture stands.
  void* xDisplay_ = nullptr;
  unsigned long xWindow_ = 0;
  int xFd_ = -1;

  // Keys pressed in the window, oldest first.
  static constexpr int kQueueSize = 64;
  Keystroke queue_[kQueueSize] = {};
  int queueHead_ = 0;
  int queueCount_ = 0;
  // What a text event stands for: the press just before it has given its
  // keystroke already, or types this text; or no press came just before.
  enum class PressText { kUnrelated, kAlreadyGiven, kTyped };
  PressText pressText_ = PressText::kUnrelated;
  std::uint8_t textScanCode_ = 0;
  bool closeKeyGiven_ = false;

  std::uint8_t shown_[kScreenWidth * kMaxScreenHeight] = {};
};

}  // namespace vekshow
