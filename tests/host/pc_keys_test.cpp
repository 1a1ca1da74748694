// The PC keyboard's keystrokes of a desktop keyboard's key presses, the
// same for both windows: scan codes by the key's place, the keys that give
// keystrokes of their own by their symbol, and the typed characters in
// code page 437.
#include "host/window/pc_keys.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "support/pc_keycodes.h"

namespace vekshow {
namespace {

using namespace vekshow::testing;  // the key codes

TEST(PcScanCode, GivesEachKeyItsPlaceOnThePcKeyboard) {
  // clang-format off
  const struct { unsigned keycode; std::uint8_t scan; } cases[] = {
      {kXEsc, 1}, {kX1, 2}, {kX0, 11}, {kXBackspace, 14}, {kXTab, 15}, {kXEnter, 28}, {kXLeftCtrl, 29},
      {kXA, 30}, {kXLeftShift, 42}, {kXZ, 44}, {kXRightShift, 54}, {kXKeypadMultiply, 55}, {kXLeftAlt, 56},
      {kXSpace, 57}, {kXCapsLock, 58}, {kXF1, 59}, {kXF10, 68}, {kXNumLock, 69}, {kXScrollLock, 70},
      {kXKeypad7, 71}, {kXKeypad5, 76}, {kXKeypad1, 79}, {kXKeypadPoint, 83}, {kXLessGreater, 86},
      {kXF11, 87}, {kXF12, 88},
      // The keys the PC keyboard added later share the old keys' codes.
      {kXKeypadEnter, 28}, {kXRightCtrl, 29}, {kXKeypadDivide, 53}, {kXRightAlt, 56}, {kXHome, 71},
      {kXUp, 72}, {kXPageUp, 73}, {kXLeft, 75}, {kXRight, 77}, {kXEnd, 79}, {kXDown, 80}, {kXPageDown, 81},
      {kXInsert, 82}, {kXDelete, 83},
      // No place on the PC keyboard.
      {0, 0}, {8, 0}, {kXUnassigned, 0}, {kXZenkaku, 0}, {kXPause, 0}, {kXLeftSuper, 0}, {kXMenu, 0}, {255, 0},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(PcScanCode(c.keycode), c.scan) << "key code " << c.keycode;
}

struct KeyCase {
  const char* name;
  unsigned keycode;
  std::uint32_t keysym;
  unsigned modifiers;
  KeyVerdict verdict;
  std::uint8_t charCode;
  std::uint8_t scanCode;
};

TEST(TranslateKeyDown, GivesThePcKeyboardsCodes) {
  constexpr auto kKey = KeyVerdict::kKeystroke;
  constexpr auto kText = KeyVerdict::kTextFollows;
  constexpr auto kNone = KeyVerdict::kNone;
  constexpr auto kBreak = KeyVerdict::kBreak;
  const KeyCase cases[] = {
      {"Enter", kXEnter, XKB_KEY_Return, 0, kKey, 13, 28},
      {"keypad Enter", kXKeypadEnter, XKB_KEY_KP_Enter, kModNumLock, kKey, 13, 28},
      {"Ctrl+Enter", kXEnter, XKB_KEY_Return, kModCtrl, kKey, 10, 28},
      {"Esc", kXEsc, XKB_KEY_Escape, 0, kKey, 27, 1},
      {"Backspace", kXBackspace, XKB_KEY_BackSpace, 0, kKey, 8, 14},
      {"Ctrl+Backspace", kXBackspace, XKB_KEY_BackSpace, kModCtrl, kKey, 127, 14},
      {"Tab", kXTab, XKB_KEY_Tab, 0, kKey, 9, 15},
      {"Shift+Tab", kXTab, XKB_KEY_Tab, kModShift, kKey, 0, 15},
      {"Ctrl+A", kXA, XKB_KEY_a, kModCtrl, kKey, 1, 30},
      {"Ctrl+Shift+Z", kXZ, XKB_KEY_z, kModCtrl | kModShift, kKey, 26, 44},
      // A German layout: the key in the Y place types z.
      {"Ctrl+Z on a German layout", kXY, XKB_KEY_z, kModCtrl, kKey, 26, 21},
      {"Ctrl+[", kXLeftBracket, XKB_KEY_bracketleft, kModCtrl, kKey, 27, 26},
      {"Ctrl+1 types nothing", kX1, XKB_KEY_1, kModCtrl, kNone, 0, 0},
      {"Alt+X", kXX, XKB_KEY_x, kModAlt, kKey, 0, 45},
      {"Alt+1", kX1, XKB_KEY_1, kModAlt, kKey, 0, 120},
      {"Alt+0", kX0, XKB_KEY_0, kModAlt, kKey, 0, 129},
      {"Alt with a key that is no letter", kXApostrophe, XKB_KEY_apostrophe, kModAlt, kNone, 0, 0},
      {"F1", kXF1, XKB_KEY_F1, 0, kKey, 0, 59},
      {"F10", kXF10, XKB_KEY_F10, 0, kKey, 0, 68},
      {"F11", kXF11, XKB_KEY_F11, 0, kKey, 0, 133},
      {"F12", kXF12, XKB_KEY_F12, 0, kKey, 0, 134},
      {"Shift+F1", kXF1, XKB_KEY_F1, kModShift, kKey, 0, 84},
      {"Ctrl+F2", kXF2, XKB_KEY_F2, kModCtrl, kKey, 0, 95},
      {"Alt+F12", kXF12, XKB_KEY_F12, kModAlt, kKey, 0, 140},
      {"Home", kXHome, XKB_KEY_Home, 0, kKey, 0, 71},
      {"Up", kXUp, XKB_KEY_Up, 0, kKey, 0, 72},
      {"Page Up", kXPageUp, XKB_KEY_Prior, 0, kKey, 0, 73},
      {"Left", kXLeft, XKB_KEY_Left, 0, kKey, 0, 75},
      {"Right", kXRight, XKB_KEY_Right, 0, kKey, 0, 77},
      {"End", kXEnd, XKB_KEY_End, 0, kKey, 0, 79},
      {"Down", kXDown, XKB_KEY_Down, 0, kKey, 0, 80},
      {"Page Down", kXPageDown, XKB_KEY_Next, 0, kKey, 0, 81},
      {"Insert", kXInsert, XKB_KEY_Insert, 0, kKey, 0, 82},
      {"Delete", kXDelete, XKB_KEY_Delete, 0, kKey, 0, 83},
      {"Ctrl+Left", kXLeft, XKB_KEY_Left, kModCtrl, kKey, 0, 115},
      {"Ctrl+Home with Num Lock", kXHome, XKB_KEY_Home, kModCtrl | kModNumLock, kKey, 0, 119},
      {"keypad 1 without Num Lock", kXKeypad1, XKB_KEY_KP_End, 0, kKey, 0, 79},
      {"keypad 5 without Num Lock", kXKeypad5, XKB_KEY_KP_Begin, 0, kNone, 0, 0},
      {"keypad 1 with Num Lock", kXKeypad1, XKB_KEY_KP_End, kModNumLock, kText, 0, 79},
      {"keypad plus", kXKeypadPlus, XKB_KEY_KP_Add, 0, kText, 0, 78},
      {"keypad divide", kXKeypadDivide, XKB_KEY_KP_Divide, 0, kText, 0, 53},
      {"a", kXA, XKB_KEY_a, 0, kText, 0, 30},
      {"Shift+a", kXA, XKB_KEY_a, kModShift, kText, 0, 30},
      {"space", kXSpace, XKB_KEY_space, 0, kText, 0, 57},
      {"the German a-umlaut key", kXApostrophe, XKB_KEY_adiaeresis, 0, kText, 0, 40},
      {"AltGr+Q types a character", kXQ, XKB_KEY_q, 0, kText, 0, 16},
      {"Ctrl+C", kXC, XKB_KEY_c, kModCtrl, kBreak, 0, 0},
      {"Ctrl+C with the right Ctrl and Shift", kXC, XKB_KEY_c, kModCtrl | kModShift, kBreak, 0, 0},
      {"Ctrl+Break", kXPause, XKB_KEY_Pause, kModCtrl, kBreak, 0, 0},
      {"Pause alone", kXPause, XKB_KEY_Pause, 0, kNone, 0, 0},
      {"Super+a", kXA, XKB_KEY_a, kModGui, kNone, 0, 0},
      {"a key without a symbol", kXA, XKB_KEY_NoSymbol, 0, kText, 0, 30},
      {"a key the PC keyboard lacks", kXMenu, XKB_KEY_Menu, 0, kText, 0, 0},
      // A layout that moves a key (Esc on Caps Lock), and a keyboard whose
      // key codes are no PC keyboard's, as a program's virtual keyboard
      // numbers its keys from the first: what the key is comes from its
      // symbol, never from the place its code has on a PC keyboard.
      {"Esc on the Caps Lock key", kXCapsLock, XKB_KEY_Escape, 0, kKey, 27, 1},
      {"Enter on the first key code", kXEsc, XKB_KEY_Return, 0, kKey, 13, 28},
      {"F1 on the first key code", kXEsc, XKB_KEY_F1, 0, kKey, 0, 59},
      {"Left on the key code of 1", kX1, XKB_KEY_Left, 0, kKey, 0, 75},
      {"Shift on the first key code", kXEsc, XKB_KEY_Shift_L, kModShift, kNone, 0, 0},
      {"a letter on the left Shift's key code", kXLeftShift, XKB_KEY_a, 0, kText, 0, 42},
      {"space on the key code of F1", kXF1, XKB_KEY_space, 0, kText, 0, 59},
  };
  for (const KeyCase& c : cases) {
    Keystroke key{99, 99};
    KeyVerdict verdict = TranslateKeyDown(c.keycode, c.keysym, c.modifiers, key);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdict, c.verdict);
    if (verdict == KeyVerdict::kKeystroke) {
      EXPECT_EQ(key.charCode, c.charCode);
    }
    if (verdict == KeyVerdict::kKeystroke || verdict == KeyVerdict::kTextFollows) {
      EXPECT_EQ(key.scanCode, c.scanCode);
    }
  }
}

TEST(TranslateKeyDown, AModifierOrLockKeyAloneGivesNone) {
  const struct {
    unsigned keycode;
    std::uint32_t keysym;
    unsigned modifiers;  // as the key press may come
  } modifiers[] = {
      {kXLeftShift, XKB_KEY_Shift_L, kModShift},
      {kXRightShift, XKB_KEY_Shift_R, kModShift},
      {kXLeftCtrl, XKB_KEY_Control_L, kModCtrl},
      {kXRightCtrl, XKB_KEY_Control_R, kModCtrl},
      {kXLeftAlt, XKB_KEY_Alt_L, kModAlt},
      {kXRightAlt, XKB_KEY_ISO_Level3_Shift, 0},
      {kXRightAlt, XKB_KEY_Alt_R, 0},
      {kXLeftSuper, XKB_KEY_Super_L, kModGui},
      {kXCapsLock, XKB_KEY_Caps_Lock, 0},
      {kXNumLock, XKB_KEY_Num_Lock, kModNumLock},
      {kXScrollLock, XKB_KEY_Scroll_Lock, 0},
      {kXRightSuper, XKB_KEY_Super_R, kModGui},
      // AltGr on the key beside the left Shift, as some layouts put it.
      {kXLessGreater, XKB_KEY_ISO_Level3_Shift, 0},
      {kXA, XKB_KEY_Mode_switch, 0},
  };
  for (const auto& m : modifiers) {
    Keystroke key;
    char name[64];
    xkb_keysym_get_name(m.keysym, name, sizeof name);
    EXPECT_EQ(TranslateKeyDown(m.keycode, m.keysym, m.modifiers, key), KeyVerdict::kNone) << name;
  }
}

TEST(TypedKeystroke, GivesCodePage437AndNothingForWhatItLacks) {
  const struct {
    std::uint32_t keysym;
    int code;  // -1: no keystroke
  } cases[] = {
      {XKB_KEY_a, 'a'},
      {XKB_KEY_A, 'A'},
      {XKB_KEY_adiaeresis, 0x84},
      {XKB_KEY_EuroSign, -1},
      {XKB_KEY_Udiaeresis, 0x9A},
      {XKB_KEY_ssharp, 0xE1},
      {XKB_KEY_sterling, 0x9C},
      {XKB_KEY_Greek_alpha, 0xE0},  // a keysym of the old sets
      {0x10000E9, 0x82},            // é as a Unicode keysym
      {0x1002603, -1},              // ☃
      {XKB_KEY_KP_1, '1'},
      {XKB_KEY_KP_Decimal, '.'},
      {XKB_KEY_Return, -1},      // a control character
      {XKB_KEY_F1, -1},          // no character at all
      {XKB_KEY_dead_acute, -1},  // a dead key types nothing by itself
      {XKB_KEY_NoSymbol, -1},
  };
  for (const auto& c : cases) {
    Keystroke key{99, 99};
    const bool typed = TypedKeystroke(c.keysym, 40, key);
    SCOPED_TRACE(std::to_string(c.keysym));
    EXPECT_EQ(typed, c.code >= 0);
    if (typed) {
      EXPECT_EQ(key.charCode, c.code);
      EXPECT_EQ(key.scanCode, 40);
    }
  }
}

}  // namespace
}  // namespace vekshow
