#include "platform/keyboard/keyboard.h"

namespace vekshow {

// Moves the next keystroke of the source into the one-place look-ahead, so
// that KeyPending can tell without consuming it.
bool Keyboard::FetchKeystroke() {
  if (!hasFetched_) hasFetched_ = source_.TakeKeystroke(fetched_);
  return hasFetched_;
}

// A pressed break key counts as a waiting keystroke, as the break key puts
// one into the keyboard buffer: the next read then acts on it.
bool Keyboard::KeyPending() { return hasHeldBack_ || FetchKeystroke() || break_.IsPressed(); }

void Keyboard::WaitUntilKeyPending() {
  source_.ShowFinishedScreen();
  while (!KeyPending()) source_.WaitForInput(break_);
}

std::uint8_t Keyboard::ReadKeyByte() {
  std::uint8_t result = 0;
  if (hasHeldBack_) {
    hasHeldBack_ = false;
    result = heldBack_;
  } else {
    while (!FetchKeystroke() && !break_.IsPressed()) source_.WaitForInput(break_);
    if (hasFetched_) {
      hasFetched_ = false;
      result = fetched_.charCode;
      if (result == 0) {
        hasHeldBack_ = true;
        heldBack_ = fetched_.scanCode;
      }
    }
  }
  if (break_.Take()) {
    Keystroke discarded;
    hasFetched_ = false;
    hasHeldBack_ = false;
    while (source_.TakeKeystroke(discarded)) {
    }
    console_.EndOnBreak();
  }
  return result;
}

}  // namespace vekshow
