// The Wayland window on compositors of the tests' own: a headless sway
// for each test (where sway cannot run: skipped by hand, failed under the
// test command, support/missing.h), of 1280 x 960 or of
// other sizes and scales. Screenshots come from grim, keys from wtype's
// virtual keyboard, what the desktop knows of the window from swaymsg.
#include "host/wayland/wayland_window.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/window/signals.h"
#include "host/window/window_layout.h"
#include "platform/screen/ega_palette.h"
#include "window_rig.h"

namespace vekshow {
namespace {

TEST(DeviceLength, RoundsAFractionalScaleHalfAwayFromZero) {
  // clang-format off
  const struct { int length; std::uint32_t scale120; int device; } cases[] = {
      {960, 120, 960}, {960, 180, 1440}, {1280, 150, 1600}, {1001, 180, 1502}, {1000, 126, 1050},
      {1, 180, 2}, {1, 170, 1}, {0, 240, 0}, {3840, 240, 7680},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(DeviceLength(c.length, c.scale120), c.device) << c.length << " at " << c.scale120 << "/120";
}

// ---- Helpers ---------------------------------------------------------------

// What a command writes on standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool CompositorAnswers() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  wl_display_disconnect(display);
  return true;
}

// sway's control socket in the runtime directory, for swaymsg.
std::string SwaySocket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime != nullptr)
    for (const auto& entry : std::filesystem::directory_iterator(runtime, error))
      if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) return entry.path().string();
  return "";
}

std::string Swaymsg(const std::string& arguments) {
  return Output("swaymsg -s '" + SwaySocket() + "' " + arguments + " 2>/dev/null");
}

// What sway knows of this process's window: its title, app_id and state.
struct DesktopWindow {
  bool found = false;
  std::string name;
  std::string appId;
  int fullscreen = -1;
};
// A JSON string's text at `at` (its opening quote), its escapes left as
// they stand but for \" and \\.
std::string JsonText(const std::string& json, std::size_t at) {
  std::string text;
  for (std::size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] == '\\' && i + 1 < json.size()) ++i;
    text += json[i];
  }
  return text;
}

DesktopWindow DesktopWindowOf(pid_t pid) {
  const std::string tree = Swaymsg("-t get_tree");
  DesktopWindow window;
  const std::size_t at = tree.find("\"pid\": " + std::to_string(pid) + ",");
  if (at == std::string::npos) return window;
  // A window's node lists its name before its pid, its app_id after it.
  static const std::string kName = "\"name\": ";
  static const std::string kAppId = "\"app_id\": ";
  static const std::string kFullscreen = "\"fullscreen_mode\": ";
  const std::size_t name = tree.rfind(kName, at);
  const std::size_t appId = tree.find(kAppId, at);
  const std::size_t fullscreen = tree.rfind(kFullscreen, at);
  if (name != std::string::npos) window.name = JsonText(tree, name + kName.size());
  if (appId != std::string::npos) window.appId = JsonText(tree, appId + kAppId.size());
  if (fullscreen != std::string::npos) window.fullscreen = std::atoi(tree.c_str() + fullscreen + kFullscreen.size());
  window.found = true;
  return window;
}

// The whole output as grim sees it, in its device pixels: RGB, row by row.
struct Shot {
  int width = 0;
  int height = 0;
  std::string rgb;
  std::uint32_t At(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (static_cast<std::size_t>(y) * width + x);
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  }
};
Shot Screenshot() {
  Shot shot;
  const std::string ppm = Output("grim -t ppm - 2>/dev/null");
  int maxval = 0;
  int used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &maxval, &used) != 3 || maxval != 255)
    return Shot{};
  const std::size_t size = 3 * static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height);
  if (ppm.size() < static_cast<std::size_t>(used) + 1 + size) return Shot{};
  shot.rgb = ppm.substr(static_cast<std::size_t>(used) + 1, size);
  return shot;
}

// Whether the output shows the frame where the layout puts it in the
// output's device pixels: every device pixel of each screen pixel looked
// at, and black all round.
bool ShotShowsFrame(const Shot& shot, const Framebuffer& frame, std::string& why) {
  if (shot.width == 0) {
    why = "no screenshot";
    return false;
  }
  return ImageShowsFrame(
      shot.width, shot.height, frame, [&](int x, int y) { return shot.At(x, y); },
      [](std::uint32_t rgb) { return rgb; }, why);
}

