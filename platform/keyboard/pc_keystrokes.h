// The keystrokes the PC keyboard's BIOS makes of the keys that are more
// than a character: the function keys and the cursor keys alone and with
// Shift, Ctrl or Alt, Enter, Esc, Backspace, Tab, the control characters
// Ctrl types and the extended codes of Alt. One set of rules for every
// host: each says only which key was pressed, in its own words (an xkb
// symbol, a browser's key name).
#pragma once

#include <cstdint>

#include "platform/keyboard/keyboard.h"

namespace vekshow {

// An extended key: 0, then this code.
inline constexpr Keystroke ExtendedKeystroke(std::uint8_t code) { return Keystroke{0, code}; }

// Function key `number`, 1 to 12.
Keystroke FunctionKeystroke(unsigned number, bool shift, bool ctrl, bool alt);

// A cursor key (Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del) by
// its scan code, alone or with Ctrl. False for any other scan code.
bool CursorKeystroke(std::uint8_t scanCode, bool ctrl, Keystroke& key);

Keystroke EnterKeystroke(bool ctrl);
Keystroke EscKeystroke();
Keystroke BackspaceKeystroke(bool ctrl);
Keystroke TabKeystroke(bool shift);

// What Ctrl makes of the key that types `character` (without Shift or with
// it): a to z the codes 1 to 26, [ \ ] 27 to 29, the space itself. False
// for any other character.
bool CtrlKeystroke(char32_t character, std::uint8_t scanCode, Keystroke& key);

// Alt with a key, by the key's place: a digit of the top row a code of its
// own, a letter key its scan code. False for any other key.
bool AltKeystroke(std::uint8_t scanCode, Keystroke& key);

}  // namespace vekshow
