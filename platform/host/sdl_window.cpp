#include "platform/host/sdl_window.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/code_page_437.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/key_codes.h"

#ifdef VEKSHOW_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace vekshow {

namespace {

constexpr std::uint32_t kEgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

#ifdef VEKSHOW_HAVE_X11
// The run's end when the X server goes away: the display is lost, as when
// none was found.
constexpr int kDisplayLostExitCode = 1;

// The X connection is gone: nothing more can be done with it, not even
// closing the window. Xlib's own handler would end through exit(), whose
// clean-up then waits on the dead connection for ever; so end at once,
// with the terminal's own settings back.
int OnDisplayLost(Display*) {
  RestoreHostTerminal();
  _exit(kDisplayLostExitCode);
}
#endif

// While drawing, the window is brought up to date at most this often.
constexpr std::uint32_t kPresentIntervalMs = 30;

// Without the X connection to sleep on, the window's events are looked at
// this often while the picture stands.
constexpr int kEventSliceMs = 20;

// PC scan codes by SDL scancode, for the keys of the PC keyboard.
struct ScanCodeEntry {
  SDL_Scancode scancode;
  int pc;
};
// clang-format off
constexpr ScanCodeEntry kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, kScanEsc},         {SDL_SCANCODE_1, kScan1},
    {SDL_SCANCODE_2, kScan1 + 1},            {SDL_SCANCODE_3, kScan1 + 2},
    {SDL_SCANCODE_4, kScan1 + 3},            {SDL_SCANCODE_5, kScan1 + 4},
    {SDL_SCANCODE_6, kScan1 + 5},            {SDL_SCANCODE_7, kScan1 + 6},
    {SDL_SCANCODE_8, kScan1 + 7},            {SDL_SCANCODE_9, kScan1 + 8},
    {SDL_SCANCODE_0, kScan0},                {SDL_SCANCODE_MINUS, kScanMinus},
    {SDL_SCANCODE_EQUALS, kScanEquals},      {SDL_SCANCODE_BACKSPACE, kScanBackspace},
    {SDL_SCANCODE_TAB, kScanTab},            {SDL_SCANCODE_Q, kScanQ},
    {SDL_SCANCODE_W, kScanW},                {SDL_SCANCODE_E, kScanE},
    {SDL_SCANCODE_R, kScanR},                {SDL_SCANCODE_T, kScanT},
    {SDL_SCANCODE_Y, kScanY},                {SDL_SCANCODE_U, kScanU},
    {SDL_SCANCODE_I, kScanI},                {SDL_SCANCODE_O, kScanO},
    {SDL_SCANCODE_P, kScanP},                {SDL_SCANCODE_LEFTBRACKET, kScanLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, kScanRightBracket}, {SDL_SCANCODE_RETURN, kScanEnter},
    {SDL_SCANCODE_LCTRL, kScanCtrl},         {SDL_SCANCODE_A, kScanA},
    {SDL_SCANCODE_S, kScanS},                {SDL_SCANCODE_D, kScanD},
    {SDL_SCANCODE_F, kScanF},                {SDL_SCANCODE_G, kScanG},
    {SDL_SCANCODE_H, kScanH},                {SDL_SCANCODE_J, kScanJ},
    {SDL_SCANCODE_K, kScanK},                {SDL_SCANCODE_L, kScanL},
    {SDL_SCANCODE_SEMICOLON, kScanSemicolon}, {SDL_SCANCODE_APOSTROPHE, kScanApostrophe},
    {SDL_SCANCODE_GRAVE, kScanGrave},        {SDL_SCANCODE_LSHIFT, kScanLeftShift},
    {SDL_SCANCODE_BACKSLASH, kScanBackslash}, {SDL_SCANCODE_NONUSHASH, kScanBackslash},
    {SDL_SCANCODE_Z, kScanZ},                {SDL_SCANCODE_X, kScanX},
    {SDL_SCANCODE_C, kScanC},                {SDL_SCANCODE_V, kScanV},
    {SDL_SCANCODE_B, kScanB},                {SDL_SCANCODE_N, kScanN},
    {SDL_SCANCODE_M, kScanM},                {SDL_SCANCODE_COMMA, kScanComma},
    {SDL_SCANCODE_PERIOD, kScanPeriod},      {SDL_SCANCODE_SLASH, kScanSlash},
    {SDL_SCANCODE_RSHIFT, kScanRightShift},  {SDL_SCANCODE_KP_MULTIPLY, kScanKeypadMultiply},
    {SDL_SCANCODE_LALT, kScanAlt},           {SDL_SCANCODE_SPACE, kScanSpace},
    {SDL_SCANCODE_CAPSLOCK, kScanCapsLock},  {SDL_SCANCODE_F1, kScanF1},
    {SDL_SCANCODE_F2, kScanF1 + 1},          {SDL_SCANCODE_F3, kScanF1 + 2},
    {SDL_SCANCODE_F4, kScanF1 + 3},          {SDL_SCANCODE_F5, kScanF1 + 4},
    {SDL_SCANCODE_F6, kScanF6},              {SDL_SCANCODE_F7, kScanF6 + 1},
    {SDL_SCANCODE_F8, kScanF6 + 2},          {SDL_SCANCODE_F9, kScanF6 + 3},
    {SDL_SCANCODE_F10, kScanF10},            {SDL_SCANCODE_NUMLOCKCLEAR, kScanNumLock},
    {SDL_SCANCODE_SCROLLLOCK, kScanScrollLock}, {SDL_SCANCODE_KP_7, kScanHome},
    {SDL_SCANCODE_KP_8, kScanUp},            {SDL_SCANCODE_KP_9, kScanPgUp},
    {SDL_SCANCODE_KP_MINUS, kScanKeypadMinus}, {SDL_SCANCODE_KP_4, kScanLeft},
    {SDL_SCANCODE_KP_5, kScanKeypadFive},    {SDL_SCANCODE_KP_6, kScanRight},
    {SDL_SCANCODE_KP_PLUS, kScanKeypadPlus}, {SDL_SCANCODE_KP_1, kScanEnd},
    {SDL_SCANCODE_KP_2, kScanDown},          {SDL_SCANCODE_KP_3, kScanPgDn},
    {SDL_SCANCODE_KP_0, kScanIns},           {SDL_SCANCODE_KP_PERIOD, kScanDel},
    {SDL_SCANCODE_NONUSBACKSLASH, kScanExtraBackslash}, {SDL_SCANCODE_F11, kScanF11Key},
    {SDL_SCANCODE_F12, kScanF12Key},         {SDL_SCANCODE_KP_ENTER, kScanEnter},
    {SDL_SCANCODE_KP_DIVIDE, kScanSlash},    {SDL_SCANCODE_RCTRL, kScanCtrl},
    {SDL_SCANCODE_RALT, kScanAlt},           {SDL_SCANCODE_HOME, kScanHome},
    {SDL_SCANCODE_UP, kScanUp},              {SDL_SCANCODE_PAGEUP, kScanPgUp},
    {SDL_SCANCODE_LEFT, kScanLeft},          {SDL_SCANCODE_RIGHT, kScanRight},
    {SDL_SCANCODE_END, kScanEnd},            {SDL_SCANCODE_DOWN, kScanDown},
    {SDL_SCANCODE_PAGEDOWN, kScanPgDn},      {SDL_SCANCODE_INSERT, kScanIns},
    {SDL_SCANCODE_DELETE, kScanDel},
};
// clang-format on

