// The window: palette, layout and key translation on their own; event
// handling, presenting and the key wait on SDL's dummy video driver; and a
// real full-screen window when an X display with a window manager is there.
#include "platform/host/sdl_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/signals.h"

#if __has_include(<X11/Xlib.h>)
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// The X tests at the end are compiled only under this macro, so a host without the Xlib headers
// still builds and runs the rest.
#define VEKSHOW_TEST_X11 1
#endif

namespace vekshow {
namespace {

// ---- Palette and layout ----------------------------------------------------

TEST(EgaColour, GivesTheStandardPaletteAndWrapsHighIndices) {
  // Colours are 0xRRGGBB. Index 6 breaks the pattern of its neighbours: its green is halved,
  // 0xAA5500 and not 0xAAAA00.
  const std::uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  // Runs through the whole range of a byte. Only the low four bits count, so index 20 gives 20 &
  // 15 = 4, which is 0xAA0000.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(EgaColour(static_cast<std::uint8_t>(i)), expected[i & 15]) << "index " << i;
}

// The smaller of the two whole quotients decides. 1920x1080 showing 640x350 gives 1920 / 640 = 3
// and 1080 / 350 = 3, so the picture is 1920x1050, with left 0 and top (1080 - 1050) / 2 = 15. At
// 1279x959 both quotients round down to 1, and the odd margin of 639 becomes 319 on the left.
TEST(ComputeLayout, ScalesByTheLargestWholeFactorAndCentres) {
  struct Case {
    int windowW, windowH, frameW, frameH;
    int scale, left, top;
  };
  // clang-format off
  const Case cases[] = {
      {1280, 1024, 640, 480, 2, 0, 32},   {1920, 1080, 640, 480, 2, 320, 60},
      {1920, 1080, 640, 350, 3, 0, 15},   {1920, 1080, 640, 200, 3, 0, 240},
      {1024, 768, 640, 200, 1, 192, 284}, {3840, 2160, 640, 480, 4, 640, 120},
      {640, 480, 640, 480, 1, 0, 0},      {1279, 959, 640, 480, 1, 319, 239},
      // Too small for the screen: one pixel each, centred, cut on all sides.
      {600, 400, 640, 480, 1, -20, -40},
  };
  // clang-format on
  for (const Case& c : cases) {
    WindowLayout layout = ComputeLayout(c.windowW, c.windowH, c.frameW, c.frameH);
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH) + " showing " + std::to_string(c.frameW) +
                 "x" + std::to_string(c.frameH));
    EXPECT_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
    // Width and height are those of the scaled picture, not of the window. In the 600x400 case
    // they stay 640x480, larger than the window itself.
    EXPECT_EQ(layout.width, c.frameW * c.scale);
    EXPECT_EQ(layout.height, c.frameH * c.scale);
  }
}

// ---- Key translation -------------------------------------------------------

struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  std::uint16_t modifiers;
  KeyVerdict verdict;
  // Compared for kKeystroke only. With kTextFollows the character comes in a later text event, and
  // the 0 in the table just fills the field.
  std::uint8_t charCode;
  // Compared for kTextFollows as well, because the text event that follows carries no scan code
  // and the press has to supply it.
  std::uint8_t scanCode;
};

