// What the tests of both windows (the X window, the Wayland window) stand
// on: the host's break key, a terminal of their own, the environment for a
// while, a watchdog on waits, the processor time a wait takes, the test
// picture both windows are made to show and the look at the display that
// finds it there, and the fixture each window's tests build on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/window/host_window.h"
#include "host/window/signals.h"
#include "host/window/terminal_keys.h"
#include "host/window/window_layout.h"
#include "platform/console/break_key.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/ega_palette.h"
#include "platform/screen/presenter.h"
#include "platform/screen/screen.h"
#include "support/missing.h"

namespace vekshow {

// The break key the host's signals press: one for the whole test program,
// installed once, and outliving every test.
inline BreakKey& HostBreakKey() {
  static BreakKey breakKey;
  static bool installed = false;
  if (!installed) {
    InstallHostSignals(breakKey, nullptr);
    installed = true;
  }
  return breakKey;
}

// Keys typed into a terminal, one byte a keystroke, from a pipe.
class PipeTerminal final : public TerminalKeys {
 public:
  PipeTerminal() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeTerminal() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int KeyInputFd() override { return fds_[0]; }
  bool TakeTerminalKeystroke(Keystroke& key) override {
    unsigned char byte;
    if (read(fds_[0], &byte, 1) != 1) return false;
    key = Keystroke{byte, 0};
    return true;
  }
  void Type(char c) { ASSERT_EQ(write(fds_[1], &c, 1), 1); }

 private:
  int fds_[2] = {-1, -1};
};

inline bool CommandExists(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Where an environment variable points for a while.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Variable() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Ends a wait that nothing else ends, so a lost key or wake-up fails the
// test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(BreakKey& breakKey)
      : thread_([this, &breakKey] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, std::chrono::seconds(10), [this] { return stopped_; })) {
            fired = true;
            PressBreakFromHost(breakKey);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  std::atomic<bool> fired{false};

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopped_ = false;
  std::thread thread_;
};

inline double ThreadProcessorMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A test picture: a white frame round the screen, the sixteen colours as
// bars, and colour 20, which shows as 4.
inline void DrawTestPicture(std::uint8_t* pixels, Framebuffer& frame) {
  auto plot = [&](int x, int y, std::uint8_t colour) {
    pixels[y * kScreenWidth + x] = colour;
    ++frame.changes;
  };
  for (int x = 0; x < frame.width; ++x) plot(x, 0, 15), plot(x, frame.height - 1, 15);
  for (int y = 0; y < frame.height; ++y) plot(0, y, 15), plot(frame.width - 1, y, 15);
  for (int bar = 0; bar < 16; ++bar)
    for (int y = 100; y < 200; ++y)
      for (int x = 0; x < 30; ++x) plot(40 + bar * 35 + x, y, static_cast<std::uint8_t>(bar));
  for (int y = 300; y < 320; ++y)
    for (int x = 300; x < 340; ++x) plot(x, y, 20);
}

// The test picture in a frame of the whole VGA screen, drawn afresh, for a
// test that makes a window of its own: one for the test program (300 KB).
inline Framebuffer& FreshTestPicture() {
  static std::uint8_t pixels[kScreenWidth * kMaxScreenHeight];
  static Framebuffer frame;
  std::memset(pixels, 0, sizeof pixels);
  frame = Framebuffer{kScreenWidth, kMaxScreenHeight, pixels, 0};
  DrawTestPicture(pixels, frame);
  return frame;
}

// Whether an image of the whole display, `width` x `height`, shows the
// frame where the layout puts it, scaled and centred on black: every
// display pixel of each screen pixel looked at, and the black all round.
// `shown(x, y)` is the image's colour there as 0x00RRGGBB, `wanted(rgb)`
// what the display makes of a colour of the palette. `why` says what
// differs first.
template <typename Shown, typename Wanted>
bool ImageShowsFrame(int width, int height, const Framebuffer& frame, Shown shown, Wanted wanted, std::string& why) {
  why.clear();
  const WindowLayout layout = ComputeLayout(width, height, frame.width, frame.height);
  auto expect = [&](int x, int y, std::uint32_t rgb) {
    if (!why.empty() || x < 0 || y < 0 || x >= width || y >= height) return;
    const std::uint32_t is = shown(x, y);
    const std::uint32_t should = wanted(rgb);
    if (is != should)
      why = "display pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(is) + ", not " +
            std::to_string(should);
  };
  for (int y = 0; y < frame.height; y += 7)
    for (int x = 0; x < frame.width; x += 5) {
      const std::uint32_t rgb = EgaPaletteColour(frame.pixels[y * kScreenWidth + x]);
      for (int dy = 0; dy < layout.scale; ++dy)
        for (int dx = 0; dx < layout.scale; ++dx)
          expect(layout.left + x * layout.scale + dx, layout.top + y * layout.scale + dy, rgb);
    }
  const int right = layout.left + layout.width;
  const int bottom = layout.top + layout.height;
  expect(right - 1, bottom - 1, EgaPaletteColour(frame.pixels[(frame.height - 1) * kScreenWidth + frame.width - 1]));
  for (int x = 0; x < width; x += 16) {
    if (layout.top > 0) expect(x, layout.top - 1, 0), expect(x, 0, 0);
    if (bottom < height) expect(x, bottom, 0), expect(x, height - 1, 0);
  }
  for (int y = 0; y < height; y += 16) {
    if (layout.left > 0) expect(layout.left - 1, y, 0), expect(0, y, 0);
    if (right < width) expect(right, y, 0), expect(width - 1, y, 0);
  }
  return why.empty();
}

// No adapter where the display's variable (`variable`) is unset or names
// a display nobody serves (`unserved`), and no window to open there.
template <typename Window>
void ExpectNoAdapterWithoutItsDisplay(const char* variable, const char* unserved) {
  for (const char* value : {static_cast<const char*>(nullptr), unserved}) {
    SCOPED_TRACE(value == nullptr ? std::string(variable) + " not set" : std::string("a display nobody serves"));
    Variable set(variable, value);
    Window window(HostBreakKey());
    EXPECT_EQ(window.DetectAdapter(), kAdapterNone);
    EXPECT_FALSE(window.OpenWindow(FreshTestPicture()));
  }
}

// What the tests of one window stand on: the window, made once its display
// is up (each window's SetUp starts or finds that first), the host's break
// key, a terminal of pipes, and the frame of the test picture.
template <typename Window>
class WindowTest : public ::testing::Test {
 protected:
  void MakeWindow() {
    ForgetBreak();
    window_ = std::make_unique<Window>(breakKey_, &terminal_);
    ASSERT_EQ(window_->DetectAdapter(), kAdapterVga);
    frame_.width = kScreenWidth;
    frame_.height = kMaxScreenHeight;
    frame_.pixels = pixels_;
  }