// The cursor block's keys, alone and with Ctrl, as the BIOS gives them.
struct CursorKeyEntry {
  SDL_Scancode scancode;
  SDL_Scancode keypad;  // the same key on the keypad without Num Lock
  std::uint8_t plain;
  std::uint8_t withCtrl;
};
constexpr CursorKeyEntry kCursorKeys[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, kScanHome, kExtCtrlHome},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, kScanUp, kExtCtrlUp},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, kScanPgUp, kExtCtrlPgUp},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, kScanLeft, kExtCtrlLeft},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, kScanRight, kExtCtrlRight},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, kScanEnd, kExtCtrlEnd},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, kScanDown, kExtCtrlDown},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, kScanPgDn, kExtCtrlPgDn},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, kScanIns, kExtCtrlIns},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, kScanDel, kExtCtrlDel},
};

// Pause alone holds the machine and gives no keystroke either.
bool IsModifierOrLockKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_PAUSE: return true;
    default: return false;
  }
}

Keystroke Extended(std::uint8_t scanCode) { return Keystroke{0, scanCode}; }

// Function keys: F1 to F10, with Shift, Ctrl or Alt each a run of its own;
// F11 and F12 likewise, two codes a run.
bool TranslateFunctionKey(SDL_Scancode scancode, bool shift, bool ctrl, bool alt, Keystroke& key) {
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    int n = scancode - SDL_SCANCODE_F1;
    int base = alt ? kExtAltF1 : ctrl ? kExtCtrlF1 : shift ? kExtShiftF1 : kScanF1;
    key = Extended(static_cast<std::uint8_t>(base + n));
    return true;
  }
  if (scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12) {
    int n = scancode - SDL_SCANCODE_F11;
    int base = alt ? kExtAltF11 : ctrl ? kExtCtrlF11 : shift ? kExtShiftF11 : kExtF11;
    key = Extended(static_cast<std::uint8_t>(base + n));
    return true;
  }
  return false;
}