// The character follows what the key types and the scan code follows where the key sits. Ctrl+Z on
// a German layout shows both: keycode z gives 26, the Y position gives 21. Left Alt makes a
// keystroke with character 0, while right Alt, as AltGr, leaves the character to the text event.
TEST(TranslateKeyDown, GivesThePcKeyboardsCodes) {
  constexpr auto kKey = KeyVerdict::kKeystroke;
  constexpr auto kText = KeyVerdict::kTextFollows;
  constexpr auto kNone = KeyVerdict::kNone;
  constexpr auto kBreak = KeyVerdict::kBreak;
  const KeyCase cases[] = {
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, kKey, 13, 28},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, kKey, 13, 28},
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, kKey, 27, 1},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, kKey, 8, 14},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, kKey, 9, 15},
      {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, kKey, 0, 15},
      {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, kKey, 1, 30},
      {"Ctrl+Shift+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL | KMOD_LSHIFT, kKey, 26, 44},
      // A German layout: the key in the Y place types z.
      {"Ctrl+Z on a German layout", SDL_SCANCODE_Y, SDLK_z, KMOD_LCTRL, kKey, 26, 21},
      {"Ctrl+[", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL, kKey, 27, 26},
      {"Ctrl+1 types nothing", SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, kNone, 0, 0},
      {"Alt+X", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, kKey, 0, 45},
      {"Alt+1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, kKey, 0, 120},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, kKey, 0, 59},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, kKey, 0, 68},
      {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, kKey, 0, 133},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, kKey, 0, 134},
      {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, kKey, 0, 84},
      {"Ctrl+F2", SDL_SCANCODE_F2, SDLK_F2, KMOD_LCTRL, kKey, 0, 95},
      {"Alt+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT, kKey, 0, 140},
      {"Home", SDL_SCANCODE_HOME, SDLK_HOME, 0, kKey, 0, 71},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, 0, kKey, 0, 72},
      {"Page Up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, kKey, 0, 73},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, kKey, 0, 75},
      {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, kKey, 0, 77},
      {"End", SDL_SCANCODE_END, SDLK_END, 0, kKey, 0, 79},
      {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, 0, kKey, 0, 80},
      {"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, kKey, 0, 81},
      {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, kKey, 0, 82},
      {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, kKey, 0, 83},
      {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, kKey, 0, 115},
      {"keypad 1 without Num Lock", SDL_SCANCODE_KP_1, SDLK_KP_1, 0, kKey, 0, 79},
      {"keypad 5 without Num Lock", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, kNone, 0, 0},
      {"keypad 1 with Num Lock", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, kText, 0, 79},
      {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, kText, 0, 78},
      {"a", SDL_SCANCODE_A, SDLK_a, 0, kText, 0, 30},
      {"Shift+a", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT | KMOD_CAPS, kText, 0, 30},
      {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, kText, 0, 57},
      {"the German a-umlaut key", SDL_SCANCODE_APOSTROPHE, 0xE4, 0, kText, 0, 40},
      {"AltGr+Q types a character", SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, kText, 0, 16},
      {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, kBreak, 0, 0},
      {"Ctrl+Break", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL, kBreak, 0, 0},
      {"Pause alone", SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, kNone, 0, 0},
      {"Super+a", SDL_SCANCODE_A, SDLK_a, KMOD_LGUI, kNone, 0, 0},
      {"a key without a keycode", SDL_SCANCODE_A, SDLK_UNKNOWN, 0, kText, 0, 30},
  };
  for (const KeyCase& c : cases) {
    // No case expects 99 in either field, so a code that the translation forgets to set shows up
    // as a mismatch.
    Keystroke key{99, 99};
    KeyVerdict verdict = TranslateKeyDown(c.scancode, c.keycode, c.modifiers, key);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdict, c.verdict);
    if (verdict == KeyVerdict::kKeystroke) {
      EXPECT_EQ(key.charCode, c.charCode);
    }
    if (verdict == KeyVerdict::kKeystroke || verdict == KeyVerdict::kTextFollows) {
      EXPECT_EQ(key.scanCode, c.scanCode);
    }
  }
}

// SDL already reports the modifier's own bit while its key goes down. Ctrl pressed alone therefore
// arrives with KMOD_LCTRL set and must not be taken for Ctrl together with another key.
TEST(TranslateKeyDown, AModifierOrLockKeyAloneGivesNone) {
  const struct {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    std::uint16_t modifiers;  // as SDL reports them while the key is down
  } modifiers[] = {
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL},
      {SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT},
      {SDL_SCANCODE_RALT, SDLK_MODE, KMOD_MODE},
      {SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI},
      {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS},
      {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_NUM},
      {SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, 0},
      {SDL_SCANCODE_RGUI, SDLK_RGUI, KMOD_RGUI},
  };
  for (const auto& m : modifiers) {
    Keystroke key;
    EXPECT_EQ(TranslateKeyDown(m.scancode, m.keycode, m.modifiers, key), KeyVerdict::kNone)
        << SDL_GetScancodeName(m.scancode);
  }
}

