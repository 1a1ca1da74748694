// The browser's key events as the PC keyboard's keystrokes.
#include "web/host/dom_keys.h"

#include <gtest/gtest.h>

#include "platform/keyboard/key_codes.h"
#include "web/page_sides.h"

namespace vekshow::testing {
namespace {

// Checks the translation of browser key events into BIOS keystrokes, each a character code with a
// scan code. A table pairs events, built by helpers for typed characters, named keys and a tap,
// with the verdict and codes expected, and one loop sends them through TranslateDomKey. Each case
// starts with a fresh Keystroke, so no case depends on the one before it.
constexpr unsigned kShift = PageKeyEvent::kShift;
constexpr unsigned kCtrl = PageKeyEvent::kCtrl;
constexpr unsigned kAlt = PageKeyEvent::kAlt;

// The two codes count only with the verdict kKeystroke; in the other cases they are zeros that
// nothing compares.
struct KeyCase {
  PageKeyEvent event;
  DomKeyVerdict verdict;
  std::uint8_t charCode;
  std::uint8_t scanCode;
};

// The scan code follows the key's place and the character what was typed, so KeyZ typing y gives
// 'y' with kScanZ. Characters are code page 437 bytes, which makes the o umlaut 148; one without a
// byte there gives no keystroke. Function and Alt keys have character 0 and may count on from a
// base: Shift+F10 is kExtShiftF1 + 9, Alt+3 is kExtAlt1 + 2.
TEST(DomKeysTest, KeysGiveTheBiosKeystrokes) {
  // clang-format off
  const KeyCase cases[] = {
      {Typed("KeyA", U'a'), DomKeyVerdict::kKeystroke, 'a', kScanA},
      {Typed("KeyA", U'A', kShift), DomKeyVerdict::kKeystroke, 'A', kScanA},
      {Typed("KeyZ", U'y'), DomKeyVerdict::kKeystroke, 'y', kScanZ},  // a German layout: the place counts
      {Typed("Digit1", U'1'), DomKeyVerdict::kKeystroke, '1', kScan1},
      {Typed("Semicolon", U'\u00F6'), DomKeyVerdict::kKeystroke, 148, kScanSemicolon},
      {Typed("KeyE", U'\u20AC', kAlt | kCtrl), DomKeyVerdict::kNone, 0, 0},
      {Typed("Space", U' '), DomKeyVerdict::kKeystroke, ' ', kScanSpace},
      {KeyEvent("Enter", "Enter"), DomKeyVerdict::kKeystroke, kCharEnter, kScanEnter},
      {KeyEvent("NumpadEnter", "Enter", 0, kCtrl), DomKeyVerdict::kKeystroke, kCharLineFeed, kScanEnter},
      {KeyEvent("Escape", "Escape"), DomKeyVerdict::kKeystroke, kCharEsc, kScanEsc},
      {KeyEvent("Backspace", "Backspace"), DomKeyVerdict::kKeystroke, kCharBackspace, kScanBackspace},
      {KeyEvent("Tab", "Tab", 0, kShift), DomKeyVerdict::kKeystroke, 0, kScanTab},
      {KeyEvent("F1", "F1"), DomKeyVerdict::kKeystroke, 0, kScanF1},
      {KeyEvent("F10", "F10", 0, kShift), DomKeyVerdict::kKeystroke, 0, kExtShiftF1 + 9},
      {KeyEvent("F12", "F12", 0, kAlt), DomKeyVerdict::kKeystroke, 0, kExtAltF11 + 1},
      {KeyEvent("ArrowUp", "ArrowUp"), DomKeyVerdict::kKeystroke, 0, kScanUp},
      {KeyEvent("Numpad8", "ArrowUp"), DomKeyVerdict::kKeystroke, 0, kScanUp},
      {KeyEvent("Home", "Home", 0, kCtrl), DomKeyVerdict::kKeystroke, 0, kExtCtrlHome},
      {Typed("KeyB", U'b', kCtrl), DomKeyVerdict::kKeystroke, 2, kScanB},
      {Typed("KeyX", U'x', kAlt), DomKeyVerdict::kKeystroke, 0, kScanX},
      {Typed("Digit3", U'3', kAlt), DomKeyVerdict::kKeystroke, 0, kExtAlt1 + 2},
      {Typed("KeyC", U'c', kCtrl), DomKeyVerdict::kBreak, 0, 0},
      {KeyEvent("Pause", "Pause", 0, kCtrl), DomKeyVerdict::kBreak, 0, 0},
      {KeyEvent("ShiftLeft", "Shift", 0, kShift), DomKeyVerdict::kNone, 0, 0},
      {KeyEvent("ControlRight", "Control", 0, kCtrl), DomKeyVerdict::kNone, 0, 0},
      {KeyEvent("AltLeft", "Alt", 0, kAlt), DomKeyVerdict::kNone, 0, 0},
      {KeyEvent("CapsLock", "CapsLock"), DomKeyVerdict::kNone, 0, 0},
      {KeyEvent("Quote", "Dead"), DomKeyVerdict::kNone, 0, 0},
      {Typed("KeyQ", U'\u0416'), DomKeyVerdict::kNone, 0, 0},  // no place in code page 437
      {Tap(), DomKeyVerdict::kKeystroke, kCharEnter, kScanEnter},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    // The typed character is shown as its number, which stays legible for keys that type nothing
    // and for characters outside ASCII.
    SCOPED_TRACE(c.event.place + " " + c.event.keyName + " " + std::to_string(c.event.typed));
    Keystroke key;
    EXPECT_EQ(TranslateDomKey(c.event, key), c.verdict);
    // For kNone and kBreak the verdict is the whole result, and what key holds then is left open.
    if (c.verdict == DomKeyVerdict::kKeystroke) {
      EXPECT_EQ(key.charCode, c.charCode);
      EXPECT_EQ(key.scanCode, c.scanCode);
    }
  }
}

}  // namespace
}  // namespace vekshow::testing
