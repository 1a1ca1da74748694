// The window's keyboard through xkbcommon, on keymaps as the desktop hands
// them over: the modifiers in force, the characters of a layout, and the
// keys of a program's virtual keyboard, whose key codes are no PC
// keyboard's.
#include "host/window/xkb_keyboard.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/missing.h"
#include "support/pc_keycodes.h"

namespace vekshow {
namespace {

using namespace vekshow::testing;  // the key codes

// X's real modifiers, as the keymap's first eight modifier bits.
constexpr std::uint32_t kShift = 1u << 0;
constexpr std::uint32_t kLock = 1u << 1;
constexpr std::uint32_t kControl = 1u << 2;
constexpr std::uint32_t kMod1 = 1u << 3;
constexpr std::uint32_t kMod2 = 1u << 4;
constexpr std::uint32_t kMod3 = 1u << 5;
constexpr std::uint32_t kMod4 = 1u << 6;
constexpr std::uint32_t kMod5 = 1u << 7;

// The tests' keymaps are compiled from the system's keyboard data, as an X
// server or a compositor compiles theirs.
xkb_context* TestContext() {
  static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  return context;
}

xkb_keymap* LayoutKeymap(const char* layout) {
  const xkb_rule_names names = {"evdev", "pc105", layout, "", ""};
  return xkb_keymap_new_from_names(TestContext(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

xkb_keymap* TextKeymap(const std::string& text) {
  return xkb_keymap_new_from_string(TestContext(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
}

// The keystrokes of key presses, each with the modifiers given.
struct Press {
  unsigned keycode;
  std::uint32_t depressed;
  std::uint32_t locked;
};
std::string Pressed(XkbKeyboard& keyboard, std::initializer_list<Press> presses) {
  std::string keys;
  for (const Press& press : presses) {
    keyboard.SetModifiers(press.depressed, 0, press.locked, 0);
    Keystroke key;
    if (keyboard.PressKey(press.keycode, key) == KeyVerdict::kKeystroke) keys += Keys({key});
  }
  return keys;
}

class XkbKeyboardTest : public ::testing::Test {
 protected:
  void Use(xkb_keymap* keymap) {
    if (keymap == nullptr) MISSING_HERE() << "the system's keyboard data (xkb-data) do not compile";
    keyboard_.UseKeymap(keymap);
    ASSERT_TRUE(keyboard_.HasKeymap());
  }
  XkbKeyboard keyboard_;
};

TEST_F(XkbKeyboardTest, TakesThePcKeyboardsModifiersFromTheState) {
  Use(LayoutKeymap("us"));
  // clang-format off
  const struct { const char* name; std::uint32_t depressed, locked, group; bool leftAlt; unsigned modifiers; } cases[] = {
      {"Shift", kShift, 0, 0, false, kModShift},
      {"Ctrl", kControl, 0, 0, false, kModCtrl},
      {"the left Alt", kMod1, 0, 0, true, kModAlt},
      {"the right Alt of a US layout", kMod1, 0, 0, false, 0},
      {"Num Lock", 0, kMod2, 0, false, kModNumLock},
      {"Super", kMod4, 0, 0, false, kModGui},
      {"Caps Lock", 0, kLock, 0, false, 0},
      {"AltGr", kMod5, 0, 0, false, 0},
      {"the left Alt held, not in the state", 0, 0, 0, true, 0},
      {"all at once", kShift | kControl | kMod1 | kMod4, kMod2, 0, true,
       kModShift | kModCtrl | kModAlt | kModNumLock | kModGui},
      {"Shift in the second group", kShift, 0, 1, false, kModShift},
  };
  // clang-format on
  for (const auto& c : cases) {
    const unsigned leftAlt = kXLeftAlt;
    keyboard_.HoldKeys(&leftAlt, c.leftAlt ? 1 : 0);
    keyboard_.SetModifiers(c.depressed, 0, c.locked, c.group);
    EXPECT_EQ(keyboard_.Modifiers(), c.modifiers) << c.name;
  }
}

// Alt counts while the left Alt key is held: pressed in the window, or
// held as the window got the keyboard.
TEST_F(XkbKeyboardTest, AltCountsWhileTheLeftAltIsHeld) {
  Use(LayoutKeymap("us"));
  Keystroke key;
  keyboard_.PressKey(kXLeftAlt, key);
  EXPECT_EQ(Pressed(keyboard_, {{kXX, kMod1, 0}}), Keys({{0, 45}}));
  keyboard_.ReleaseKey(kXLeftAlt);
  EXPECT_EQ(Pressed(keyboard_, {{kXX, kMod1, 0}}), Keys({{'x', 45}}));
  const unsigned held[] = {kXA, kXLeftAlt};
  keyboard_.HoldKeys(held, 2);
  EXPECT_EQ(Pressed(keyboard_, {{kX1, kMod1, 0}}), Keys({{0, 120}}));
  keyboard_.HoldKeys(nullptr, 0);
  EXPECT_EQ(Pressed(keyboard_, {{kX1, kMod1, 0}}), Keys({{'1', 2}}));
}

// The characters come from the layout, the scan codes from the keys'
// places whatever the layout: here the German one.
TEST_F(XkbKeyboardTest, TheCharactersComeFromTheLayout) {
  Use(LayoutKeymap("de"));
  const std::string typed = Pressed(keyboard_, {
                                                   {kXApostrophe, 0, 0},
                                                   {kXApostrophe, kShift, 0},
                                                   {kXSharpS, 0, 0},
                                                   {kXY, 0, 0},
                                                   {kXY, kControl, 0},  // Ctrl+Z, where the Z is
                                                   {kXZ, kControl, 0},  // Ctrl+Y
                                                   {kXLessGreater, 0, 0},
                                                   {kXLessGreater, kShift, 0},
                                                   {kXQ, kMod5, 0},  // AltGr+Q: @
                                                   {kXE, kMod5, 0},  // AltGr+E: the euro sign, not in code page 437
                                                   {kXAcute, 0, 0},  // a dead key types nothing
                                                   {kXE, 0, 0},
                                                   {kXA, 0, kLock},  // Caps Lock
                                                   {kXKeypad1, 0, kMod2},
                                                   {kXKeypad1, 0, 0},
                                               });
  EXPECT_EQ(typed, Keys({{132, 40},
                         {142, 40},
                         {225, 12},
                         {'z', 21},
                         {26, 21},
                         {25, 44},
                         {'<', 86},
                         {'>', 86},
                         {'@', 16},
                         {'e', 18},
                         {'A', 30},
                         {'1', 79},
                         {0, 79}}));
}

// Which modifier Num Lock sets is the keymap's, as the X server's mapping
// or the compositor's keymap has it.
TEST_F(XkbKeyboardTest, NumLockIsTheModifierItsKeyLocks) {
  Use(TextKeymap(R"(xkb_keymap {
    xkb_keycodes "test" { minimum = 8; maximum = 255; <AC01> = 38; <NMLK> = 77; <KP1> = 87; };
    xkb_types "test" { include "complete" };
    xkb_compatibility "test" { include "complete" };
    xkb_symbols "test" {
      key <AC01> { [ a, A ] };
      key <NMLK> { [ Num_Lock ] };
      key <KP1> { type = "KEYPAD", [ KP_End, KP_1 ] };
      modifier_map Mod3 { <NMLK> };
    };
  };)"));
  keyboard_.SetModifiers(0, 0, kMod3, 0);
  EXPECT_EQ(keyboard_.Modifiers(), kModNumLock);
  keyboard_.SetModifiers(0, 0, kMod2, 0);
  EXPECT_EQ(keyboard_.Modifiers(), 0u);
  EXPECT_EQ(Pressed(keyboard_, {{kXKeypad1, 0, kMod3}, {kXKeypad1, 0, kMod2}}), Keys({{'1', 79}, {0, 79}}));
}

// A program's virtual keyboard (as wtype makes one) numbers its keys from
// the first key code on and puts on them only the symbols it types.
TEST_F(XkbKeyboardTest, AVirtualKeyboardsKeysAreKnownByTheirSymbols) {
  const std::string text = R"(xkb_keymap {
    xkb_keycodes "virtual" { minimum = 8; maximum = 14; <K1> = 9; <K2> = 10; <K3> = 11; <K4> = 12; <K5> = 13; };
    xkb_types "virtual" { include "complete" };
    xkb_compatibility "virtual" { include "complete" };
    xkb_symbols "virtual" {
      key <K1> { [ Return ] }; key <K2> { [ Shift_L ] }; key <K3> { [ space ] }; key <K4> { [ c ] };
      key <K5> { [ F1 ] };
    };
  };)";
  // Sent as a compositor sends it: compiled and written out whole, with a
  // NUL at the end.
  xkb_keymap* compiled = TextKeymap(text);
  ASSERT_NE(compiled, nullptr);
  char* sent = xkb_keymap_get_as_string(compiled, XKB_KEYMAP_FORMAT_TEXT_V1);
  xkb_keymap_unref(compiled);
  ASSERT_TRUE(keyboard_.UseKeymapText(sent, std::strlen(sent) + 1));
  std::free(sent);
  EXPECT_EQ(Pressed(keyboard_, {{9, 0, 0}, {10, kShift, 0}, {11, 0, 0}, {13, 0, 0}}),
            Keys({{13, 28}, {' ', 3}, {0, 59}}));
  keyboard_.SetModifiers(kControl, 0, 0, 0);
  Keystroke key;
  EXPECT_EQ(keyboard_.PressKey(12, key), KeyVerdict::kBreak);
}

TEST_F(XkbKeyboardTest, AKeymapThatDoesNotCompileGivesNoKeys) {
  const char garbage[] = "xkb_keymap { this is no keymap";
  EXPECT_FALSE(keyboard_.UseKeymapText(garbage, sizeof garbage));
  EXPECT_FALSE(keyboard_.HasKeymap());
  Keystroke key;
  EXPECT_EQ(keyboard_.PressKey(kXA, key), KeyVerdict::kNone);
  EXPECT_EQ(keyboard_.Modifiers(), 0u);
}

}  // namespace
}  // namespace vekshow