TEST(TakeTextKeystroke, GivesCodePage437AndSkipsWhatItLacks) {
  const char* text = "a\xC3\xA4\xE2\x82\xAC\xC3\x9C\xFF\xC3\x9F";  // a, ä, €, Ü, a stray byte, ß
  std::string got;
  Keystroke key;
  // Each call moves text past the character it gives and past the ones it skips, so the loop ends
  // when nothing that can be given is left.
  while (TakeTextKeystroke(text, 40, key)) {
    got.push_back(static_cast<char>(key.charCode));
    EXPECT_EQ(key.scanCode, 40);
  }
  EXPECT_EQ(got, std::string("a\x84\x9A\xE1"));
  // What was skipped has been consumed too: the pointer stands on the terminator, not on the euro
  // sign or the stray byte.
  EXPECT_EQ(*text, '\0');
}

// ---- The window on SDL's dummy video driver --------------------------------

// Keys typed into a terminal, one byte a keystroke, from a pipe.
class PipeTerminal final : public TerminalKeys {
 public:
  // Without O_NONBLOCK a read from the empty pipe would hang the test instead of reporting that no
  // key is there. If the pipe cannot be made, both ends are -1 and every read or write on them
  // fails.
  PipeTerminal() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeTerminal() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // The read end, which becomes readable as soon as Type has written a byte. That is what lets a
  // wait notice the key.
  int KeyInputFd() override { return fds_[0]; }
  bool TakeTerminalKeystroke(Keystroke& key) override {
    unsigned char byte;
    // An empty pipe makes read return -1, which counts as no key, as does any result other than
    // one byte.
    if (read(fds_[0], &byte, 1) != 1) return false;
    // A terminal delivers characters and no key positions, hence scan code 0.
    key = Keystroke{byte, 0};
    return true;
  }
  void Type(char c) { ASSERT_EQ(write(fds_[1], &c, 1), 1); }

 private:
  int fds_[2] = {-1, -1};
};

// The break key the host's signals press; it outlives every test.
BreakKey& HostBreakKey() {
  static BreakKey breakKey;
  static bool installed = false;
  if (!installed) {
    // The handlers are installed once for the process, on the first call. Later calls only hand
    // out the same key.
    InstallHostSignals(breakKey, nullptr);
    installed = true;
  }
  return breakKey;
}

// The event goes straight into SDL's queue, so SDL makes no text event for it; a test that wants
// the typed character pushes it with PushText. The modifiers travel in the event itself, since
// pushing does not change SDL's own keyboard state.
void PushKeyDown(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers = 0) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = keycode;
  event.key.keysym.mod = modifiers;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void PushText(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the buffer holds. The event was zeroed, so the text stays
  // terminated even when it is cut.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void PushWindowEvent(Uint8 which) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = which;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Empties the window's queue into two bytes a key, character first and then scan code: F2 followed
// by a terminal x becomes 0, 60, 120, 0. The string counts its length, so the zero bytes take part
// in comparisons.
std::string TakeAll(SdlWindow& window) {
  std::string keys;
  Keystroke key;
  while (window.TakeKeystroke(key)) {
    keys.push_back(static_cast<char>(key.charCode));
    keys.push_back(static_cast<char>(key.scanCode));
  }
  return keys;
}

// Packs the expected keys just as TakeAll packs the real ones. The two must keep the same byte
// order, or every comparison fails.
std::string Keys(std::initializer_list<Keystroke> list) {
  std::string keys;
  for (const Keystroke& key : list) {
    keys.push_back(static_cast<char>(key.charCode));
    keys.push_back(static_cast<char>(key.scanCode));
  }
  return keys;
}

// Gives each test a new SdlWindow with its own terminal pipe and frame, while the break key is
// shared. The window is not opened until a test calls Open, because some tests check the waits
// without one.
class DummyWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The break key outlives the tests, so a press left over from an earlier one, and the wake-up
    // that went with it, are cleared here. Otherwise the first wait could end at once.
    breakKey_.Take();
    DrainBreakWake();
    window_ = std::make_unique<SdlWindow>(breakKey_, &terminal_, "dummy");
    ASSERT_EQ(window_->DetectAdapter(), kAdapterVga);
    frame_.width = kScreenWidth;
    frame_.height = kMaxScreenHeight;
    // The frame only points at the fixture's array, so pixels_ must stay alive as long as the
    // window may draw from it.
    frame_.pixels = pixels_;
  }
  void TearDown() override {
    // The window goes first, while everything it was given still exists. Left to the destructor,
    // it would outlive pixels_, which is declared after it and so destroyed before it.
    window_.reset();
    breakKey_.Take();
    DrainBreakWake();
  }

  void Open() { ASSERT_TRUE(window_->OpenWindow(frame_)); }

  void Plot(int x, int y, std::uint8_t colour) {
    pixels_[y * kScreenWidth + x] = colour;
    // The pixels are written directly, so the change count has to be raised by hand along with
    // them.
    ++frame_.changes;
  }

  // The window's pixel at a screen position, as 0xRRGGBB.
  std::uint32_t Shown(int x, int y) {
    // The layout is worked out afresh from the surface's present size, and the top left pixel of
    // the scaled square is read. On a 1280x1024 surface showing 640x480, position (5, 7) is read
    // at (0 + 5 * 2, 32 + 7 * 2) = (10, 46).
    SDL_Surface* surface = SDL_GetWindowSurface(window_->Window());
    WindowLayout layout = ComputeLayout(surface->w, surface->h, frame_.width, frame_.height);
    return WindowPixel(surface, layout.left + x * layout.scale, layout.top + y * layout.scale);
  }
  static std::uint32_t WindowPixel(SDL_Surface* surface, int x, int y) {
    // The pitch is the length of a row in bytes and may be more than width times pixel size, so
    // rows are stepped by it.
    const auto* row =
        static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
    std::uint32_t value = 0;
    // Copies just as many bytes as the surface's format uses for a pixel; SDL_GetRGB then turns
    // them into colour parts whatever the channel order.
    std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * surface->format->BytesPerPixel,
                surface->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
  }

  BreakKey& breakKey_ = HostBreakKey();
  PipeTerminal terminal_;
  std::unique_ptr<SdlWindow> window_;
  Framebuffer frame_;
  std::uint8_t pixels_[kScreenWidth * kMaxScreenHeight] = {};

 private:
};