bool TranslateCursorKey(SDL_Scancode scancode, bool ctrl, bool numLock, Keystroke& key) {
  for (const CursorKeyEntry& entry : kCursorKeys) {
    if (entry.scancode == scancode || (entry.keypad == scancode && !numLock)) {
      key = Extended(ctrl ? entry.withCtrl : entry.plain);
      return true;
    }
  }
  return false;
}

// The characters Ctrl makes of a key, by the key's character.
bool TranslateCtrlKey(SDL_Keycode keycode, std::uint8_t scan, Keystroke& key) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) {
    key = Keystroke{static_cast<std::uint8_t>(keycode - SDLK_a + 1), scan};
    return true;
  }
  std::uint8_t code = 0;
  switch (keycode) {
    case SDLK_LEFTBRACKET: code = 27; break;
    case SDLK_BACKSLASH: code = 28; break;
    case SDLK_RIGHTBRACKET: code = 29; break;
    case SDLK_SPACE: code = 32; break;
    default: return false;
  }
  key = Keystroke{code, scan};
  return true;
}

// Alt with a letter gives the letter key's scan code, Alt with a digit of
// the top row a code of its own.
bool TranslateAltKey(SDL_Scancode scancode, std::uint8_t scan, Keystroke& key) {
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    key = Extended(static_cast<std::uint8_t>(kExtAlt1 + (scancode - SDL_SCANCODE_1)));
    return true;
  }
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    key = Extended(scan);
    return true;
  }
  return false;
}

char32_t NextCodePoint(const char*& text) {
  auto byte = [&](int i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0) {
    ++text;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      text += i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i) & 0x3F);
  }
  text += length;
  return c;
}

