// The browser's key events as the PC keyboard's keystrokes: the scan code
// by the key's place, the character code by what the key types (in code
// page 437), the extended keys as 0 and their code, as the BIOS gives them.
#pragma once

#include "platform/keyboard/keyboard.h"
#include "web/host/page_side.h"

namespace vekshow {

enum class DomKeyVerdict : std::uint8_t {
  kNone,       // a modifier or lock key alone, or a character code page 437 lacks
  kKeystroke,  // `key` holds it
  kBreak,      // Ctrl-C, Ctrl-Pause: the break key
};

DomKeyVerdict TranslateDomKey(const PageKeyEvent& event, Keystroke& key);

}  // namespace vekshow