// Looks until the output shows the frame, letting the window serve its
// connection meanwhile.
bool OutputShowsFrame(WaylandWindow& window, const Framebuffer& frame, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    window.ShowFinishedScreen();
    if (ShotShowsFrame(Screenshot(), frame, why)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// Keystrokes as a test can compare them: a character as itself, an
// extended key as <scan code>. wtype's keyboard numbers its keys as it
// likes, so a character's scan code (its place) is left out.
std::string Shown(const Keystroke& key) {
  if (key.charCode == 0) return "<" + std::to_string(key.scanCode) + ">";
  if (key.charCode < 32) return "^" + std::string(1, static_cast<char>('@' + key.charCode));
  return std::string(1, static_cast<char>(key.charCode));
}

std::string TakeAll(WaylandWindow& window) {
  std::string keys;
  Keystroke key;
  while (window.TakeKeystroke(key)) keys += Shown(key);
  return keys;
}

// Types through wtype. It makes its keyboard first, and waits a moment for
// the window to take it before the keys go, unless told not to: then the
// first key may be down before the window has the keyboard.
void Wtype(const std::string& arguments, bool waitForTheWindow = true) {
  const std::string command = std::string("wtype ") + (waitForTheWindow ? "-s 100 " : "") + arguments;
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}

// A headless sway of the test's own, with one output of the given size in
// device pixels and whole scale; WAYLAND_DISPLAY and XDG_RUNTIME_DIR name
// it while it stands. sway refuses to run as root: run by root, it runs as
// nobody, in a home of that user's.
class PrivateCompositor {
 public:
  PrivateCompositor(int width, int height, int scale) {
    char home[] = "/tmp/vekshow-sway-XXXXXX";
    if (mkdtemp(home) == nullptr) return;
    home_ = home;
    const std::string runtime = home_ + "/run";
    const std::string config = home_ + "/sway.conf";
    mkdir(runtime.c_str(), 0700);
    chmod(home_.c_str(), 0755);
    std::ofstream(config) << "output * resolution " << width << "x" << height << " bg #000000 solid_color\n"
                          << "output * scale " << scale << "\ndefault_border none\nxwayland disable\n";
    constexpr uid_t kNobody = 65534;
    const bool root = geteuid() == 0;
    if (root) {
      for (const std::string& path : {home_, runtime, config})
        if (chown(path.c_str(), kNobody, kNobody) != 0) return;
    }
    const std::string homeVariable = "HOME=" + home_;
    const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime;
    const char* environment[] = {homeVariable.c_str(),
                                 runtimeVariable.c_str(),
                                 "PATH=/usr/bin:/bin",
                                 "WLR_BACKENDS=headless",
                                 "WLR_LIBINPUT_NO_DEVICES=1",
                                 "WLR_RENDERER=pixman",
                                 nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      if (root && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                   setresuid(kNobody, kNobody, kNobody) != 0))
        _exit(126);
      const char* argv[] = {"sway", "--config", config.c_str(), nullptr};
      execvpe("sway", const_cast<char**>(argv), const_cast<char**>(environment));
      _exit(127);
    }
    // Up once its sockets are there, and its output has the size asked for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      std::string display;
      bool ipc = false;
      for (const auto& entry : std::filesystem::directory_iterator(runtime, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) display = name;
        if (name.rfind("sway-ipc.", 0) == 0) ipc = true;
      }
      if (!display.empty() && ipc) {
        display_ = std::make_unique<Variable>("WAYLAND_DISPLAY", display.c_str());
        runtime_ = std::make_unique<Variable>("XDG_RUNTIME_DIR", runtime.c_str());
        if (Swaymsg("-t get_outputs").find("\"width\": " + std::to_string(width)) != std::string::npos) return;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    display_.reset();
    runtime_.reset();
  }
  ~PrivateCompositor() {
    display_.reset();
    runtime_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code error;
    if (!home_.empty()) std::filesystem::remove_all(home_, error);
  }
  PrivateCompositor(const PrivateCompositor&) = delete;
  PrivateCompositor& operator=(const PrivateCompositor&) = delete;

  bool Up() const { return display_ != nullptr; }

 private:
  pid_t pid_ = -1;
  std::string home_;
  std::unique_ptr<Variable> display_;
  std::unique_ptr<Variable> runtime_;
};

// ---- A window on a compositor of its own -------------------------------------

class WaylandWindowTest : public WindowTest<WaylandWindow> {
 protected:
  void SetUp() override {
    if (!CommandExists("sway") || !CommandExists("grim")) MISSING_HERE() << "no sway and grim for a compositor";
    compositor_ = std::make_unique<PrivateCompositor>(1280, 960, 1);
    if (!compositor_->Up() || !CompositorAnswers()) MISSING_HERE() << "no compositor: sway did not start";
    MakeWindow();
  }
  void TearDown() override {
    window_.reset();
    compositor_.reset();
    ForgetBreak();
  }

  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenWithTestPicture());
    std::string why;
    ASSERT_TRUE(OutputShowsFrame(*window_, frame_, why)) << why;
  }

  // Takes keystrokes until `expected` has come or a while has passed.
  std::string TakeKeys(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::string keys = TakeAll(*window_);
    while (keys != expected && keys.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      keys += TakeAll(*window_);
    }
    return keys;
  }

  std::unique_ptr<PrivateCompositor> compositor_;
};

