// Keys typed into the terminal while the picture stands: the window's key
// wait watches them beside its own key events.
#pragma once

#include "platform/keyboard/keyboard.h"

namespace vekshow {

class TerminalKeys {
 public:
  virtual ~TerminalKeys() = default;
  // A descriptor that turns readable when a typed byte is waiting; -1 when
  // the process has no terminal.
  virtual int KeyInputFd() = 0;
  // Takes the next whole keystroke typed into the terminal, without
  // waiting; an escape sequence of a cursor or function key gives 0 and its
  // scan code. False when none is complete.
  virtual bool TakeTerminalKeystroke(Keystroke& key) = 0;
};

}  // namespace vekshow
