// The keyboard as the key wait sees it: keystrokes of character code and
// scan code, read one byte at a time, an extended key as 0 and then its
// scan code.
#pragma once

#include <cstdint>

#include "platform/console/break_key.h"
#include "platform/console/console.h"

namespace vekshow {

struct Keystroke {
  std::uint8_t charCode = 0;
  std::uint8_t scanCode = 0;
};

// Where keystrokes come from: the window's key events and the terminal on
// the host, a script in tests.
class KeySource {
 public:
  virtual ~KeySource() = default;

  // Takes the next waiting keystroke, if any, without waiting.
  virtual bool TakeKeystroke(Keystroke& key) = 0;

  // Blocks until a keystroke is waiting or the break key has been pressed.
  virtual void WaitForInput(const BreakKey& breakKey) = 0;

  // The picture is finished and the key wait begins: show the screen as it
  // stands now, even if a key typed ahead will end the wait at once.
  virtual void ShowFinishedScreen() {}
};

class Keyboard {
 public:
  Keyboard(KeySource& source, BreakKey& breakKey, Console& console)
      : source_(source), break_(breakKey), console_(console) {}

  // True if ReadKeyByte would return without waiting.
  bool KeyPending();

  // One byte of the next keystroke, waiting for one if none is there. Never
  // echoes. Acts on the break key after it has got its byte.
  std::uint8_t ReadKeyByte();

  // Blocks, without using the processor, until KeyPending would be true.
  void WaitUntilKeyPending();

 private:
  bool FetchKeystroke();

  KeySource& source_;
  BreakKey& break_;
  Console& console_;
  bool hasHeldBack_ = false;
  std::uint8_t heldBack_ = 0;
  bool hasFetched_ = false;
  Keystroke fetched_;
};

}  // namespace vekshow