void StorePixel(std::uint8_t* at, int bytesPerPixel, std::uint32_t value) {
  switch (bytesPerPixel) {
    case 4: {
      std::uint32_t v = value;
      std::memcpy(at, &v, 4);
      break;
    }
    case 3:
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
      at[0] = static_cast<std::uint8_t>(value);
      at[1] = static_cast<std::uint8_t>(value >> 8);
      at[2] = static_cast<std::uint8_t>(value >> 16);
#else
      at[0] = static_cast<std::uint8_t>(value >> 16);
      at[1] = static_cast<std::uint8_t>(value >> 8);
      at[2] = static_cast<std::uint8_t>(value);
#endif
      break;
    case 2: {
      std::uint16_t v = static_cast<std::uint16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    default: at[0] = static_cast<std::uint8_t>(value); break;
  }
}

// SDL connects to the session bus as it starts; without one, the bus
// library would launch a bus daemon, which writes its address under the
// home directory. Tell it there is none.
void KeepSessionBusFromBeingLaunched() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  char socketPath[512];
  if (runtimeDir != nullptr &&
      std::snprintf(socketPath, sizeof socketPath, "%s/bus", runtimeDir) < static_cast<int>(sizeof socketPath) &&
      access(socketPath, F_OK) == 0)
    return;
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 0);
}

bool HasPlainWindowSurface(const char* driver) {
  return driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

std::uint32_t EgaColour(std::uint8_t index) { return kEgaPalette[index & 15]; }

WindowLayout ComputeLayout(int windowWidth, int windowHeight, int frameWidth, int frameHeight) {
  WindowLayout layout;
  if (frameWidth <= 0 || frameHeight <= 0) return layout;
  layout.scale = std::max(1, std::min(windowWidth / frameWidth, windowHeight / frameHeight));
  layout.width = frameWidth * layout.scale;
  layout.height = frameHeight * layout.scale;
  layout.left = (windowWidth - layout.width) / 2;
  layout.top = (windowHeight - layout.height) / 2;
  return layout;
}

std::uint8_t PcScanCode(SDL_Scancode scancode) {
  for (const ScanCodeEntry& entry : kScanCodes)
    if (entry.scancode == scancode) return static_cast<std::uint8_t>(entry.pc);
  return 0;
}

KeyVerdict TranslateKeyDown(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers, Keystroke& key) {
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  // The right Alt is AltGr on many layouts and types characters.
  const bool alt = (modifiers & KMOD_LALT) != 0;
  const bool numLock = (modifiers & KMOD_NUM) != 0;
  const std::uint8_t scan = PcScanCode(scancode);
  key = Keystroke{};

  if (ctrl && (keycode == SDLK_c || keycode == SDLK_PAUSE || scancode == SDL_SCANCODE_PAUSE)) return KeyVerdict::kBreak;
  if (TranslateFunctionKey(scancode, shift, ctrl, alt, key)) return KeyVerdict::kKeystroke;
  if (TranslateCursorKey(scancode, ctrl, numLock, key)) return KeyVerdict::kKeystroke;

  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      key = Keystroke{static_cast<std::uint8_t>(ctrl ? kCharLineFeed : kCharEnter), kScanEnter};
      return KeyVerdict::kKeystroke;
    case SDL_SCANCODE_ESCAPE: key = Keystroke{kCharEsc, kScanEsc}; return KeyVerdict::kKeystroke;
    case SDL_SCANCODE_BACKSPACE:
      key = Keystroke{static_cast<std::uint8_t>(ctrl ? kCharCtrlBackspace : kCharBackspace), kScanBackspace};
      return KeyVerdict::kKeystroke;
    case SDL_SCANCODE_TAB:
      key = shift ? Extended(kScanTab) : Keystroke{kCharTab, kScanTab};
      return KeyVerdict::kKeystroke;
    case SDL_SCANCODE_KP_5:
      if (!numLock) return KeyVerdict::kNone;
      break;
    default: break;
  }

  if ((modifiers & KMOD_GUI) != 0) return KeyVerdict::kNone;
  if (ctrl) return TranslateCtrlKey(keycode, scan, key) ? KeyVerdict::kKeystroke : KeyVerdict::kNone;
  if (alt) return TranslateAltKey(scancode, scan, key) ? KeyVerdict::kKeystroke : KeyVerdict::kNone;

  // Any other key gives what it types, if it types anything.
  if (IsModifierOrLockKey(scancode)) return KeyVerdict::kNone;
  key.scanCode = scan;
  return KeyVerdict::kTextFollows;
}