TEST_F(WaylandWindowTest, FillsTheOutputScaledAndCentred) {
  Open();
  const Shot shot = Screenshot();
  EXPECT_EQ(window_->BufferWidth(), shot.width);
  EXPECT_EQ(window_->BufferHeight(), shot.height);
  // Drawing goes on: a change shows at the next present.
  for (int y = 300; y < 320; ++y)
    for (int x = 300; x < 340; ++x) Plot(x, y, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  window_->FrameChanged();
  std::string why;
  EXPECT_TRUE(OutputShowsFrame(*window_, frame_, why)) << why;
}

// Nothing changed, nothing sent: the window commits no frame of its own.
TEST_F(WaylandWindowTest, AnUnchangedScreenIsNotSentAgain) {
  Open();
  const std::uint64_t shown = window_->FramesShown();
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    window_->FrameChanged();
    window_->ShowFinishedScreen();
  }
  EXPECT_EQ(window_->FramesShown(), shown);
  Plot(1, 1, 14);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (window_->FramesShown() == shown && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    window_->ShowFinishedScreen();
  }
  EXPECT_GT(window_->FramesShown(), shown);
}

// The desktop finds the program by its app_id (its desktop entry) and the
// picture by the title, named before the window comes or while it stands.
TEST_F(WaylandWindowTest, IsAFullScreenWindowTheDesktopKnowsByNameAndTitle) {
  if (SwaySocket().empty() || !CommandExists("swaymsg")) MISSING_HERE() << "not sway: no swaymsg to ask";
  window_->NameWindow(MakeText("MOND.VEK"));
  Open();
  auto expectTitle = [&](const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    DesktopWindow shown = DesktopWindowOf(getpid());
    while (shown.name != title && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shown = DesktopWindowOf(getpid());
    }
    EXPECT_EQ(shown.name, title);
    return shown;
  };
  const DesktopWindow shown = expectTitle("MOND.VEK \xE2\x80\x93 VekShow");
  EXPECT_EQ(shown.appId, "vekshow");
  EXPECT_EQ(shown.fullscreen, 1);
  window_->NameWindow(MakeText("B\x84R.VEK"));
  expectTitle("B\xC3\xA4R.VEK \xE2\x80\x93 VekShow");

  window_->CloseWindow();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (DesktopWindowOf(getpid()).found && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(DesktopWindowOf(getpid()).found) << "the window stayed";
}

// Neither OpenGL (whose shader cache is written to disk), nor the cursor
// themes, nor SDL come with the window.
TEST_F(WaylandWindowTest, LoadsNoOpenGlNoCursorThemesAndNoSdl) {
  Open();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* library :
         {"libGL", "libEGL", "libglapi", "_dri.so", "libvulkan", "libwayland-cursor", "libwayland-egl", "libSDL2"})
      EXPECT_EQ(line.find(library), std::string::npos) << line;
  }
}

