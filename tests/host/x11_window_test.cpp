// The X window on the X display of the tests (DISPLAY, with a window
// manager) and on private X servers started here for what that display
// cannot show: other depths, no shared memory, another keyboard layout.
#include "host/x11/x11_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/window/pc_keys.h"
#include "host/window/signals.h"
#include "platform/screen/ega_palette.h"
#include "support/pc_keycodes.h"
#include "window_rig.h"

// Xlib after gtest: its macros (None, Status) would clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace vekshow {
namespace {

using namespace vekshow::testing;  // the key codes

// ---- Helpers for the window ------------------------------------------------

std::string TakeAll(X11Window& window) {
  std::string keys;
  // TakeKeystroke hands out one waiting keystroke per call and returns false once none is left, so
  // this loop empties the queue. It returns at once with an empty string when nothing waits.
  Keystroke key;
  while (window.TakeKeystroke(key)) keys += Keys({key});
  return keys;
}

// Takes keystrokes until `count` have come or a while has passed: the X
// server hands events on in its own time.
std::string TakeKeys(X11Window& window, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::string keys = TakeAll(window);
  // Keys writes two characters per keystroke, hence 2 * count. At the deadline the string comes
  // back short, so the caller's comparison fails with what did arrive instead of hanging. It can
  // also hold more than count keystrokes, since TakeAll takes whatever is there.
  while (keys.size() < 2 * count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    keys += TakeAll(window);
  }
  return keys;
}

// Looks on the root window for the property by which a window manager following the desktop
// conventions announces itself; its value is the id of one window.
bool WindowManagerRuns(Display* display) {
  // True asks for the atom only if it already exists: when no client of this server ever named it,
  // no window manager can have set the property.
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data) == Success &&
               data != nullptr && count == 1;
  // Xlib allocates the data, so it is freed even when the checks on it failed.
  if (data != nullptr) XFree(data);
  return found;
}

// A property of a window as bytes (format 8) or as longs (format 32).
std::string TextProperty(Display* display, Window window, const char* name, const char* type) {
  Atom property = XInternAtom(display, name, False);
  Atom wanted = XInternAtom(display, type, False);
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  // The length 1024 counts units of four bytes, so at most 4096 bytes are read. A missing
  // property, another type or another format gives an empty string. The window must exist, or the
  // server's error would end the process through Xlib's default handler.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, wanted, &actual, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && actual == wanted && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  return text;
}