bool TakeTextKeystroke(const char*& text, std::uint8_t scanCode, Keystroke& key) {
  while (*text != '\0') {
    int code = CodePage437FromUnicode(NextCodePoint(text));
    if (code >= 0) {
      key = Keystroke{static_cast<std::uint8_t>(code), scanCode};
      return true;
    }
  }
  return false;
}

SdlWindow::SdlWindow(BreakKey& breakKey, TerminalKeys* terminal, const char* videoDriver)
    : break_(breakKey), terminal_(terminal), videoDriver_(videoDriver) {}

void SdlWindow::NameWindow(const BoundedText& name) {
  static const char kProgram[] = " \u2013 VekShow";
  std::size_t used = CodePage437ToUtf8(name.chars, name.length, title_, sizeof title_ - sizeof kProgram);
  std::memcpy(title_ + used, kProgram, sizeof kProgram);
  if (window_ == nullptr) return;
  SDL_SetWindowTitle(window_, title_);
  SetTitleOnX();
}

// SDL sets the UTF-8 title only where the locale can spell it as well; the
// window manager reads _NET_WM_NAME, which is UTF-8 whatever the locale.
void SdlWindow::SetTitleOnX() {
#ifdef VEKSHOW_HAVE_X11
  if (xDisplay_ == nullptr) return;
  auto* display = static_cast<Display*>(xDisplay_);
  char nameAtom[] = "_NET_WM_NAME";
  char utf8Atom[] = "UTF8_STRING";
  char* names[2] = {nameAtom, utf8Atom};
  Atom atoms[2];
  XInternAtoms(display, names, 2, False, atoms);
  XChangeProperty(display, static_cast<::Window>(xWindow_), atoms[0], atoms[1], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title_), static_cast<int>(std::strlen(title_)));
  XFlush(display);
#endif
}

SdlWindow::~SdlWindow() {
  CloseWindow();
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::int16_t SdlWindow::DetectAdapter() {
  if (!videoStarted_) {
    // The break key needs SIGINT itself; the window surface must not be
    // shown through OpenGL, whose shader cache is written to disk; the
    // picture stays up while the terminal has the focus; and holding off
    // the screen saver would take a session bus, which SDL would even try
    // to start.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_OVERRIDE);
    KeepSessionBusFromBeingLaunched();
    // Only X11 gives SDL a window surface without OpenGL (on a Wayland
    // desktop its X server serves): an inherited SDL_VIDEODRIVER must not
    // choose another. SDL's dummy display stands in for it in tests.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, videoDriver_, SDL_HINT_OVERRIDE);
    videoStarted_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (videoStarted_ && !HasPlainWindowSurface(SDL_GetCurrentVideoDriver())) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      videoStarted_ = false;
    }
    if (videoStarted_) {
#ifdef VEKSHOW_HAVE_X11
      XSetIOErrorHandler(OnDisplayLost);
#endif
      SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
      SDL_StartTextInput();
    }
  }
  return videoStarted_ ? kAdapterVga : kAdapterNone;
}

bool SdlWindow::OpenWindow(const Framebuffer& frame) {
  if (!videoStarted_ || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.width > kScreenWidth || frame.height > kMaxScreenHeight)
    return false;
  if (window_ == nullptr) {
    window_ = CreateFullScreenWindow(frame.width, frame.height);
    if (window_ == nullptr) return false;
    SDL_ShowCursor(SDL_DISABLE);
  }
  frame_ = &frame;
  surface_ = nullptr;
  surfaceStale_ = true;
  exposed_ = false;
  shownChanges_ = frame.changes;
  closeKeyGiven_ = false;
  pressText_ = PressText::kUnrelated;
  lastPresentTicks_ = SDL_GetTicks();
  return true;
}