// The keys of wtype's virtual keyboard, which numbers its keys in its own
// way and puts one symbol on each: known by their symbols in its keymap. A
// modifier alone gives none.
TEST_F(WaylandWindowTest, RealKeysGiveTheirKeystrokes) {
  if (!CommandExists("wtype")) MISSING_HERE() << "no wtype to press keys";
  Open();
  WaitWhile([] { Wtype("-k F1 aA -M shift -k F1 -m shift -k Shift_L -M ctrl -k Left -m ctrl -k KP_End -k Return"); });
  EXPECT_EQ(TakeKeys("<59>aA<84><115><79>^M"), "<59>aA<84><115><79>^M");
}

// A keyboard that comes while the window stands may press its first key
// before the window has taken it: the key stands in the keyboard's enter
// as held, and counts as pressed, with its modifiers.
TEST_F(WaylandWindowTest, AKeyOfAKeyboardThatJustCameCounts) {
  if (!CommandExists("wtype")) MISSING_HERE() << "no wtype to press keys";
  Open();
  for (int i = 0; i < 5; ++i) {
    WaitWhile([] { Wtype("-k F3", false); });
    EXPECT_EQ(TakeKeys("<61>"), "<61>");
    WaitWhile([] { Wtype("-M ctrl -k c -m ctrl", false); });
    EXPECT_TRUE(breakKey_.Take());
    DrainBreakWake();
    EXPECT_EQ(TakeAll(*window_), "");
  }
}

