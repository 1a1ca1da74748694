// The keys of a desktop keyboard as the PC keyboard gives them: the
// keystroke (character code and scan code) of a key press, whichever
// window it was pressed in. What a key is comes from its symbol in the
// keyboard's layout; its scan code from its place on the keyboard, for the
// keys whose keystroke depends on where they are (the characters, Alt
// with a letter or a digit).
#pragma once

#include <cstdint>

#include "platform/keyboard/keyboard.h"

namespace vekshow {

// The PC keyboard's scan code of a key, by its place on the keyboard, from
// its key code as the desktop's keyboards number them (the Linux kernel's
// key code plus 8); 0 when it has none.
std::uint8_t PcScanCode(unsigned keycode);

// The modifiers a key press comes with, as the PC keyboard knows them.
inline constexpr unsigned kModShift = 1;
inline constexpr unsigned kModCtrl = 2;
inline constexpr unsigned kModAlt = 4;  // the left Alt: the right one is AltGr on many layouts
inline constexpr unsigned kModNumLock = 8;
inline constexpr unsigned kModGui = 16;

// What a key press in the window gives.
enum class KeyVerdict {
  kNone,         // no keystroke (a modifier alone, an unused combination)
  kKeystroke,    // `key` is the keystroke
  kTextFollows,  // the character the press types, if any, gives the
                 // keystroke; `key` holds the scan code for it
  kBreak,        // Ctrl+C or Ctrl+Break
};
// `keycode` is the key code, `keysym` what the layout puts on the key
// without Shift (its first level in the layout in use; an X KeySym and an
// xkbcommon keysym are the same numbers), and `modifiers` the kMod bits.
KeyVerdict TranslateKeyDown(unsigned keycode, std::uint32_t keysym, unsigned modifiers, Keystroke& key);

// The keystroke of the character a key types: `keysym` is the symbol the
// press gives with its modifiers. False when it types no character, or one
// that code page 437 lacks.
bool TypedKeystroke(std::uint32_t keysym, std::uint8_t scanCode, Keystroke& key);

}  // namespace vekshow