// Reads at most 64 values. A property that is missing, or of another type or format, gives an
// empty list, which ServerKnowsWindow takes to mean "not set yet".
std::vector<unsigned long> LongProperty(Display* display, Window window, const char* name, Atom type) {
  Atom property = XInternAtom(display, name, False);
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && actual == type && format == 32) {
    // Xlib hands format 32 data over as an array of C longs, eight bytes each on a 64-bit host,
    // although the server keeps 32 bits per value. Reading it as 32-bit integers would give wrong
    // values there.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// A key press sent straight to the window, with the key code and modifier
// state a keyboard would give.
void SendKey(Display* display, Window window, unsigned keycode, unsigned state, bool press = true) {
  XKeyEvent key{};
  key.type = press ? KeyPress : KeyRelease;
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.time = CurrentTime;
  key.same_screen = True;
  key.keycode = keycode;
  // The state is that of the modifiers just before this key, as the server reports it: Alt going
  // down carries 0, and its release carries Mod1Mask. Nothing keeps track of it here, so each call
  // must pass it.
  key.state = state;
  // The event goes to the clients that selected this mask on this very window. The request stays
  // in the connection's buffer until a sync, a flush or the closing of the display.
  XSendEvent(display, window, False, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
}

// The window is made and ended on the window's own connection, and the
// server may take another connection's requests first: these wait until
// this connection sees the window made, its window manager state (the last
// property set before the map) included, or gone.
bool WindowExists(Display* display, Window window) {
  // Asking about a window that does not exist is an X error, and the default handler would end the
  // process. The handler belongs to the whole process, so it is replaced just for this question.
  // XGetWindowAttributes waits for the answer, so the error arrives before the old handler
  // returns.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(display, window, &attributes) != 0;
  XSetErrorHandler(previous);
  return exists;
}

bool ServerKnowsWindow(Display* display, Window window) {
  auto made = [&] {
    // The existence check must come first: reading a property of a window that is not there raises
    // an X error that LongProperty does not catch.
    return WindowExists(display, window) && !LongProperty(display, window, "_NET_WM_STATE", XA_ATOM).empty();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!made() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Asked once more after the loop, so a window that came during the last sleep still counts.
  return made();
}

// The counterpart of ServerKnowsWindow: waits up to five seconds for the id to become unknown to
// the server. The id must be saved before the window is closed, because XWindow gives 0
// afterwards.
bool ServerEndedWindow(Display* display, Window window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (WindowExists(display, window) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !WindowExists(display, window);
}

// Sends what a window manager sends when the user closes a window: a WM_PROTOCOLS message whose
// first value is WM_DELETE_WINDOW.
void SendCloseRequest(Display* display, Window window) {
  XClientMessageEvent message{};
  message.type = ClientMessage;
  message.window = window;
  message.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  message.format = 32;
  message.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  message.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events that client selected.
  XSendEvent(display, window, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
}

// The colour a TrueColor visual shows for an EGA colour: each channel's
// top bits, as many as the visual has, as 0x00RRGGBB of those levels.
std::uint32_t AsShown(std::uint32_t rgb, const Visual* visual) {
  std::uint32_t out = 0;
  const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
  for (int channel = 0; channel < 3; ++channel) {
    const unsigned level = rgb >> (16 - 8 * channel) & 0xFF;
    const int bits = __builtin_popcountl(masks[channel]);
    // On a 16-bit visual with 5, 6 and 5 bits, 0xAA5500 becomes red 0xAA >> 3 = 0x15, green 0x55
    // >> 2 = 0x15 and blue 0, so 0x151500. With 8 bits per channel the colour stays as it is. More
    // than 8 bits would make the shift negative.
    out |= (level >> (8 - bits)) << (16 - 8 * channel);
  }
  return out;
}

// A pixel of a screen image, its channels as levels of the visual.
std::uint32_t ChannelsAt(XImage* image, int x, int y, const Visual* visual) {
  const unsigned long pixel = XGetPixel(image, x, y);
  std::uint32_t out = 0;
  const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
  for (int channel = 0; channel < 3; ++channel) {
    // The lowest set bit of the mask tells how far the channel sits from bit 0. With masks 0xF800,
    // 0x07E0 and 0x001F the pixel 0xAAA0 gives 0x15, 0x15 and 0, so 0x151500, the form AsShown
    // gives. A mask of 0 has no lowest bit, so the visual must have all three.
    const int shift = __builtin_ctzl(masks[channel]);
    out |= static_cast<std::uint32_t>((pixel & masks[channel]) >> shift) << (16 - 8 * channel);
  }
  return out;
}

// Looks at the whole screen until it shows the frame where the layout puts
// it, scaled and centred on black, letting the window present meanwhile.
bool ScreenShowsFrame(Display* display, X11Window& window, const Framebuffer& frame, std::string& why) {
  const int screenW = DisplayWidth(display, DefaultScreen(display));
  const int screenH = DisplayHeight(display, DefaultScreen(display));
  const Visual* visual = DefaultVisual(display, DefaultScreen(display));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    window.FrameChanged();
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(screenW),
                              static_cast<unsigned>(screenH), AllPlanes, ZPixmap);
    if (image == nullptr) {
      why = "no screen image";
    } else {
      ImageShowsFrame(
          screenW, screenH, frame, [&](int x, int y) { return ChannelsAt(image, x, y, visual); },
          [&](std::uint32_t rgb) { return AsShown(rgb, visual); }, why);
      XDestroyImage(image);
    }
    if (why.empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// ---- A window on the tests' display ----------------------------------------

class X11WindowTest : public WindowTest<X11Window> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) MISSING_HERE() << "no X display (DISPLAY is not set)";
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) MISSING_HERE() << "the X display does not open";
    if (!WindowManagerRuns(display_)) MISSING_HERE() << "no window manager to make the window full-screen";
    MakeWindow();
  }
  void TearDown() override {
    window_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    ForgetBreak();
  }

  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenWithTestPicture());
    ASSERT_TRUE(ServerKnowsWindow(display_, window_->XWindow())) << "the server never made the window";
  }

  bool ShowsFrame(std::string& why) { return ScreenShowsFrame(display_, *window_, frame_, why); }

  // Opens the window and looks until the screen shows the picture.
  void OpenShowing() {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::string why;
    ASSERT_TRUE(ShowsFrame(why)) << why;
  }

  // Waits for input while real keys are pressed on the focused window, a
  // moment after the wait began: the keys must end the wait.
  void WaitWhilePressing(const char* keys) {
    const std::string command = std::string("xdotool key --clearmodifiers ") + keys;
    WaitWhile(
        [&] {
          if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
        },
        std::chrono::milliseconds(300), "no key reached the window");
  }

  // Sends straight to the window, then gives the server a moment to hand
  // the events on.
  void Deliver(const std::function<void()>& send) {
    send();
    // XSync writes out the buffered requests and waits until the server has handled them. The
    // events then still have to travel over the window's own connection, which the pause allows
    // for.
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  Display* display_ = nullptr;
};

TEST_F(X11WindowTest, FillsTheScreenScaledAndCentred) {
  Open();
  std::string why;
  EXPECT_TRUE(ShowsFrame(why)) << why;
  // The server has the picture from shared memory here.
  EXPECT_TRUE(window_->SharesImageMemory());
  // Drawing goes on: a change shows at the next present.
  for (int y = 300; y < 320; ++y)
    for (int x = 300; x < 340; ++x) Plot(x, y, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_TRUE(ShowsFrame(why)) << why;
}

TEST_F(X11WindowTest, IsAFullScreenWindowOfTheDesktopsSize) {
  Open();
  const Window window = window_->XWindow();
  XSync(display_, False);
  XWindowAttributes attributes;
  ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
  EXPECT_EQ(attributes.width, DisplayWidth(display_, DefaultScreen(display_)));
  EXPECT_EQ(attributes.height, DisplayHeight(display_, DefaultScreen(display_)));
  EXPECT_EQ(attributes.border_width, 0);
  EXPECT_EQ(attributes.visual->c_class, TrueColor);

  // XGetClassHint allocates both strings, and the caller frees each of them.
  XClassHint classHint{};
  ASSERT_NE(XGetClassHint(display_, window, &classHint), 0);
  EXPECT_STREQ(classHint.res_name, "vekshow");
  EXPECT_STREQ(classHint.res_class, "vekshow");
  XFree(classHint.res_name);
  XFree(classHint.res_class);

  EXPECT_EQ(LongProperty(display_, window, "_NET_WM_PID", XA_CARDINAL),
            std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  // Open has already waited for this property, so it is there to be read.
  const std::vector<unsigned long> state = LongProperty(display_, window, "_NET_WM_STATE", XA_ATOM);
  const Atom fullScreen = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
  EXPECT_NE(std::find(state.begin(), state.end(), fullScreen), state.end());
  const std::vector<unsigned long> protocols = LongProperty(display_, window, "WM_PROTOCOLS", XA_ATOM);
  const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), deleteWindow), protocols.end());

  window_->CloseWindow();
  EXPECT_EQ(window_->XWindow(), 0u);
  EXPECT_TRUE(ServerEndedWindow(display_, window)) << "the window stayed";
}

