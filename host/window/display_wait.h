// Waiting for a display's answer: a compositor or an X server that has
// not answered within five seconds counts as not there (or gone), and the
// break key ends any such wait at once, so that the run can act on it.
#pragma once

#include <cstdint>

#include "platform/console/break_key.h"

namespace vekshow {

inline constexpr int kDisplayAnswerMs = 5000;

class DisplayWait {
 public:
  enum class Woke { kReady, kBreak, kTimedOut };

  // The display's time starts now.
  explicit DisplayWait(const BreakKey& breakKey);

  // Sleeps until `fd` is ready for `events` (poll's), the break key is
  // pressed or the display's time is up.
  Woke ForDescriptor(int fd, short events);
  // Sleeps a little, as between two tries of a connection, unless the
  // break key is pressed or the time is up: false then.
  bool Pause(int ms);

 private:
  int LeftMs() const;

  const BreakKey& break_;
  std::uint64_t deadlineMs_;
};

}  // namespace vekshow