// A press that types leaves its scan code for the text that follows, and the two make one
// keystroke. A press that already gave a keystroke swallows its text. Thus A and "a" give {'a',
// 30}, and Enter and "\r" give {13, 28} once.
TEST_F(DummyWindowTest, APressGivesOneKeystrokeWhetherByKeyOrByText) {
  Open();
  PushKeyDown(SDL_SCANCODE_A, SDLK_a);
  PushText("a");
  PushKeyDown(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
  // Shift's own press came just before and gives nothing. This one supplies scan code 40, and the
  // text supplies 142, which is Ä in code page 437.
  PushKeyDown(SDL_SCANCODE_APOSTROPHE, 0xE4, KMOD_LSHIFT);
  PushText("\xC3\x84");  // Ä
  PushKeyDown(SDL_SCANCODE_RETURN, SDLK_RETURN);
  PushText("\r");
  PushKeyDown(SDL_SCANCODE_F1, SDLK_F1);
  // Alt+X gives its own keystroke; the text the press also types is dropped.
  PushKeyDown(SDL_SCANCODE_X, SDLK_x, KMOD_LALT);
  PushText("x");
  PushKeyDown(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL);
  // A character code page 437 lacks gives nothing.
  PushKeyDown(SDL_SCANCODE_E, SDLK_e, KMOD_RALT);
  PushText("\xE2\x82\xAC");
  // Text that no press came just before: an input method, or a key SDL
  // has no scancode for.
  PushKeyDown(SDL_SCANCODE_F3, SDLK_F3);
  // The event between F3 and the text separates them. Without it the ä would be dropped as text of
  // the F3 press; with it the ä arrives as a key of its own with scan code 0.
  PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
  PushText("\xC3\xA4");
  EXPECT_EQ(TakeAll(*window_), Keys({{'a', 30}, {142, 40}, {13, 28}, {0, 59}, {0, 45}, {1, 30}, {0, 61}, {132, 0}}));
}

TEST_F(DummyWindowTest, KeysWaitInAQueueOfSixtyFourInTheOrderPressed) {
  Open();
  std::string expected;
  for (int i = 0; i < 70; ++i) {
    // SDL numbers the letters consecutively in both its scancodes and its keycodes, so i = 27
    // gives B in both.
    SDL_Scancode scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i % 26);
    PushKeyDown(scancode, SDLK_a + i % 26);
    PushText(std::string(1, static_cast<char>('a' + i % 26)).c_str());
    // Of the 70 presses the first 64 are expected. The last six find the queue full and are lost,
    // and none of the older keys is overwritten.
    if (i < 64) expected += Keys({{static_cast<std::uint8_t>('a' + i % 26), PcScanCode(scancode)}});
  }
  // The queue must fill up before TakeAll starts. If the events were first taken in while keys are
  // being taken out, room would be made for more than 64.
  window_->FrameChanged();  // the events are taken in while drawing
  SDL_Delay(40);
  window_->FrameChanged();
  EXPECT_EQ(TakeAll(*window_), expected);
}