// The window is titled as desktop viewers title theirs: the picture's name,
// in UTF-8, and the program's; named before the window comes, or while it
// stands.
TEST_F(X11WindowTest, TheTitleNamesThePictureAndTheProgram) {
  // The title is set on the window's own connection: give the server a
  // moment to take it.
  auto expectTitle = [&](const char* property, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The id is asked for at every look, since a window that was closed and opened again may have
    // another one.
    std::string shown = TextProperty(display_, window_->XWindow(), property, "UTF8_STRING");
    while (shown != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      shown = TextProperty(display_, window_->XWindow(), property, "UTF8_STRING");
    }
    EXPECT_EQ(shown, expected) << property;
  };
  Open();
  expectTitle("_NET_WM_NAME", "VekShow");
  // In code page 437 the byte 0x84 is ä, which is C3 A4 in UTF-8. E2 80 93 is the dash between the
  // two names.
  window_->NameWindow(MakeText("B\x84R.VEK"));
  expectTitle("_NET_WM_NAME", "B\xC3\xA4R.VEK \xE2\x80\x93 VekShow");
  // The older property must hold UTF-8 too: TextProperty gives an empty string for any type but
  // UTF8_STRING.
  expectTitle("WM_NAME", "B\xC3\xA4R.VEK \xE2\x80\x93 VekShow");

  window_->CloseWindow();
  // Named while no window stands, so the name has to be kept until the next OpenWindow sets it.
  window_->NameWindow(MakeText("MOND.VEK"));
  ASSERT_TRUE(window_->OpenWindow(frame_));
  ASSERT_TRUE(ServerKnowsWindow(display_, window_->XWindow()));
  expectTitle("_NET_WM_NAME", "MOND.VEK \xE2\x80\x93 VekShow");
  expectTitle("WM_NAME", "MOND.VEK \xE2\x80\x93 VekShow");
}

