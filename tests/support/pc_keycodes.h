// The key codes of a PC keyboard under Linux, as the X server and
// xkbcommon number them (the kernel's key codes plus 8; a compositor
// reports the kernel's own), for the window and keyboard tests, and the
// keystrokes they give as a test compares them.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/keyboard/keyboard.h"

namespace vekshow::testing {

// clang-format off
enum PcKeycode : unsigned {
  kXEsc = 9, kX1 = 10, kX0 = 19, kXSharpS = 20, kXAcute = 21, kXBackspace = 22, kXTab = 23, kXQ = 24, kXE = 26,
  kXY = 29, kXLeftBracket = 34, kXEnter = 36, kXLeftCtrl = 37, kXA = 38, kXApostrophe = 48, kXLeftShift = 50,
  kXZ = 52, kXX = 53, kXC = 54, kXRightShift = 62, kXKeypadMultiply = 63, kXLeftAlt = 64, kXSpace = 65,
  kXCapsLock = 66, kXF1 = 67, kXF2 = 68, kXF3 = 69, kXF10 = 76, kXNumLock = 77, kXScrollLock = 78, kXKeypad7 = 79,
  kXKeypad5 = 84, kXKeypadPlus = 86, kXKeypad1 = 87, kXKeypadPoint = 91, kXUnassigned = 92, kXZenkaku = 93,
  kXLessGreater = 94, kXF11 = 95, kXF12 = 96, kXKeypadEnter = 104, kXRightCtrl = 105, kXKeypadDivide = 106,
  kXRightAlt = 108, kXHome = 110, kXUp = 111, kXPageUp = 112, kXLeft = 113, kXRight = 114, kXEnd = 115,
  kXDown = 116, kXPageDown = 117, kXInsert = 118, kXDelete = 119, kXPause = 127, kXLeftSuper = 133,
  kXRightSuper = 134, kXMenu = 135,
};
// clang-format on

// What a compositor reports for a key: the kernel's key code.
constexpr unsigned KernelCode(unsigned keycode) { return keycode - 8; }

// Keystrokes as two bytes each: the character code, then the scan code.
inline std::string Keys(std::initializer_list<Keystroke> list) {
  std::string keys;
  for (const Keystroke& key : list) {
    keys.push_back(static_cast<char>(key.charCode));
    keys.push_back(static_cast<char>(key.scanCode));
  }
  return keys;
}

}  // namespace vekshow::testing