  // A break pressed by a test ends with it.
  void ForgetBreak() {
    breakKey_.Take();
    DrainBreakWake();
  }

  void OpenWithTestPicture() {
    DrawTestPicture(pixels_, frame_);
    ASSERT_TRUE(window_->OpenWindow(frame_));
  }

  void Plot(int x, int y, std::uint8_t colour) {
    pixels_[y * kScreenWidth + x] = colour;
    ++frame_.changes;
  }

  // Waits for input while a watchdog stands by: a wait that nothing ends
  // fails the test (`unended` says what should have ended it).
  void WatchedWait(const char* unended) {
    Watchdog watchdog(breakKey_);
    window_->WaitForInput(breakKey_);
    EXPECT_FALSE(watchdog.fired) << unended;
  }

  // Waits for input while `wake` runs, `after` the wait began: it must end
  // the wait, and not before it ran.
  void WaitWhile(const std::function<void()>& wake, std::chrono::milliseconds after = std::chrono::milliseconds(100),
                 const char* unended = "nothing ended the wait") {
    std::atomic<bool> woken{false};
    std::thread waking([&] {
      std::this_thread::sleep_for(after);
      woken = true;
      wake();
    });
    WatchedWait(unended);
    waking.join();
    EXPECT_TRUE(woken) << "the wait ended before it was woken";
  }

  // A way to end the key wait, and the keys it leaves to take.
  struct Waker {
    const char* name;
    bool withWindow;
    std::function<void()> wake;
    std::string keys;
    bool breaks;
  };

  // The wait sleeps, using no processor, until each waker wakes it, `after`
  // the wait began, with the window standing (`show` opens it, or finds it
  // showing the picture) or without; the keys it leaves come from `take`.
  void ExpectEachWakerEndsTheWait(const std::vector<Waker>& wakers, std::chrono::milliseconds after,
                                  const std::function<void()>& show,
                                  const std::function<std::string(const std::string&)>& take) {
    for (const Waker& waker : wakers) {
      SCOPED_TRACE(waker.name);
      if (waker.withWindow) {
        show();
      } else {
        window_->CloseWindow();
      }
      const double before = ThreadProcessorMs();
      WaitWhile(waker.wake, after, "the wait was not woken");
      const double used = ThreadProcessorMs() - before;
      // Looking, not waiting: a wait that polls would use most of the time.
      EXPECT_LT(used, 60.0);
      EXPECT_EQ(breakKey_.Take(), waker.breaks);
      DrainBreakWake();
      EXPECT_EQ(take(waker.keys), waker.keys);
    }
  }

  BreakKey& breakKey_ = HostBreakKey();
  PipeTerminal terminal_;
  std::unique_ptr<Window> window_;
  Framebuffer frame_;
  std::uint8_t pixels_[kScreenWidth * kMaxScreenHeight] = {};
};

}  // namespace vekshow