// Neither OpenGL (whose shader cache is written to disk), nor the cursor
// themes (read to hide the cursor), nor SDL come with the window.
TEST_F(X11WindowTest, LoadsNoOpenGlNoCursorThemesAndNoSdl) {
  Open();
  std::string why;
  // The result does not matter here. The call makes the window draw, so that libraries loaded only
  // at the first drawing are in the list as well.
  ShowsFrame(why);
  // Linux lists every file mapped into the process here, with its path. The whole test process is
  // searched, so a library brought in by the tests themselves would fail this too.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* library : {"libGL", "libEGL", "libglapi", "_dri.so", "libvulkan", "libXcursor", "libSDL2"})
      EXPECT_EQ(line.find(library), std::string::npos) << line;
  }
}

// What another window covered, or what was cleared, comes back from the
// picture the window keeps.
TEST_F(X11WindowTest, AnExposedWindowIsRedrawn) {
  ASSERT_NO_FATAL_FAILURE(OpenShowing());
  std::string why;
  XClearArea(display_, window_->XWindow(), 0, 0, 0, 0, True);
  XSync(display_, False);
  const WindowLayout layout =
      ComputeLayout(DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_)),
                    frame_.width, frame_.height);
  XImage* corner = XGetImage(display_, DefaultRootWindow(display_), layout.left, layout.top, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(XGetPixel(corner, 0, 0) & 0xFFFFFF, 0u) << "the window was not cleared";
  XDestroyImage(corner);
  EXPECT_TRUE(ShowsFrame(why)) << why;
}