TEST_F(DummyWindowTest, WindowKeysComeBeforeTerminalKeys) {
  Open();
  terminal_.Type('x');
  // Pressed after the terminal's x was typed, yet expected before it: the source decides the
  // order, not the time.
  PushKeyDown(SDL_SCANCODE_F2, SDLK_F2);
  EXPECT_EQ(TakeAll(*window_), Keys({{0, 60}, {'x', 0}}));
}

TEST_F(DummyWindowTest, ClosingTheWindowIsOneEsc) {
  Open();
  // SDL sends a quit event as well when its last window is closed. Both are pushed here, and
  // together they must count as one key.
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(TakeAll(*window_), Keys({kWindowClosedKey}));
}

TEST_F(DummyWindowTest, CtrlCInTheWindowPressesTheBreakKeyAndEndsTheWait) {
  Open();
  PushKeyDown(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
  PushText("c");
  // The wait has to end although no keystroke is made. The c pushed as text must not turn up as a
  // key either.
  window_->WaitForInput(breakKey_);
  EXPECT_TRUE(breakKey_.IsPressed());
  EXPECT_EQ(TakeAll(*window_), "");
}

TEST_F(DummyWindowTest, ShowsTheScreenCentredThroughThePaletteBeforeTheKeyWait) {
  Open();
  Plot(0, 0, 15);
  Plot(639, 479, 20);  // wraps to 4, red
  Plot(320, 240, 9);
  // A key is pushed before the wait so that the wait returns. The screen must be shown by then
  // even though input was ready from the start.
  PushKeyDown(SDL_SCANCODE_SPACE, SDLK_SPACE);
  PushText(" ");
  window_->WaitForInput(breakKey_);

  SDL_Surface* surface = SDL_GetWindowSurface(window_->Window());
  ASSERT_NE(surface, nullptr);
  WindowLayout layout = ComputeLayout(surface->w, surface->h, kScreenWidth, kMaxScreenHeight);
  EXPECT_EQ(Shown(0, 0), 0xFFFFFFu);
  EXPECT_EQ(Shown(639, 479), 0xAA0000u);
  EXPECT_EQ(Shown(320, 240), 0x5555FFu);
  EXPECT_EQ(Shown(1, 0), 0x000000u);
  // There is a bar on the left only when the surface is wider than the scaled picture.
  if (layout.left > 0) {
    EXPECT_EQ(WindowPixel(surface, layout.left - 1, layout.top), 0x000000u);
  }
  EXPECT_EQ(TakeAll(*window_), Keys({{' ', 57}}));

  // A later change is shown by the next wait.
  Plot(320, 240, 14);
  Plot(5, 7, 2);
  // The earlier key has been taken, so the second wait needs one of its own to end.
  PushKeyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  window_->WaitForInput(breakKey_);
  EXPECT_EQ(Shown(320, 240), 0xFFFF55u);
  EXPECT_EQ(Shown(5, 7), 0x00AA00u);
  // A pixel not plotted again must survive the second present.
  EXPECT_EQ(Shown(0, 0), 0xFFFFFFu);
}

TEST_F(DummyWindowTest, WaitsForATerminalKeyWithoutAWindow) {
  std::atomic<bool> typed{false};
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the key is typed: a wait ended by that key always finds it true, while a wait
    // that returns too early finds it false.
    typed = true;
    terminal_.Type('q');
  });
  window_->WaitForInput(breakKey_);
  EXPECT_TRUE(typed);
  typist.join();
  EXPECT_EQ(TakeAll(*window_), Keys({{'q', 0}}));
}

TEST_F(DummyWindowTest, WaitsForTheBreakKeyWithAndWithoutAWindow) {
  // The round without a window comes first, because once Open has run the window stays for the
  // rest of the test.
  for (bool withWindow : {false, true}) {
    SCOPED_TRACE(withWindow ? "with a window" : "without a window");
    if (withWindow) Open();
    std::atomic<bool> pressed{false};
    std::thread presser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pressed = true;
      PressBreakFromHost(breakKey_);
    });
    window_->WaitForInput(breakKey_);
    EXPECT_TRUE(pressed);
    // Take also clears the press, so the second round starts with the key up and really has to
    // wait.
    EXPECT_TRUE(breakKey_.Take());
    presser.join();
  }
}

