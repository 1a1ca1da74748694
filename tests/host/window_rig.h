// What the tests of both windows (the X window, the Wayland window) stand
// on: the host's break key, a terminal of their own, the environment for a
// while, a watchdog on waits, the processor time a wait takes, and the
// test picture both windows are made to show.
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
#include <mutex>
#include <string>
#include <thread>

#include "host/window/signals.h"
#include "host/window/terminal_keys.h"
#include "platform/console/break_key.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/presenter.h"
#include "platform/screen/screen.h"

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

}  // namespace vekshow