TEST_F(X11WindowTest, OnlyTheChangedRowsAreSent) {
  ASSERT_NO_FATAL_FAILURE(OpenShowing());
  std::string why;
  // Paint over the window behind its back, then change one screen row.
  const int screenW = DisplayWidth(display_, DefaultScreen(display_));
  const int screenH = DisplayHeight(display_, DefaultScreen(display_));
  const WindowLayout layout = ComputeLayout(screenW, screenH, frame_.width, frame_.height);
  GC gc = XCreateGC(display_, window_->XWindow(), 0, nullptr);
  XSetForeground(display_, gc, 0x123456);
  XFillRectangle(display_, window_->XWindow(), gc, 0, 0, static_cast<unsigned>(screenW),
                 static_cast<unsigned>(screenH));
  XFreeGC(display_, gc);
  XSync(display_, False);
  Plot(320, 240, 14);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));

  auto shownAt = [&](int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    const std::uint32_t rgb = image != nullptr ? static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF) : 0;
    if (image != nullptr) XDestroyImage(image);
    return rgb;
  };
  const int rowTop = layout.top + 240 * layout.scale;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (shownAt(layout.left + 320 * layout.scale, rowTop) != 0xFFFF55 && std::chrono::steady_clock::now() < deadline) {
    window_->FrameChanged();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The changed row, all of it, and nothing else.
  EXPECT_EQ(shownAt(layout.left + 320 * layout.scale, rowTop), 0xFFFF55u);
  EXPECT_EQ(shownAt(layout.left, rowTop + layout.scale - 1), 0xFFFFFFu);
  EXPECT_EQ(shownAt(layout.left + 100 * layout.scale, rowTop), 0x000000u);
  EXPECT_EQ(shownAt(layout.left + 100 * layout.scale, rowTop - 1), 0x123456u);
  EXPECT_EQ(shownAt(layout.left + 100 * layout.scale, rowTop + layout.scale), 0x123456u);
  EXPECT_EQ(shownAt(layout.left + 40 * layout.scale, layout.top + 150 * layout.scale), 0x123456u);
}

TEST_F(X11WindowTest, KeyPressesGiveThePcKeyboardsKeystrokes) {
  Open();
  const Window w = window_->XWindow();
  Deliver([&] {
    SendKey(display_, w, kXA, 0);
    SendKey(display_, w, kXA, ShiftMask);
    SendKey(display_, w, kXApostrophe, ShiftMask);
    SendKey(display_, w, kXEnter, 0);
    SendKey(display_, w, kXF1, 0);
    // The left Alt held: Alt+X gives its own keystroke.
    SendKey(display_, w, kXLeftAlt, 0);
    // The state has Mod1Mask for either Alt, so the window can tell them apart only by which Alt
    // key went down before. That is why the Alt presses and releases are sent as well.
    SendKey(display_, w, kXX, Mod1Mask);
    SendKey(display_, w, kXLeftAlt, Mod1Mask, false);
    // The right Alt is no Alt of the PC keyboard: it types.
    SendKey(display_, w, kXRightAlt, 0);
    SendKey(display_, w, kXX, Mod1Mask);
    SendKey(display_, w, kXRightAlt, Mod1Mask, false);
    SendKey(display_, w, kXA, ControlMask);
    SendKey(display_, w, kXZ, ControlMask | ShiftMask);
    // Without Num Lock the keypad's 1 is End, with no character and scan code 79. With Mod2Mask,
    // the Num Lock bit, the same key gives '1' and the same scan code.
    SendKey(display_, w, kXKeypad1, 0);
    SendKey(display_, w, kXKeypad1, Mod2Mask);
    // A key held with Mod4Mask and a Shift pressed alone give no keystroke and have no entry in
    // the expected list. F3 comes last so that a stray keystroke from them would show up before
    // it.
    SendKey(display_, w, kXA, Mod4Mask);
    SendKey(display_, w, kXLeftShift, 0);
    SendKey(display_, w, kXF3, 0);
  });
  const std::string expected = Keys({{'a', 30},
                                     {'A', 30},
                                     {'"', 40},
                                     {13, 28},
                                     {0, 59},
                                     {0, 45},
                                     {'x', 45},
                                     {1, 30},
                                     {26, 44},
                                     {0, 79},
                                     {'1', 79},
                                     {0, 61}});
  EXPECT_EQ(TakeKeys(*window_, expected.size() / 2), expected);
}