TEST_F(DummyWindowTest, RefusesAFrameLargerThanTheScreen) {
  Framebuffer big = frame_;
  // One row more than allowed. The copy still points at the same pixels, which have no such row,
  // so the frame must be refused before anything is drawn from it.
  big.height = kMaxScreenHeight + 1;
  EXPECT_FALSE(window_->OpenWindow(big));
  EXPECT_EQ(window_->Window(), nullptr);
}

// ---- A real window on an X display -----------------------------------------

#ifdef VEKSHOW_TEST_X11

bool WindowManagerRuns(Display* display) {
  // With True the atom is looked up and not created. None means that no client has ever used the
  // name, so no window manager that follows the convention has run on this display.
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The call reports Success for a missing property too, or for one of another type. Only a
  // returned item, with count 1, shows that the window manager has left its window there.
  bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data) == Success &&
               data != nullptr && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

bool CommandExists(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  // The name goes into a shell command as it is, so it must be a plain command name. The shell's
  // exit status is 0 only when the command is found.
  return std::system(command.c_str()) == 0;
}

// Opens a real window through SDL and looks at it from outside, over an X connection of its own.
// The picture and the title are thus checked as the server holds them, not as SDL remembers them.
class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest still calls TearDown after a skip in SetUp, which is why TearDown has to cope
    // with a null window and a null display.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "the X display does not open";
    if (!WindowManagerRuns(display_)) GTEST_SKIP() << "no window manager to make the window full-screen";
    window_ = std::make_unique<SdlWindow>(breakKey_);
    ASSERT_EQ(window_->DetectAdapter(), kAdapterVga);
    frame_.width = kScreenWidth;
    frame_.height = kMaxScreenHeight;
    frame_.pixels = pixels_;
    // A white frame round the screen, the sixteen colours as bars, and
    // colour 20, which shows as 4.
    for (int x = 0; x < kScreenWidth; ++x) Plot(x, 0, 15), Plot(x, kMaxScreenHeight - 1, 15);
    for (int y = 0; y < kMaxScreenHeight; ++y) Plot(0, y, 15), Plot(kScreenWidth - 1, y, 15);
    // Each bar is 30 pixels wide with a gap of 5. Bar 3 runs from x = 40 + 3 * 35 = 145 to 174,
    // and bar 15 ends at 594, inside the white frame.
    for (int bar = 0; bar < 16; ++bar)
      for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 30; ++x) Plot(40 + bar * 35 + x, y, static_cast<std::uint8_t>(bar));
    for (int y = 300; y < 320; ++y)
      for (int x = 300; x < 340; ++x) Plot(x, y, 20);
    ASSERT_TRUE(window_->OpenWindow(frame_));
  }
  void TearDown() override {
    window_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  void Plot(int x, int y, std::uint8_t colour) {
    pixels_[y * kScreenWidth + x] = colour;
    ++frame_.changes;
  }

  // Looks at the whole screen until it shows the frame where the layout
  // puts it, letting the window present meanwhile.
  bool ScreenShowsFrame(std::string& why) {
    int screenW = DisplayWidth(display_, DefaultScreen(display_));
    int screenH = DisplayHeight(display_, DefaultScreen(display_));
    WindowLayout layout = ComputeLayout(screenW, screenH, frame_.width, frame_.height);
    // The window manager makes the window full-screen in its own time, so a wrong screen is looked
    // at again for up to five seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      window_->FrameChanged();
      // An image of the root window includes the windows visible on it, so this is what the user
      // would see, bars and all.
      XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(screenW),
                                static_cast<unsigned>(screenH), AllPlanes, ZPixmap);
      // Emptied for every look, so that after a failure it describes the last look and not an
      // early one.
      why.clear();
      if (image == nullptr) {
        why = "no screen image";
      } else {
        // Keeps the low 24 bits, which read as 0xRRGGBB when the display has eight bits a colour
        // with red highest.
        auto at = [&](int x, int y) { return static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF); };
        auto expect = [&](int x, int y, std::uint32_t rgb) {
          // Only the first difference is kept. Once there is one, the remaining checks read no
          // more pixels.
          if (why.empty() && at(x, y) != rgb)
            why = "window pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(at(x, y)) +
                  ", not " + std::to_string(rgb);
        };
        // Steps of 7 and 5 keep the look short. They never reach the last row, 479, or the last
        // column, 639, so the bottom right corner is checked on its own below.
        for (int y = 0; y < frame_.height; y += 7)
          for (int x = 0; x < frame_.width; x += 5) {
            std::uint32_t rgb = EgaColour(pixels_[y * kScreenWidth + x]);
            // Every window pixel of the screen pixel's square.
            for (int dy = 0; dy < layout.scale; ++dy)
              for (int dx = 0; dx < layout.scale; ++dx)
                expect(layout.left + x * layout.scale + dx, layout.top + y * layout.scale + dy, rgb);
          }
        int right = layout.left + layout.width;
        int bottom = layout.top + layout.height;
        expect(right - 1, bottom - 1, 0xFFFFFF);
        for (int x = 0; x < screenW; x += 16) {
          // A bar is checked next to the picture and at the edge of the screen, and only where
          // there is one. On 1920x1080 the 640x480 picture lies at 320 to 1599 across and 60 to
          // 1019 down, so all four bars are looked at.
          if (layout.top > 0) expect(x, layout.top - 1, 0), expect(x, 0, 0);
          if (bottom < screenH) expect(x, bottom, 0), expect(x, screenH - 1, 0);
        }
        for (int y = 0; y < screenH; y += 16) {
          if (layout.left > 0) expect(layout.left - 1, y, 0), expect(0, y, 0);
          if (right < screenW) expect(right, y, 0), expect(screenW - 1, y, 0);
        }
        // Frees the pixels along with the image, so it has to come after the last check that reads
        // them.
        XDestroyImage(image);
      }
      if (why.empty()) return true;
      // Checked after the look, so the screen is examined at least once and why still tells what
      // was wrong.
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }

  // Sends key presses to the focused window a moment after the wait began.
  std::thread PressLater(const char* keys, std::atomic<bool>& sent) {
    // Modifier keys held down on the real keyboard would change the press; the option lifts them
    // while xdotool sends it.
    std::string command = std::string("xdotool key --clearmodifiers ") + keys;
    // The command is copied because the local string is gone when the thread runs. The flag is
    // taken by reference, so the caller must join the thread before the flag goes out of scope.
    return std::thread([command, &sent] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Raised before the keys are sent, so a wait that ends because of them is sure to find it
      // true.
      sent = true;
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    });
  }

  // Ends a wait that no key reaches (the press went to another window), so
  // a lost key fails the test instead of hanging it.
  class Watchdog {
   public:
    explicit Watchdog(BreakKey& breakKey)
        : thread_([this, &breakKey] {
            std::unique_lock<std::mutex> lock(mutex_);
            // Returns false only when ten seconds pass without a stop. The condition is also
            // checked before sleeping, so a stop that comes before the thread gets here is not
            // missed.
            if (!done_.wait_for(lock, std::chrono::seconds(10), [this] { return stopped_; })) {
              // Set before the press, so a test woken by this press already sees that the watchdog
              // fired.
              fired = true;
              PressBreakFromHost(breakKey);
            }
          }) {}
    ~Watchdog() {
      {
        // Changing the flag under the lock keeps the stop from slipping in between the thread's
        // check and its sleep, where the notification would be lost for up to ten seconds.
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
      }
      done_.notify_all();
      // After the join the thread no longer touches the break key or the members.
      thread_.join();
    }
    std::atomic<bool> fired{false};

   private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    // Declared last because the thread starts in the constructor and uses the mutex, the condition
    // and both flags at once. They must be initialised by then.
    std::thread thread_;
  };

  BreakKey breakKey_;
  Display* display_ = nullptr;
  std::unique_ptr<SdlWindow> window_;
  Framebuffer frame_;
  std::uint8_t pixels_[kScreenWidth * kMaxScreenHeight] = {};
};

