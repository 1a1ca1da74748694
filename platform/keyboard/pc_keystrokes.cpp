/*
 * Builds the pair of character code and scan code for keys that need more than a plain character.
 * Nothing here keeps state. Codes that run consecutively are computed from the first of their run,
 * while the cursor keys' Ctrl codes come from a table. The functions that can refuse a key return
 * false and leave `key` untouched, so a caller can try one after another.
 */
#include "platform/keyboard/pc_keystrokes.h"

#include "platform/keyboard/key_codes.h"

namespace vekshow {

namespace {

// The cursor keys, alone and with Ctrl.
struct CursorKeyEntry {
  std::uint8_t plain;
  std::uint8_t withCtrl;
};
// The Ctrl codes follow no order that arithmetic could use: Left gives 115, but Up 141.
constexpr CursorKeyEntry kCursorKeys[] = {
    {kScanHome, kExtCtrlHome},   {kScanUp, kExtCtrlUp},   {kScanPgUp, kExtCtrlPgUp}, {kScanLeft, kExtCtrlLeft},
    {kScanRight, kExtCtrlRight}, {kScanEnd, kExtCtrlEnd}, {kScanDown, kExtCtrlDown}, {kScanPgDn, kExtCtrlPgDn},
    {kScanIns, kExtCtrlIns},     {kScanDel, kExtCtrlDel},
};

// The letter keys by their place, row by row.
bool IsLetterKey(std::uint8_t scanCode) {
  // The letters' scan codes are 16 to 25, 30 to 38 and 44 to 50; brackets, Enter and other keys
  // fill the gaps.
  return (scanCode >= kScanQ && scanCode <= kScanP) || (scanCode >= kScanA && scanCode <= kScanL) ||
         (scanCode >= kScanZ && scanCode <= kScanM);
}

}  // namespace

// F1 to F10, with Shift, Ctrl or Alt each a run of its own; F11 and F12
// likewise, two codes a run.
Keystroke FunctionKeystroke(unsigned number, bool shift, bool ctrl, bool alt) {
  if (number <= 10) {
    // With several modifiers held, Alt wins over Ctrl and Ctrl over Shift. Ctrl+F3 gives 94 + 3 -
    // 1 = 96.
    const unsigned base = alt ? kExtAltF1 : ctrl ? kExtCtrlF1 : shift ? kExtShiftF1 : kScanF1;
    return ExtendedKeystroke(static_cast<std::uint8_t>(base + number - 1));
  }
  // A number above 12 would run into the next modifier's codes: 13 alone would give 135, which is
  // Shift+F11.
  const unsigned base = alt ? kExtAltF11 : ctrl ? kExtCtrlF11 : shift ? kExtShiftF11 : kExtF11;
  return ExtendedKeystroke(static_cast<std::uint8_t>(base + number - 11));
}

bool CursorKeystroke(std::uint8_t scanCode, bool ctrl, Keystroke& key) {
  for (const CursorKeyEntry& entry : kCursorKeys) {
    if (entry.plain == scanCode) {
      key = ExtendedKeystroke(ctrl ? entry.withCtrl : entry.plain);
      return true;
    }
  }
  return false;
}

Keystroke EnterKeystroke(bool ctrl) { return Keystroke{ctrl ? kCharLineFeed : kCharEnter, kScanEnter}; }

Keystroke EscKeystroke() { return Keystroke{kCharEsc, kScanEsc}; }

Keystroke BackspaceKeystroke(bool ctrl) {
  return Keystroke{ctrl ? kCharCtrlBackspace : kCharBackspace, kScanBackspace};
}

Keystroke TabKeystroke(bool shift) { return shift ? ExtendedKeystroke(kScanTab) : Keystroke{kCharTab, kScanTab}; }

bool CtrlKeystroke(char32_t character, std::uint8_t scanCode, Keystroke& key) {
  std::uint8_t code = 0;
  // Both cases give the same code: c and C are both 3.
  if (character >= U'a' && character <= U'z') {
    code = static_cast<std::uint8_t>(character - U'a' + 1);
  } else if (character >= U'A' && character <= U'Z') {
    code = static_cast<std::uint8_t>(character - U'A' + 1);
  } else {
    switch (character) {
      case U'[': code = 27; break;
      case U'\\': code = 28; break;
      case U']': code = 29; break;
      case U' ': code = 32; break;
      default: return false;
    }
  }
  key = Keystroke{code, scanCode};
  return true;
}

bool AltKeystroke(std::uint8_t scanCode, Keystroke& key) {
  if (scanCode >= kScan1 && scanCode <= kScan0) {
    // The top row's scan codes 2 to 11 have no gap, so Alt+0 gives 120 + 9 = 129.
    key = ExtendedKeystroke(static_cast<std::uint8_t>(kExtAlt1 + (scanCode - kScan1)));
    return true;
  }
  if (IsLetterKey(scanCode)) {
    key = ExtendedKeystroke(scanCode);
    return true;
  }
  return false;
}

}  // namespace vekshow