// Under X11 the window is made as a borderless window the size of the
// desktop that asks the window manager for full screen before it is
// mapped, and mapped without waiting: SDL's own full-screen window waits
// for the map and then for the window manager to resize a window that
// already has its size, which takes a tenth of a second. The first present
// and the key wait catch up with the map.
SDL_Window* SdlWindow::CreateFullScreenWindow(int width, int height) {
  const char* title = title_;
#ifdef VEKSHOW_HAVE_X11
  const char* driver = SDL_GetCurrentVideoDriver();
  SDL_Rect desktop;
  if (driver != nullptr && std::strcmp(driver, "x11") == 0 && SDL_GetDisplayBounds(0, &desktop) == 0) {
    SDL_Window* window =
        SDL_CreateWindow(title, desktop.x, desktop.y, desktop.w, desktop.h, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      Display* display = info.info.x11.display;
      char stateName[] = "_NET_WM_STATE";
      char fullScreenName[] = "_NET_WM_STATE_FULLSCREEN";
      char* names[2] = {stateName, fullScreenName};
      Atom atoms[2];
      XInternAtoms(display, names, 2, False, atoms);
      XChangeProperty(display, info.info.x11.window, atoms[0], XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&atoms[1]), 1);
      xDisplay_ = display;
      xWindow_ = info.info.x11.window;
      SetTitleOnX();
      XMapRaised(display, info.info.x11.window);
      XFlush(display);
      xFd_ = ConnectionNumber(display);
      return window;
    }
    if (window != nullptr) SDL_DestroyWindow(window);
  }
#endif
  return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                          SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlWindow::FrameChanged() {
  if (window_ == nullptr) return;
  if (SDL_GetTicks() - lastPresentTicks_ < kPresentIntervalMs) return;
  HandleWindowEvents();
  PresentIfNeeded();
  lastPresentTicks_ = SDL_GetTicks();
}

void SdlWindow::CloseWindow() {
  if (window_ == nullptr) return;
  SDL_DestroyWindow(window_);
#ifdef VEKSHOW_HAVE_X11
  if (xDisplay_ != nullptr) XFlush(static_cast<Display*>(xDisplay_));
#endif
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_ShowCursor(SDL_ENABLE);
  window_ = nullptr;
  frame_ = nullptr;
  surface_ = nullptr;
  xDisplay_ = nullptr;
  xWindow_ = 0;
  xFd_ = -1;
}

bool SdlWindow::TakeKeystroke(Keystroke& key) {
  if (queueCount_ == 0 && window_ != nullptr) HandleWindowEvents();
  if (queueCount_ > 0) {
    key = queue_[queueHead_];
    queueHead_ = (queueHead_ + 1) % kQueueSize;
    --queueCount_;
    return true;
  }
  return terminal_ != nullptr && terminal_->TakeTerminalKeystroke(key);
}

void SdlWindow::ShowFinishedScreen() {
  if (window_ == nullptr) return;
  HandleWindowEvents();
  PresentIfNeeded();
  lastPresentTicks_ = SDL_GetTicks();
}

void SdlWindow::WaitForInput(const BreakKey& breakKey) {
  for (;;) {
    if (window_ != nullptr) {
      HandleWindowEvents();
      PresentIfNeeded();
      lastPresentTicks_ = SDL_GetTicks();
    }
    if (queueCount_ > 0 || breakKey.IsPressed()) return;
    // The terminal's bytes are the terminal's to decode; a break wake-up
    // is looked at above.
    if (BlockForInput() == Wake::kTerminal) return;
  }
}

void SdlWindow::HandleWindowEvents() {
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) HandleEvent(event);
}