TEST_F(X11WindowTest, KeysWaitInAQueueOfSixtyFourInTheOrderPressed) {
  Open();
  const unsigned letters[] = {kXQ, kXA, kXZ, kXX, kXC, kXE, kXY};
  const char typed[] = {'q', 'a', 'z', 'x', 'c', 'e', 'y'};
  std::string expected;
  Deliver([&] {
    for (int i = 0; i < 70; ++i) {
      const unsigned keycode = letters[i % 7];
      SendKey(display_, window_->XWindow(), keycode, 0);
      // Of the 70 keys the first 64 are expected, up to i = 63, a 'q'. The last six find the queue
      // full and are dropped; they do not push out older keys.
      if (i < 64) expected += Keys({{static_cast<std::uint8_t>(typed[i % 7]), PcScanCode(keycode)}});
    }
  });
  // All the events must be taken in before the first keystroke is taken out. Otherwise the places
  // freed by taking could let some of the last six in.
  window_->FrameChanged();  // the events are taken in while drawing
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  window_->FrameChanged();
  EXPECT_EQ(TakeAll(*window_), expected);
}

TEST_F(X11WindowTest, WindowKeysComeBeforeTerminalKeys) {
  Open();
  terminal_.Type('x');
  Deliver([&] { SendKey(display_, window_->XWindow(), kXF2, 0); });
  // The terminal's 'x' was typed first and still comes second. Keystrokes of the terminal carry
  // scan code 0.
  EXPECT_EQ(TakeAll(*window_), Keys({{0, 60}, {'x', 0}}));
}

TEST_F(X11WindowTest, ClosingTheWindowIsOneEsc) {
  Open();
  Deliver([&] {
    SendCloseRequest(display_, window_->XWindow());
    SendCloseRequest(display_, window_->XWindow());
  });
  EXPECT_EQ(TakeKeys(*window_, 1), Keys({kWindowClosedKey}));
  // TakeKeys stops as soon as it has one keystroke. The pause gives a second Esc from the second
  // request time to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(TakeAll(*window_), "");
}

TEST_F(X11WindowTest, CtrlCAndCtrlBreakInTheWindowPressTheBreakKeyAndEndTheWait) {
  Open();
  for (unsigned keycode : {static_cast<unsigned>(kXC), static_cast<unsigned>(kXPause)}) {
    SCOPED_TRACE(keycode == kXC ? "Ctrl+C" : "Ctrl+Break");
    Deliver([&] { SendKey(display_, window_->XWindow(), keycode, ControlMask); });
    WatchedWait("the key did not end the wait");
    EXPECT_TRUE(breakKey_.Take());
    DrainBreakWake();
    EXPECT_EQ(TakeAll(*window_), "");
  }
}

TEST_F(X11WindowTest, RealKeysGiveTheirKeystrokes) {
  if (!CommandExists("xdotool")) MISSING_HERE() << "no xdotool to press keys";
  ASSERT_NO_FATAL_FAILURE(OpenShowing());
  WaitWhilePressing("F1 a shift+a alt+x ctrl+Left KP_End Return");
  const std::string expected = Keys({{0, 59}, {'a', 30}, {'A', 30}, {0, 45}, {0, 115}, {0, 79}, {13, 28}});
  EXPECT_EQ(TakeKeys(*window_, expected.size() / 2), expected);
}

TEST_F(X11WindowTest, RealCtrlCEndsTheKeyWaitAsBreak) {
  if (!CommandExists("xdotool")) MISSING_HERE() << "no xdotool to press keys";
  ASSERT_NO_FATAL_FAILURE(OpenShowing());
  WaitWhilePressing("ctrl+c");
  EXPECT_TRUE(breakKey_.IsPressed());
}

