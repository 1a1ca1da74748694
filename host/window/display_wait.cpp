/*
 * Sleeps in poll while a display is awaited, ending early for the break key. One deadline, set at
 * construction, covers every wait made through the same object, so repeated calls share the five
 * seconds.
 */
#include "host/window/display_wait.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "host/window/signals.h"

namespace vekshow {

namespace {

std::uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace

DisplayWait::DisplayWait(const BreakKey& breakKey) : break_(breakKey), deadlineMs_(NowMs() + kDisplayAnswerMs) {}

int DisplayWait::LeftMs() const {
  const std::uint64_t now = NowMs();
  return now >= deadlineMs_ ? 0 : static_cast<int>(deadlineMs_ - now);
}

DisplayWait::Woke DisplayWait::ForDescriptor(int fd, short events) {
  for (;;) {
    if (break_.IsPressed()) return Woke::kBreak;
    const int left = LeftMs();
    if (left == 0) return Woke::kTimedOut;
    pollfd fds[2] = {{fd, events, 0}, {BreakWakeFd(), POLLIN, 0}};
    // Without a wake descriptor the second entry is left out of the count. An interrupted poll
    // loops, and the time left is worked out afresh.
    const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, left);
    if (ready > 0 && fds[0].revents != 0) return Woke::kReady;
    // A signal, or the break's wake-up: the break key is looked at above.
    if (ready > 0 && !break_.IsPressed()) DrainBreakWake();
  }
}

bool DisplayWait::Pause(int ms) {
  for (;;) {
    if (break_.IsPressed()) return false;
    const int left = LeftMs();
    if (left == 0) return false;
    pollfd wake{BreakWakeFd(), POLLIN, 0};
    const int ready = poll(&wake, wake.fd >= 0 ? 1 : 0, std::min(ms, left));
    // Only a sleep that ran its length gets here: with 100 ms asked and 40 left, it sleeps 40 and
    // still returns true.
    if (ready == 0) return true;
    if (ready > 0 && !break_.IsPressed()) DrainBreakWake();
  }
}

}  // namespace vekshow