// A key held down as the window comes (the Enter that started the viewer,
// still down) is no press: the keyboard was there before the window.
TEST_F(WaylandWindowTest, AKeyHeldAsTheWindowComesIsNoPress) {
  if (!CommandExists("wtype")) MISSING_HERE() << "no wtype to press keys";
  window_.reset();
  std::thread holder([] { Wtype("-P Return -s 1500", false); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  window_ = std::make_unique<WaylandWindow>(breakKey_, &terminal_);
  ASSERT_EQ(window_->DetectAdapter(), kAdapterVga);
  Open();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  window_->ShowFinishedScreen();
  EXPECT_EQ(TakeAll(*window_), "");
  holder.join();
}

TEST_F(WaylandWindowTest, RealCtrlCEndsTheKeyWaitAsBreak) {
  if (!CommandExists("wtype")) MISSING_HERE() << "no wtype to press keys";
  Open();
  WaitWhile([] { Wtype("-M ctrl -k c -m ctrl"); });
  EXPECT_TRUE(breakKey_.IsPressed());
  EXPECT_EQ(TakeAll(*window_), "");
}

TEST_F(WaylandWindowTest, ClosingTheWindowIsOneEsc) {
  if (SwaySocket().empty() || !CommandExists("swaymsg")) MISSING_HERE() << "not sway: no swaymsg to close the window";
  Open();
  const std::string close = "'[pid=" + std::to_string(getpid()) + "]' kill";
  WaitWhile([&] {
    Swaymsg(close);
    Swaymsg(close);
  });
  EXPECT_EQ(TakeKeys("^["), "^[");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  window_->ShowFinishedScreen();
  EXPECT_EQ(TakeAll(*window_), "");
}

TEST_F(WaylandWindowTest, WindowKeysComeBeforeTerminalKeys) {
  if (!CommandExists("wtype")) MISSING_HERE() << "no wtype to press keys";
  Open();
  // wtype's keyboard comes with its call: the window takes it while it
  // waits.
  WaitWhile([] { Wtype("-k F2"); });
  terminal_.Type('x');
  EXPECT_EQ(TakeKeys("<60>x"), "<60>x");
}

// The wait sleeps, using no processor, until a key in the window, a key in
// the terminal or the break key wakes it; with the window or without.
TEST_F(WaylandWindowTest, TheWaitSleepsUntilAKeyTheTerminalOrTheBreakKeyWakesIt) {
  if (!CommandExists("wtype")) MISSING_HERE() << "no wtype to press keys";
  ExpectEachWakerEndsTheWait(
      {
          {"a key in the window", true, [] { Wtype("-k q"); }, "q", false},
          {"a key in the terminal", true, [&] { terminal_.Type('r'); }, "r", false},
          {"a key in the terminal, no window", false, [&] { terminal_.Type('s'); }, "s", false},
          {"the break key", true, [&] { PressBreakFromHost(breakKey_); }, "", true},
          {"the break key, no window", false, [&] { PressBreakFromHost(breakKey_); }, "", true},
      },
      std::chrono::milliseconds(100),
      [&] {
        if (!window_->HasWindow()) Open();
      },
      [&](const std::string& keys) { return TakeKeys(keys); });
}

TEST_F(WaylandWindowTest, RefusesAFrameLargerThanTheScreen) {
  Framebuffer big = frame_;
  big.height = kMaxScreenHeight + 1;
  EXPECT_FALSE(window_->OpenWindow(big));
  EXPECT_FALSE(window_->HasWindow());
}

// ---- Outputs of other sizes and scales -------------------------------------

TEST(WaylandWindowOutputs, NoAdapterWithoutACompositor) {
  ExpectNoAdapterWithoutItsDisplay<WaylandWindow>("WAYLAND_DISPLAY", "vekshow-nobody-199");
}

// The window made on the compositor that is up, showing `frame` there.
void ShowOnTheOutput(WaylandWindow& window, const Framebuffer& frame) {
  ASSERT_EQ(window.DetectAdapter(), kAdapterVga);
  ASSERT_TRUE(window.OpenWindow(frame));
  std::string why;
  ASSERT_TRUE(OutputShowsFrame(window, frame, why)) << why;
}

// The buffer has the output's device pixels, the screen a whole number of
// them to each of its pixels: on a HiDPI output the compositor does not
// blow the picture up, so its pixels stay sharp.
TEST(WaylandWindowOutputs, EachScreenPixelIsABlockOfWholeDevicePixels) {
  if (!CommandExists("sway") || !CommandExists("grim")) MISSING_HERE() << "no sway and grim for outputs of their own";
  const struct {
    const char* name;
    int width, height, scale;
    int surfaceWidth, bufferScale, blocks;
  } cases[] = {
      {"1280 x 960 at scale 1", 1280, 960, 1, 1280, 1, 2},
      {"1920 x 1440 at scale 2", 1920, 1440, 2, 960, 2, 3},
      {"1280 x 960 at scale 2", 1280, 960, 2, 640, 2, 2},
      {"1400 x 1000 at scale 2: black borders", 1400, 1000, 2, 700, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateCompositor compositor(c.width, c.height, c.scale);
    ASSERT_TRUE(compositor.Up()) << "sway did not start";
    WaylandWindow window(HostBreakKey());
    const Framebuffer& frame = FreshTestPicture();
    ShowOnTheOutput(window, frame);
    EXPECT_EQ(window.SurfaceWidth(), c.surfaceWidth);
    EXPECT_EQ(window.BufferWidth(), c.width);
    EXPECT_EQ(window.BufferHeight(), c.height);
    EXPECT_EQ(window.BufferScale(), c.bufferScale);
    EXPECT_EQ(ComputeLayout(window.BufferWidth(), window.BufferHeight(), frame.width, frame.height).scale, c.blocks);
  }
}

// The compositor changes the output's scale while the window stands: the
// screen is drawn again at the new one.
TEST(WaylandWindowOutputs, FollowsTheOutputsScaleWhileItStands) {
  if (!CommandExists("sway") || !CommandExists("grim") || !CommandExists("swaymsg"))
    MISSING_HERE() << "no sway, swaymsg and grim for an output of its own";
  PrivateCompositor compositor(1920, 1440, 1);
  ASSERT_TRUE(compositor.Up()) << "sway did not start";
  WaylandWindow window(HostBreakKey());
  const Framebuffer& frame = FreshTestPicture();
  ASSERT_NO_FATAL_FAILURE(ShowOnTheOutput(window, frame));
  EXPECT_EQ(window.BufferScale(), 1);
  Swaymsg("output '*' scale 2");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (window.BufferScale() != 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window.ShowFinishedScreen();
  }
  EXPECT_EQ(window.BufferScale(), 2);
  EXPECT_EQ(window.SurfaceWidth(), 960);
  std::string why;
  EXPECT_TRUE(OutputShowsFrame(window, frame, why)) << why;
}

}  // namespace
}  // namespace vekshow