// The wait sleeps, using no processor, until a key in the window, a key in
// the terminal or the break key wakes it; with the window or without.
TEST_F(X11WindowTest, TheWaitSleepsUntilAKeyTheTerminalOrTheBreakKeyWakesIt) {
  ExpectEachWakerEndsTheWait(
      {
          {"a key in the window", true,
           [&] {
             Display* other = XOpenDisplay(nullptr);
             SendKey(other, window_->XWindow(), kXA, 0);
             XCloseDisplay(other);
           },
           Keys({{'a', 30}}), false},
          {"a key in the terminal", true, [&] { terminal_.Type('q'); }, Keys({{'q', 0}}), false},
          {"a key in the terminal, no window", false, [&] { terminal_.Type('r'); }, Keys({{'r', 0}}), false},
          {"the break key", true, [&] { PressBreakFromHost(breakKey_); }, "", true},
          {"the break key, no window", false, [&] { PressBreakFromHost(breakKey_); }, "", true},
      },
      std::chrono::milliseconds(300),
      [&] {
        if (!window_->HasWindow()) Open();
        std::string why;
        EXPECT_TRUE(ShowsFrame(why)) << why;
      },
      [&](const std::string& keys) { return TakeKeys(*window_, keys.size() / 2); });
}

TEST_F(X11WindowTest, RefusesAFrameLargerThanTheScreen) {
  Framebuffer big = frame_;
  // The frame still points to pixels_, which has no row beyond kMaxScreenHeight, so it must be
  // refused before its pixels are read.
  big.height = kMaxScreenHeight + 1;
  EXPECT_FALSE(window_->OpenWindow(big));
  EXPECT_EQ(window_->XWindow(), 0u);
}

// ---- Private X servers -----------------------------------------------------

