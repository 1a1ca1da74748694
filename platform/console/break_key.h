// The break flag: set asynchronously (from a signal handler or the window's
// event loop) when the user presses the break key, and acted on by the
// console at its next keyboard read or screen write.
#pragma once

#include <atomic>

namespace vekshow {

class BreakKey {
 public:
  // Safe to call from a signal handler.
  void Press() noexcept { pressed_.store(true, std::memory_order_relaxed); }
  bool IsPressed() const noexcept { return pressed_.load(std::memory_order_relaxed); }
  // Clears the flag and tells whether it was set.
  bool Take() noexcept { return pressed_.exchange(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> pressed_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace vekshow
