// The window's keyboard as xkbcommon keeps it, on X11 and on Wayland alike:
// the layout in force (the X server's or the compositor's keymap), the
// modifiers the desktop reports, and from them the PC keystroke of each
// key press.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/window/pc_keys.h"
#include "platform/keyboard/keyboard.h"

// xkbcommon's own types, seen only by the keyboard's code.
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace vekshow {

class XkbKeyboard {
 public:
  XkbKeyboard() = default;
  ~XkbKeyboard();
  XkbKeyboard(const XkbKeyboard&) = delete;
  XkbKeyboard& operator=(const XkbKeyboard&) = delete;

  // The context keymaps are made in; it looks at no files and no
  // environment, as the keymaps come whole from the desktop.
  xkb_context* Context();

  // Reads the keys with this keymap from now on, and takes over the
  // reference given; null forgets the keymap. The modifiers start cleared.
  void UseKeymap(xkb_keymap* keymap);
  // A keymap as text, as a compositor sends it; false when it does not
  // compile, and then no keymap is in force.
  bool UseKeymapText(const char* text, std::size_t length);
  bool HasKeymap() const { return state_ != nullptr; }

  // The modifiers and the layout (group) in force, in the keymap's own
  // modifier bits: as a compositor reports them, or as an X key event
  // carries them (all as depressed, the group as locked).
  void SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);

  // The kMod bits of the modifiers in force. Alt counts only while the
  // left Alt key (Alt_L) is held.
  unsigned Modifiers() const;

  // A key press (its key code: the kernel's plus 8): a keystroke, a break,
  // or nothing (a modifier alone, a key that types nothing).
  KeyVerdict PressKey(unsigned keycode, Keystroke& key);
  void ReleaseKey(unsigned keycode);
  // The keys held when the window got the keyboard: only the left Alt
  // matters, and none of them is pressed anew. Known by the keymap in
  // force: give the keymap first.
  void HoldKeys(const unsigned* keycodes, std::size_t count);

 private:
  void FindModifiers();

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  // The keymap's modifier indices; Num Lock as the modifier bits its key
  // locks, which depend on the keymap.
  std::uint32_t shift_ = 0;
  std::uint32_t control_ = 0;
  std::uint32_t alt_ = 0;
  std::uint32_t logo_ = 0;
  std::uint32_t numLockMask_ = 0;
  bool leftAltHeld_ = false;
};

}  // namespace vekshow