// SDL follows a key press with the text it types at once; text after any
// other event belongs to no press (an input method, a key SDL does not
// know), and has no scan code.
void SdlWindow::HandleEvent(const SDL_Event& event) {
  if (event.type != SDL_TEXTINPUT) pressText_ = PressText::kUnrelated;
  switch (event.type) {
    case SDL_KEYDOWN: {
      Keystroke key;
      KeyVerdict verdict = TranslateKeyDown(event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod, key);
      // A press that gave its keystroke here must not give it again
      // through the text it types.
      pressText_ = verdict == KeyVerdict::kTextFollows ? PressText::kTyped : PressText::kAlreadyGiven;
      if (verdict == KeyVerdict::kKeystroke) QueueKeystroke(key);
      if (verdict == KeyVerdict::kTextFollows) textScanCode_ = key.scanCode;
      if (verdict == KeyVerdict::kBreak) PressBreakFromHost(break_);
      break;
    }
    case SDL_TEXTINPUT: {
      if (pressText_ == PressText::kAlreadyGiven) break;
      const char* text = event.text.text;
      const std::uint8_t scanCode = pressText_ == PressText::kTyped ? textScanCode_ : 0;
      Keystroke key;
      while (TakeTextKeystroke(text, scanCode, key)) QueueKeystroke(key);
      break;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED: exposed_ = true; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: surfaceStale_ = true; break;
        case SDL_WINDOWEVENT_CLOSE: GiveCloseKey(); break;
        default: break;
      }
      break;
    case SDL_QUIT: GiveCloseKey(); break;
    default: break;
  }
}

void SdlWindow::GiveCloseKey() {
  if (closeKeyGiven_) return;
  closeKeyGiven_ = true;
  QueueKeystroke(kWindowClosedKey);
}

// A full queue drops the key, as a full keyboard buffer does.
void SdlWindow::QueueKeystroke(const Keystroke& key) {
  if (queueCount_ == kQueueSize) return;
  queue_[(queueHead_ + queueCount_) % kQueueSize] = key;
  ++queueCount_;
}

bool SdlWindow::PresentIfNeeded() {
  if (window_ == nullptr || frame_ == nullptr) return false;
  if (frame_->changes == shownChanges_ && !exposed_ && !surfaceStale_) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;
  bool whole = exposed_;
  if (surfaceStale_ || surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
    PrepareSurface(surface);
    whole = true;
  }
  SDL_Rect updated;
  bool blitted = BlitChangedRows(surface, updated);
  shownChanges_ = frame_->changes;
  exposed_ = false;
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (blitted) {
    SDL_UpdateWindowSurfaceRects(window_, &updated, 1);
  }
  return true;
}

// A new surface starts black, and so does what it is known to show.
void SdlWindow::PrepareSurface(SDL_Surface* surface) {
  surface_ = surface;
  surfaceWidth_ = surface->w;
  surfaceHeight_ = surface->h;
  surfaceStale_ = false;
  layout_ = ComputeLayout(surface->w, surface->h, frame_->width, frame_->height);
  for (int i = 0; i < 16; ++i) {
    std::uint32_t rgb = kEgaPalette[i];
    mapped_[i] = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                            static_cast<Uint8>(rgb));
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  std::memset(shown_, 0, static_cast<std::size_t>(frame_->width) * static_cast<std::size_t>(frame_->height));
}

