#include "host/window/pc_keys.h"

#include <xkbcommon/xkbcommon.h>

#include "host/common/code_page_437.h"
#include "platform/keyboard/key_codes.h"
#include "platform/keyboard/pc_keystrokes.h"

namespace vekshow {

namespace {

// Key codes are the kernel's key codes plus 8; the kernel's codes 1 to 88
// are the PC keyboard's scan codes.
constexpr unsigned kKernelToKeycode = 8;

// The kernel's codes of the keys outside the PC keyboard's first 88.
constexpr unsigned kKernelKeypadEnter = 96;
constexpr unsigned kKernelRightCtrl = 97;
constexpr unsigned kKernelKeypadDivide = 98;
constexpr unsigned kKernelRightAlt = 100;
constexpr unsigned kKernelHome = 102;
constexpr unsigned kKernelUp = 103;
constexpr unsigned kKernelPageUp = 104;
constexpr unsigned kKernelLeft = 105;
constexpr unsigned kKernelRight = 106;
constexpr unsigned kKernelEnd = 107;
constexpr unsigned kKernelDown = 108;
constexpr unsigned kKernelPageDown = 109;
constexpr unsigned kKernelInsert = 110;
constexpr unsigned kKernelDelete = 111;

// Of the kernel's first 88 codes, these two are keys the PC keyboard does
// not have.
constexpr unsigned kKernelUnassigned = 84;
constexpr unsigned kKernelZenkakuHankaku = 85;

struct ScanCodeEntry {
  unsigned kernel;
  std::uint8_t pc;
};
constexpr ScanCodeEntry kExtendedScanCodes[] = {
    {kKernelKeypadEnter, kScanEnter}, {kKernelRightCtrl, kScanCtrl}, {kKernelKeypadDivide, kScanSlash},
    {kKernelRightAlt, kScanAlt},      {kKernelHome, kScanHome},      {kKernelUp, kScanUp},
    {kKernelPageUp, kScanPgUp},       {kKernelLeft, kScanLeft},      {kKernelRight, kScanRight},
    {kKernelEnd, kScanEnd},           {kKernelDown, kScanDown},      {kKernelPageDown, kScanPgDn},
    {kKernelInsert, kScanIns},        {kKernelDelete, kScanDel},
};

// The cursor keys by their symbols: those of the cursor block always, the
// keypad's without Num Lock.
struct CursorKeyEntry {
  std::uint32_t block;
  std::uint32_t keypad;
  std::uint8_t scan;
};
constexpr CursorKeyEntry kCursorKeys[] = {
    {XKB_KEY_Home, XKB_KEY_KP_Home, kScanHome},    {XKB_KEY_Up, XKB_KEY_KP_Up, kScanUp},
    {XKB_KEY_Prior, XKB_KEY_KP_Prior, kScanPgUp},  {XKB_KEY_Left, XKB_KEY_KP_Left, kScanLeft},
    {XKB_KEY_Right, XKB_KEY_KP_Right, kScanRight}, {XKB_KEY_End, XKB_KEY_KP_End, kScanEnd},
    {XKB_KEY_Down, XKB_KEY_KP_Down, kScanDown},    {XKB_KEY_Next, XKB_KEY_KP_Next, kScanPgDn},
    {XKB_KEY_Insert, XKB_KEY_KP_Insert, kScanIns}, {XKB_KEY_Delete, XKB_KEY_KP_Delete, kScanDel},
};

// The modifier and lock keys; Pause alone holds the machine and gives no
// keystroke either.
bool IsModifierOrLockKey(std::uint32_t keysym) {
  return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
         (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) || keysym == XKB_KEY_Mode_switch ||
         keysym == XKB_KEY_Num_Lock || keysym == XKB_KEY_Scroll_Lock || keysym == XKB_KEY_Pause;
}

bool TranslateCursorKey(std::uint32_t keysym, bool ctrl, bool numLock, Keystroke& key) {
  for (const CursorKeyEntry& entry : kCursorKeys)
    if (entry.block == keysym || (entry.keypad == keysym && !numLock)) return CursorKeystroke(entry.scan, ctrl, key);
  return false;
}

}  // namespace

std::uint8_t PcScanCode(unsigned keycode) {
  if (keycode <= kKernelToKeycode) return 0;
  const unsigned kernel = keycode - kKernelToKeycode;
  if (kernel <= kScanF12Key) {
    if (kernel == kKernelUnassigned || kernel == kKernelZenkakuHankaku) return 0;
    return static_cast<std::uint8_t>(kernel);
  }
  for (const ScanCodeEntry& entry : kExtendedScanCodes)
    if (entry.kernel == kernel) return entry.pc;
  return 0;
}

// The keys that give a keystroke of their own (function, cursor, Enter, Esc,
// ...) are known by their symbol, so that a keyboard whose key codes are
// not a PC keyboard's (a virtual one, made by a program) gives them too.
KeyVerdict TranslateKeyDown(unsigned keycode, std::uint32_t keysym, unsigned modifiers, Keystroke& key) {
  const bool shift = (modifiers & kModShift) != 0;
  const bool ctrl = (modifiers & kModCtrl) != 0;
  const bool alt = (modifiers & kModAlt) != 0;
  const bool numLock = (modifiers & kModNumLock) != 0;
  const std::uint8_t scan = PcScanCode(keycode);
  key = Keystroke{};

  if (ctrl && (keysym == XKB_KEY_c || keysym == XKB_KEY_C || keysym == XKB_KEY_Pause || keysym == XKB_KEY_Break))
    return KeyVerdict::kBreak;
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F12) {
    key = FunctionKeystroke(keysym - XKB_KEY_F1 + 1, shift, ctrl, alt);
    return KeyVerdict::kKeystroke;
  }
  if (TranslateCursorKey(keysym, ctrl, numLock, key)) return KeyVerdict::kKeystroke;

  switch (keysym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: key = EnterKeystroke(ctrl); return KeyVerdict::kKeystroke;
    case XKB_KEY_Escape: key = EscKeystroke(); return KeyVerdict::kKeystroke;
    case XKB_KEY_BackSpace: key = BackspaceKeystroke(ctrl); return KeyVerdict::kKeystroke;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: key = TabKeystroke(shift); return KeyVerdict::kKeystroke;
    case XKB_KEY_KP_Begin:
      if (!numLock) return KeyVerdict::kNone;
      break;
    default: break;
  }

  if ((modifiers & kModGui) != 0) return KeyVerdict::kNone;
  // Ctrl by the key's character (its symbol, the same number below 256),
  // Alt by the key's place.
  if (ctrl) return CtrlKeystroke(static_cast<char32_t>(keysym), scan, key) ? KeyVerdict::kKeystroke : KeyVerdict::kNone;
  if (alt) return AltKeystroke(scan, key) ? KeyVerdict::kKeystroke : KeyVerdict::kNone;

  // Any other key gives what it types, if it types anything.
  if (IsModifierOrLockKey(keysym)) return KeyVerdict::kNone;
  key.scanCode = scan;
  return KeyVerdict::kTextFollows;
}

bool TypedKeystroke(std::uint32_t keysym, std::uint8_t scanCode, Keystroke& key) {
  if (keysym == XKB_KEY_NoSymbol) return false;
  const int code = CodePage437FromUnicode(xkb_keysym_to_utf32(keysym));
  if (code < 0) return false;
  key = Keystroke{static_cast<std::uint8_t>(code), scanCode};
  return true;
}

}  // namespace vekshow