TEST_F(X11WindowTest, FillsTheScreenScaledAndCentred) {
  std::string why;
  EXPECT_TRUE(ScreenShowsFrame(why)) << why;
  // Drawing goes on: a change shows at the next present.
  for (int y = 300; y < 320; ++y)
    for (int x = 300; x < 340; ++x) Plot(x, y, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_TRUE(ScreenShowsFrame(why)) << why;
}

// The window is titled as desktop viewers title theirs: the picture's name,
// in UTF-8, and the program's.
TEST_F(X11WindowTest, TheTitleNamesThePictureAndTheProgram) {
  SDL_SysWMinfo info;
  // SDL fills in the window details only when the caller has stated which version of the structure
  // it was built with.
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(window_->Window(), &info), SDL_TRUE);
  auto title = [&] {
    Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    // SDL's connection and the test's own are not ordered against each other. Syncing SDL's first
    // makes the server handle its title change before the property is read over the other one.
    XSync(info.info.x11.display, False);
    XSync(display_, False);
    // The length is counted in units of four bytes, so up to 1024 bytes of title are read, while
    // count comes back in bytes for this text.
    if (XGetWindowProperty(display_, info.info.x11.window, name, 0, 256, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr)
      text.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return text;
  };
  // Until a picture is named, the title is the program's name alone.
  EXPECT_EQ(title(), "VekShow");
  window_->NameWindow(MakeText("B\x84R.VEK"));
  // Byte 0x84 of code page 437 becomes the two UTF-8 bytes of ä, and an en dash joins the names.
  // SDL's own copy is checked here and the server's below.
  EXPECT_STREQ(SDL_GetWindowTitle(window_->Window()), "B\xC3\xA4R.VEK \xE2\x80\x93 VekShow");
  EXPECT_EQ(title(), "B\xC3\xA4R.VEK \xE2\x80\x93 VekShow");
}

TEST_F(X11WindowTest, NoOpenGlLibraryIsLoaded) {
  std::string why;
  // The result does not matter here. The call makes the window present, so a library loaded only
  // for drawing is mapped before the list is read.
  ScreenShowsFrame(why);
  // Linux lists every file mapped into the process here, including libraries that were loaded at
  // run time.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // libgbm comes with SDL itself and stays idle without a GPU device.
    for (const char* library : {"libGL", "libEGL", "libglapi", "_dri.so", "libvulkan"})
      EXPECT_EQ(line.find(library), std::string::npos) << line;
  }
}