// Blits the screen rows that differ from what the window shows; `updated`
// gets the window area they cover. False when no row differed.
bool SdlWindow::BlitChangedRows(SDL_Surface* surface, SDL_Rect& updated) {
  const int width = frame_->width;
  const int scale = layout_.scale;
  const int bytesPerPixel = surface->format->BytesPerPixel;
  const int columnFirst = std::max(layout_.left, 0);
  const int columnEnd = std::min(layout_.left + layout_.width, surface->w);
  if (columnEnd <= columnFirst) return false;
  const std::size_t rowOffset = static_cast<std::size_t>(columnFirst) * bytesPerPixel;
  const std::size_t rowBytes = static_cast<std::size_t>(columnEnd - columnFirst) * bytesPerPixel;

  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  int firstRow = -1;
  int lastRow = -1;
  for (int y = 0; y < frame_->height; ++y) {
    const std::uint8_t* source = frame_->pixels + static_cast<std::size_t>(y) * width;
    std::uint8_t* shown = shown_ + static_cast<std::size_t>(y) * width;
    if (std::memcmp(source, shown, static_cast<std::size_t>(width)) == 0) continue;
    std::memcpy(shown, source, static_cast<std::size_t>(width));
    if (firstRow < 0) firstRow = y;
    lastRow = y;
    const int top = layout_.top + y * scale;
    const int rowFirst = std::max(top, 0);
    const int rowEnd = std::min(top + scale, surface->h);
    if (rowFirst >= rowEnd) continue;
    std::uint8_t* target = pixels + static_cast<std::size_t>(rowFirst) * surface->pitch;
    ExpandRow(source, target, surface->w, bytesPerPixel);
    for (int row = rowFirst + 1; row < rowEnd; ++row)
      std::memcpy(pixels + static_cast<std::size_t>(row) * surface->pitch + rowOffset, target + rowOffset, rowBytes);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (firstRow < 0) return false;

  const int top = std::max(layout_.top + firstRow * scale, 0);
  const int bottom = std::min(layout_.top + (lastRow + 1) * scale, surface->h);
  if (bottom <= top) return false;
  updated = SDL_Rect{columnFirst, top, columnEnd - columnFirst, bottom - top};
  return true;
}

// One screen row, widened by the scale, into one window row.
void SdlWindow::ExpandRow(const std::uint8_t* source, std::uint8_t* target, int surfaceWidth, int bytesPerPixel) const {
  const int scale = layout_.scale;
  int x = layout_.left;
  for (int column = 0; column < frame_->width; ++column) {
    const std::uint32_t value = mapped_[source[column] & 15];
    for (int i = 0; i < scale; ++i, ++x)
      if (x >= 0 && x < surfaceWidth)
        StorePixel(target + static_cast<std::size_t>(x) * bytesPerPixel, bytesPerPixel, value);
  }
}

// Sleeps until the window, the terminal or the break key has something.
SdlWindow::Wake SdlWindow::BlockForInput() {
  pollfd fds[3];
  int count = 0;
  auto watch = [&](int fd) {
    if (fd < 0) return -1;
    fds[count] = pollfd{fd, POLLIN, 0};
    return count++;
  };
  const int terminalAt = watch(terminal_ != nullptr && !terminalGone_ ? terminal_->KeyInputFd() : -1);
  const int breakAt = watch(BreakWakeFd());
  int windowAt = -1;
  bool sliced = false;
  if (window_ != nullptr) {
#ifdef VEKSHOW_HAVE_X11
    if (xDisplay_ != nullptr) {
      // Only an empty event queue, in SDL and in Xlib, lets us sleep on
      // the connection.
      // the connection; flushing may read events in as well.
      auto* display = static_cast<Display*>(xDisplay_);
      XFlush(display);
      if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || XEventsQueued(display, QueuedAlready) > 0)
        return Wake::kWindow;
      windowAt = watch(xFd_);
    }
#endif
    sliced = windowAt < 0;
  }

  // Without the X connection the window's events are looked at in slices.
  const int ready = poll(fds, static_cast<nfds_t>(count), sliced ? 0 : -1);
  if (ready < 0) return Wake::kNothing;  // a signal; the caller looks at the break key
  if (ready == 0) {
    SDL_WaitEventTimeout(nullptr, kEventSliceMs);
    return Wake::kNothing;
  }
  if (breakAt >= 0 && fds[breakAt].revents != 0) {
    DrainBreakWake();
    return Wake::kBreak;
  }
  if (terminalAt >= 0 && fds[terminalAt].revents != 0) {
    // A terminal that has gone away stays readable; stop watching it.
    if ((fds[terminalAt].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) terminalGone_ = true;
    return Wake::kTerminal;
  }
  return Wake::kWindow;
}

}  // namespace vekshow
