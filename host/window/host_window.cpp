/*
 * Keeps the title text, paces redraws and merges the window's keys with the terminal's. Keys
 * pressed in the window go into a ring that Take empties before it asks the terminal. WaitForInput
 * alternates between serving the window and one blocking poll, until a key is queued, the terminal
 * has input or the break key is down.
 */
#include "host/window/host_window.h"

#include <poll.h>
#include <time.h>

#include "host/common/code_page_437.h"
#include "host/window/signals.h"

namespace vekshow {

namespace {

constexpr std::uint64_t kPresentIntervalMs = 30;

std::uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace

void WindowTitle::Name(const BoundedText& name) {
  static const char kProgram[] = " \u2013 VekShow";
  // The limit leaves room for the suffix and its terminating zero, which sizeof kProgram counts.
  const std::size_t used = CodePage437ToUtf8(name.chars, name.length, text_, sizeof text_ - sizeof kProgram);
  std::memcpy(text_ + used, kProgram, sizeof kProgram);
}

bool PresentTimer::Due() const { return NowMs() - lastMs_ >= kPresentIntervalMs; }

void PresentTimer::Presented() { lastMs_ = NowMs(); }

void WindowKeys::Queue(const Keystroke& key) {
  if (count_ == kQueueSize) return;
  // The ring wraps: with head_ at 62 and count_ at 3, the key goes into slot 1.
  queue_[(head_ + count_) % kQueueSize] = key;
  ++count_;
}

void WindowKeys::QueueCloseKey() {
  if (closeKeyGiven_) return;
  closeKeyGiven_ = true;
  Queue(kWindowClosedKey);
}

bool WindowKeys::Take(Keystroke& key) {
  if (count_ > 0) {
    key = queue_[head_];
    head_ = (head_ + 1) % kQueueSize;
    --count_;
    return true;
  }
  return terminal_ != nullptr && terminal_->TakeTerminalKeystroke(key);
}

void WindowKeys::WaitForInput(const BreakKey& breakKey, WindowConnection* window) {
  for (;;) {
    if (window != nullptr) window->ServeWindow();
    if (count_ > 0 || breakKey.IsPressed()) return;
    // The terminal's bytes are the terminal's to decode; a break wake-up
    // is looked at above.
    if (BlockForInput(window) == Wake::kTerminal) return;
  }
}

// Sleeps until the window, the terminal or the break key has something.
WindowKeys::Wake WindowKeys::BlockForInput(WindowConnection* window) {
  pollfd fds[3];
  int count = 0;
  // Gives the entry's place in fds, or -1 for a descriptor left out. Places shift with what is
  // watched, so the results below are looked up through these indices.
  auto watch = [&](int fd) {
    if (fd < 0) return -1;
    fds[count] = pollfd{fd, POLLIN, 0};
    return count++;
  };
  const int terminalAt = watch(terminal_ != nullptr && !terminalGone_ ? terminal_->KeyInputFd() : -1);
  const int breakAt = watch(BreakWakeFd());
  int windowAt = -1;
  if (window != nullptr) {
    const int fd = window->PrepareToSleep();
    if (fd < 0) return Wake::kWindow;
    windowAt = watch(fd);
  }

  const int ready = poll(fds, static_cast<nfds_t>(count), -1);
  // The window hears of the wake-up even when poll was interrupted, so each descriptor it prepared
  // is followed by one WokeUp.
  if (window != nullptr) window->WokeUp(ready > 0 && fds[windowAt].revents != 0);
  if (ready <= 0) return Wake::kNothing;  // a signal; the caller looks at the break key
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