TEST_F(X11WindowTest, KeyWaitSleepsUntilAKeyIsPressedInTheWindow) {
  if (!CommandExists("xdotool")) GTEST_SKIP() << "no xdotool to press keys";
  std::string why;
  ASSERT_TRUE(ScreenShowsFrame(why)) << why;
  std::atomic<bool> sent{false};
  std::thread presser = PressLater("F1 a", sent);
  {
    // The inner block stops the watchdog as soon as the wait is over, so it cannot press the break
    // key during the checks that follow.
    Watchdog watchdog(breakKey_);
    window_->WaitForInput(breakKey_);
    EXPECT_FALSE(watchdog.fired) << "no key reached the window";
  }
  EXPECT_TRUE(sent);
  presser.join();
  // Both presses, each once: F1 as 0 and its scan code, a by its text.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string keys;
  // The wait ends with the first key, and the second may still be on its way. Two keys make four
  // bytes, so the loop collects until it has those or two seconds are over.
  while (keys.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    keys += TakeAll(*window_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the loop: a press delivered twice makes the string too long and fails the
  // comparison.
  keys += TakeAll(*window_);
  EXPECT_EQ(keys, Keys({{0, 59}, {'a', 30}}));
}

TEST_F(X11WindowTest, CtrlCInTheWindowEndsTheKeyWaitAsBreak) {
  if (!CommandExists("xdotool")) GTEST_SKIP() << "no xdotool to press keys";
  std::string why;
  ASSERT_TRUE(ScreenShowsFrame(why)) << why;
  std::atomic<bool> sent{false};
  std::thread presser = PressLater("ctrl+c", sent);
  {
    Watchdog watchdog(breakKey_);
    window_->WaitForInput(breakKey_);
    // The watchdog ends the wait by pressing the same break key. Without this check a lost Ctrl+C
    // would still leave the key pressed, and the test would pass.
    EXPECT_FALSE(watchdog.fired) << "no key reached the window";
  }
  EXPECT_TRUE(sent);
  EXPECT_TRUE(breakKey_.IsPressed());
  presser.join();
}

#endif  // VEKSHOW_TEST_X11

}  // namespace
}  // namespace vekshow
