#include "host/window/xkb_keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdarg>

namespace vekshow {

namespace {

// A modifier of the keymap as a bit; none when the keymap lacks it.
bool IsActive(xkb_state* state, std::uint32_t index) {
  return index != XKB_MOD_INVALID && xkb_state_mod_index_is_active(state, index, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The symbol a key has without any modifier in the layout in use.
std::uint32_t PlainSymbol(xkb_keymap* keymap, xkb_state* state, unsigned keycode) {
  const xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
  if (layout == XKB_LAYOUT_INVALID) return XKB_KEY_NoSymbol;
  const xkb_keysym_t* syms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms) < 1) return XKB_KEY_NoSymbol;
  return syms[0];
}

}  // namespace

XkbKeyboard::~XkbKeyboard() {
  UseKeymap(nullptr);
  if (context_ != nullptr) xkb_context_unref(context_);
}

// xkbcommon's complaints about a keymap would land on the text screen.
xkb_context* XkbKeyboard::Context() {
  if (context_ == nullptr) {
    context_ = xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (context_ != nullptr) xkb_context_set_log_fn(context_, [](xkb_context*, xkb_log_level, const char*, va_list) {});
  }
  return context_;
}

void XkbKeyboard::UseKeymap(xkb_keymap* keymap) {
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
  if (state_ == nullptr && keymap_ != nullptr) {
    xkb_keymap_unref(keymap_);
    keymap_ = nullptr;
  }
  if (state_ != nullptr) FindModifiers();
}

bool XkbKeyboard::UseKeymapText(const char* text, std::size_t length) {
  xkb_keymap* keymap = nullptr;
  if (Context() != nullptr) {
    // A compositor's keymap text may end in a NUL of its own.
    while (length > 0 && text[length - 1] == '\0') --length;
    keymap = xkb_keymap_new_from_buffer(context_, text, length, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  UseKeymap(keymap);
  return HasKeymap();
}

// Which modifier bits Num Lock sets is the keymap's business: its key is
// pressed once on a state of its own, and the bits it locks are taken.
void XkbKeyboard::FindModifiers() {
  shift_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
  control_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
  alt_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_ALT);
  logo_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_LOGO);
  numLockMask_ = 0;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_); keycode <= last && numLockMask_ == 0; ++keycode) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, keycode, 0, 0, &syms) < 1 || syms[0] != XKB_KEY_Num_Lock) continue;
    xkb_state* trial = xkb_state_new(keymap_);
    if (trial == nullptr) break;
    xkb_state_update_key(trial, keycode, XKB_KEY_DOWN);
    xkb_state_update_key(trial, keycode, XKB_KEY_UP);
    numLockMask_ = xkb_state_serialize_mods(trial, XKB_STATE_MODS_LOCKED);
    xkb_state_unref(trial);
  }
}

void XkbKeyboard::SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                               std::uint32_t group) {
  if (state_ == nullptr) return;
  xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

unsigned XkbKeyboard::Modifiers() const {
  if (state_ == nullptr) return 0;
  unsigned modifiers = 0;
  if (IsActive(state_, shift_)) modifiers |= kModShift;
  if (IsActive(state_, control_)) modifiers |= kModCtrl;
  if (IsActive(state_, alt_) && leftAltHeld_) modifiers |= kModAlt;
  if (numLockMask_ != 0 && (xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE) & numLockMask_) != 0)
    modifiers |= kModNumLock;
  if (IsActive(state_, logo_)) modifiers |= kModGui;
  return modifiers;
}

KeyVerdict XkbKeyboard::PressKey(unsigned keycode, Keystroke& key) {
  if (state_ == nullptr) return KeyVerdict::kNone;
  const std::uint32_t plain = PlainSymbol(keymap_, state_, keycode);
  if (plain == XKB_KEY_Alt_L) leftAltHeld_ = true;
  const KeyVerdict verdict = TranslateKeyDown(keycode, plain, Modifiers(), key);
  if (verdict != KeyVerdict::kTextFollows) return verdict;
  // What the press types, with its modifiers (and Caps Lock).
  return TypedKeystroke(xkb_state_key_get_one_sym(state_, keycode), key.scanCode, key) ? KeyVerdict::kKeystroke
                                                                                       : KeyVerdict::kNone;
}

// The left Alt is known by its symbol, as every key that is more than a
// character: a virtual keyboard's Alt has no place of its own.
void XkbKeyboard::ReleaseKey(unsigned keycode) {
  if (state_ != nullptr && PlainSymbol(keymap_, state_, keycode) == XKB_KEY_Alt_L) leftAltHeld_ = false;
}

void XkbKeyboard::HoldKeys(const unsigned* keycodes, std::size_t count) {
  leftAltHeld_ = false;
  for (std::size_t i = 0; i < count && state_ != nullptr; ++i)
    if (PlainSymbol(keymap_, state_, keycodes[i]) == XKB_KEY_Alt_L) leftAltHeld_ = true;
}

}  // namespace vekshow