// An X server of the test's own (Xvfb) with the given screen and options;
// DISPLAY names it while it stands. No window manager: the window keeps the
// desktop's size it asks for.
class PrivateDisplay {
 public:
  PrivateDisplay(const char* screen, std::initializer_list<const char*> options) {
    const char* old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    // Copied, because the string getenv points to may not survive the setenv below.
    if (hadDisplay_) oldDisplay_ = old;
    int fds[2];
    // Every early return leaves name_ empty, which Up reports as a server that did not start.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    // The list is made before the fork, so the child needs no memory allocation. It holds a
    // pointer into fd, which has to live until then.
    std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Both ends of the pipe close at exec; the server needs the writing end, so the flag is
      // cleared for that one, in the child alone.
      fcntl(fds[1], F_SETFD, 0);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      execvp(argv[0], const_cast<char**>(argv.data()));
      // Reached only when exec failed. _exit leaves without flushing the buffers or running the
      // exit handlers copied from the test process. The pipe then closes with nothing written, and
      // the parent sees no number.
      _exit(127);
    }
    // The parent's copy of the writing end must go, or the read below would not see the end of the
    // pipe when the server dies.
    close(fds[1]);
    std::string number;
    // The server writes its display number and a newline once it is ready, so "7\n" gives the name
    // ":7". Each character may take up to ten seconds.
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Without the newline the number may be cut short, and it would name the wrong display.
    if (number.empty() || c != '\n') return;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
  }
  ~PrivateDisplay() {
    if (hadDisplay_) {
      setenv("DISPLAY", oldDisplay_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    // The server also has to go when it started but never gave a number. The check matters, as
    // kill with -1 or 0 would signal many processes. Whatever is connected to this server must be
    // closed earlier, so tests declare the PrivateDisplay before their window.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would stop the same server and restore DISPLAY a second time.
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool Up() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  bool hadDisplay_ = false;
  std::string oldDisplay_;
};

TEST(X11WindowDisplays, ShowsTheScreenExactlyOnEveryTrueColorVisual) {
  if (!CommandExists("Xvfb")) MISSING_HERE() << "no Xvfb to start displays of other depths";
  const struct {
    const char* name;
    const char* screen;
    std::initializer_list<const char*> options;
    bool sharedMemory;
  } cases[] = {
      {"24 bits, shared memory", "800x600x24", {}, true},
      {"16 bits, shared memory", "800x600x16", {}, true},
      {"24 bits, no shared memory (as a display of another machine)", "800x600x24", {"-extension", "MIT-SHM"}, false},
      {"16 bits, no shared memory", "1280x1024x16", {"-extension", "MIT-SHM"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateDisplay server(c.screen, c.options);
    ASSERT_TRUE(server.Up()) << "Xvfb did not start";
    X11Window window(HostBreakKey());
    ASSERT_EQ(window.DetectAdapter(), kAdapterVga);
    const Framebuffer& frame = FreshTestPicture();
    ASSERT_TRUE(window.OpenWindow(frame));
    window.ShowFinishedScreen();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::string why;
    EXPECT_TRUE(ScreenShowsFrame(display, window, frame, why)) << why;
    EXPECT_EQ(window.SharesImageMemory(), c.sharedMemory);
    XCloseDisplay(display);
  }
}

TEST(X11WindowDisplays, NoAdapterWithoutAUsableDisplay) {
  ExpectNoAdapterWithoutItsDisplay<X11Window>("DISPLAY", ":199");
  if (!CommandExists("Xvfb")) MISSING_HERE() << "no Xvfb to start a display without TrueColor";
  {
    SCOPED_TRACE("a display of 256 colours");
    PrivateDisplay server("640x480x8", {});
    ASSERT_TRUE(server.Up()) << "Xvfb did not start";
    X11Window window(HostBreakKey());
    EXPECT_EQ(window.DetectAdapter(), kAdapterNone);
    EXPECT_FALSE(window.OpenWindow(FreshTestPicture()));
  }
}

// The characters come from the keyboard's layout, the scan codes from the
// keys' places whatever the layout: here some keys of a German layout.
TEST(X11WindowDisplays, TheCharactersComeFromTheKeyboardsLayout) {
  if (!CommandExists("Xvfb")) MISSING_HERE() << "no Xvfb to start a display with another layout";
  PrivateDisplay server("800x600x24", {});
  ASSERT_TRUE(server.Up()) << "Xvfb did not start";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const struct {
    unsigned keycode;
    KeySym plain, shifted;
  } german[] = {
      {kXApostrophe, XK_adiaeresis, XK_Adiaeresis},
      {kXSharpS, XK_ssharp, XK_question},
      {kXY, XK_z, XK_Z},
      {kXZ, XK_y, XK_Y},
      {kXLessGreater, XK_less, XK_greater},
      {kXAcute, XK_dead_acute, XK_dead_grave},
      {kXE, XK_e, XK_E},
      {kXQ, XK_q, XK_Q},
      {kXX, XK_EuroSign, XK_EuroSign},
  };
  for (const auto& key : german) {
    KeySym syms[2] = {key.plain, key.shifted};
    XChangeKeyboardMapping(display, static_cast<int>(key.keycode), 2, syms, 1);
  }
  XSync(display, False);

  X11Window window(HostBreakKey());
  ASSERT_EQ(window.DetectAdapter(), kAdapterVga);
  ASSERT_TRUE(window.OpenWindow(FreshTestPicture()));
  const Window w = window.XWindow();
  ASSERT_TRUE(ServerKnowsWindow(display, w));
  SendKey(display, w, kXApostrophe, 0);
  SendKey(display, w, kXApostrophe, ShiftMask);
  SendKey(display, w, kXSharpS, 0);
  SendKey(display, w, kXY, 0);
  SendKey(display, w, kXY, ControlMask);  // Ctrl+Z, where the Z is
  SendKey(display, w, kXZ, ControlMask);  // Ctrl+Y
  SendKey(display, w, kXLessGreater, 0);
  SendKey(display, w, kXLessGreater, ShiftMask);
  // A character code page 437 lacks types nothing.
  SendKey(display, w, kXX, 0);
  // A dead key types nothing; the next key types its own character.
  SendKey(display, w, kXAcute, 0);
  SendKey(display, w, kXE, 0);
  XSync(display, False);
  const std::string expected =
      Keys({{132, 40}, {142, 40}, {225, 12}, {'z', 21}, {26, 21}, {25, 44}, {'<', 86}, {'>', 86}, {'e', 18}});
  EXPECT_EQ(TakeKeys(window, expected.size() / 2), expected);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace vekshow
