/*
 * Translates one browser key event into a PC keystroke by a chain of tests whose order decides the
 * result. Apart from taps, TranslateDomKey gets the scan code from the key's place through
 * ScanOfPlace and its tables. It then tries the break key, lone modifiers, function keys, cursor
 * keys, the other named keys, and last Ctrl, Alt and plain characters. Function keys go by place,
 * cursor keys by name, so a keyboard layout can change the one and not the other. Nothing is kept
 * between calls.
 */
#include "web/host/dom_keys.h"

#include <cstring>

#include "platform/keyboard/key_codes.h"
#include "platform/keyboard/pc_keystrokes.h"
#include "platform/text/code_page_437.h"

namespace vekshow {

namespace {

struct PlaceEntry {
  const char* place;
  std::uint8_t scan;
};

// Scan codes by the key's place; the letters and digits are worked out.
constexpr PlaceEntry kPlaces[] = {
    {"Escape", kScanEsc},
    {"Minus", kScanMinus},
    {"Equal", kScanEquals},
    {"Backspace", kScanBackspace},
    {"Tab", kScanTab},
    {"BracketLeft", kScanLeftBracket},
    {"BracketRight", kScanRightBracket},
    {"Enter", kScanEnter},
    {"NumpadEnter", kScanEnter},
    {"ControlLeft", kScanCtrl},
    {"ControlRight", kScanCtrl},
    {"Semicolon", kScanSemicolon},
    {"Quote", kScanApostrophe},
    {"Backquote", kScanGrave},
    {"ShiftLeft", kScanLeftShift},
    {"Backslash", kScanBackslash},
    {"Comma", kScanComma},
    {"Period", kScanPeriod},
    {"Slash", kScanSlash},
    {"NumpadDivide", kScanSlash},
    {"ShiftRight", kScanRightShift},
    {"NumpadMultiply", kScanKeypadMultiply},
    {"AltLeft", kScanAlt},
    {"AltRight", kScanAlt},
    {"Space", kScanSpace},
    {"CapsLock", kScanCapsLock},
    {"NumLock", kScanNumLock},
    {"ScrollLock", kScanScrollLock},
    {"Numpad7", kScanHome},
    {"Home", kScanHome},
    {"Numpad8", kScanUp},
    {"ArrowUp", kScanUp},
    {"Numpad9", kScanPgUp},
    {"PageUp", kScanPgUp},
    {"NumpadSubtract", kScanKeypadMinus},
    {"Numpad4", kScanLeft},
    {"ArrowLeft", kScanLeft},
    {"Numpad5", kScanKeypadFive},
    {"Numpad6", kScanRight},
    {"ArrowRight", kScanRight},
    {"NumpadAdd", kScanKeypadPlus},
    {"Numpad1", kScanEnd},
    {"End", kScanEnd},
    {"Numpad2", kScanDown},
    {"ArrowDown", kScanDown},
    {"Numpad3", kScanPgDn},
    {"PageDown", kScanPgDn},
    {"Numpad0", kScanIns},
    {"Insert", kScanIns},
    {"NumpadDecimal", kScanDel},
    {"Delete", kScanDel},
    {"IntlBackslash", kScanExtraBackslash},
    {"F11", kScanF11Key},
    {"F12", kScanF12Key},
};

// The letter keys of each row, by their place, with the scan code of the
// row's first.
constexpr struct {
  const char* letters;
  std::uint8_t first;
} kLetterRows[] = {{"QWERTYUIOP", kScanQ}, {"ASDFGHJKL", kScanA}, {"ZXCVBNM", kScanZ}};

// Counts from the row's first key, so each string must list its keys in the order of their scan
// codes, without a gap: E is at 2 in the first row and gives kScanQ + 2. A character in no row
// gives 0.
std::uint8_t LetterScan(char letter) {
  for (const auto& row : kLetterRows)
    if (const char* at = std::strchr(row.letters, letter))
      return static_cast<std::uint8_t>(row.first + (at - row.letters));
  return 0;
}

// Gives 0 for a place it does not know. That is no failure: the caller can still make a keystroke
// from the key's name or character, with 0 as its scan code.
std::uint8_t ScanOfPlace(const std::string& place) {
  if (place.size() == 4 && place.compare(0, 3, "Key") == 0) return LetterScan(place[3]);
  // The digit 0 is taken apart because its key comes after 9 on the keyboard: Digit3 gives kScan1
  // + 2, Digit0 gives kScan0.
  if (place.size() == 6 && place.compare(0, 5, "Digit") == 0 && place[5] >= '0' && place[5] <= '9')
    return static_cast<std::uint8_t>(place[5] == '0' ? kScan0 : kScan1 + (place[5] - '1'));
  // Only F1 to F10 are worked out here, F10 as kScanF1 + 9. F11 and F12 fall through to the table,
  // which has their own codes.
  if (place.size() >= 2 && place[0] == 'F' && place.size() <= 3) {
    int n = 0;
    for (std::size_t i = 1; i < place.size(); ++i) {
      if (place[i] < '0' || place[i] > '9') return 0;
      n = n * 10 + (place[i] - '0');
    }
    if (n >= 1 && n <= 10) return static_cast<std::uint8_t>(kScanF1 + n - 1);
  }
  for (const PlaceEntry& entry : kPlaces)
    if (place == entry.place) return entry.scan;
  return 0;
}

// Either the place or the name is enough. The names also cover keys that type nothing by
// themselves, such as a dead accent, which the browser reports as Dead.
bool IsModifierOrLock(const std::string& place, const std::string& keyName) {
  static const char* const kPlacesAlone[] = {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
                                             "AltLeft",   "AltRight",   "MetaLeft",    "MetaRight",
                                             "CapsLock",  "NumLock",    "ScrollLock",  "Pause"};
  for (const char* p : kPlacesAlone)
    if (place == p) return true;
  static const char* const kNamesAlone[] = {"Shift", "Control",  "Alt",         "AltGraph",   "Meta",
                                            "OS",    "CapsLock", "NumLock",     "ScrollLock", "Pause",
                                            "Dead",  "Process",  "Unidentified"};
  for (const char* n : kNamesAlone)
    if (keyName == n) return true;
  return false;
}

// The cursor block by the key's name, so that the keypad without Num Lock
// counts too.
struct CursorEntry {
  const char* keyName;
  std::uint8_t scan;
};
constexpr CursorEntry kCursorKeys[] = {
    {"Home", kScanHome},        {"ArrowUp", kScanUp}, {"PageUp", kScanPgUp},    {"ArrowLeft", kScanLeft},
    {"ArrowRight", kScanRight}, {"End", kScanEnd},    {"ArrowDown", kScanDown}, {"PageDown", kScanPgDn},
    {"Insert", kScanIns},       {"Delete", kScanDel},
};

// The function key's number, by its scan code; 0 for any other key.
unsigned FunctionKeyNumber(std::uint8_t scan) {
  if (scan >= kScanF1 && scan <= kScanF10) return scan - kScanF1 + 1u;
  // F11 and F12 have codes apart from the first ten; F12 gives 1 + 11 = 12.
  if (scan == kScanF11Key || scan == kScanF12Key) return scan - kScanF11Key + 11u;
  return 0;
}

}  // namespace

DomKeyVerdict TranslateDomKey(const PageKeyEvent& event, Keystroke& key) {
  // Cleared first, so that a keystroke from an earlier call is not left behind when this event
  // gives none.
  key = Keystroke{};
  // A tap or a click on the screen ends the view as a key would: Enter.
  if (event.tap) {
    key = EnterKeystroke(false);
    return DomKeyVerdict::kKeystroke;
  }
  const bool shift = (event.modifiers & PageKeyEvent::kShift) != 0;
  const bool ctrl = (event.modifiers & PageKeyEvent::kCtrl) != 0;
  const bool alt = (event.modifiers & PageKeyEvent::kAlt) != 0;
  const std::uint8_t scan = ScanOfPlace(event.place);

  // This must stand before the test for modifiers and locks, which lists Pause too and would
  // swallow Ctrl-Pause. C counts by its place or by what it types, so the break works on layouts
  // that move the letter.
  if (ctrl && (event.place == "KeyC" || event.typed == U'c' || event.typed == U'C' || event.place == "Pause" ||
               event.keyName == "Pause" || event.keyName == "Cancel"))
    return DomKeyVerdict::kBreak;
  if (IsModifierOrLock(event.place, event.keyName)) return DomKeyVerdict::kNone;
  if (const unsigned number = FunctionKeyNumber(scan); number != 0) {
    key = FunctionKeystroke(number, shift, ctrl, alt);
    return DomKeyVerdict::kKeystroke;
  }
  // The name tells what the keypad means at the moment: Numpad7 named Home is the cursor key,
  // while named 7 it matches nothing here and goes on to be typed as a character, still with the
  // scan code kScanHome.
  for (const CursorEntry& entry : kCursorKeys)
    if (event.keyName == entry.keyName)
      return CursorKeystroke(entry.scan, ctrl, key) ? DomKeyVerdict::kKeystroke : DomKeyVerdict::kNone;
  if (event.keyName == "Enter") {
    key = EnterKeystroke(ctrl);
    return DomKeyVerdict::kKeystroke;
  }
  if (event.keyName == "Escape") {
    key = EscKeystroke();
    return DomKeyVerdict::kKeystroke;
  }
  if (event.keyName == "Backspace") {
    key = BackspaceKeystroke(ctrl);
    return DomKeyVerdict::kKeystroke;
  }
  if (event.keyName == "Tab") {
    key = TabKeystroke(shift);
    return DomKeyVerdict::kKeystroke;
  }
  // Tested only after the named keys, so Meta with Enter still gives Enter, while Meta with a
  // letter, usually a browser or system shortcut, types nothing.
  if ((event.modifiers & PageKeyEvent::kMeta) != 0) return DomKeyVerdict::kNone;

  // Ctrl by the key's character, Alt by the key's place.
  const char32_t typed = event.typed;
  // Ctrl wins when Alt is held as well. Both lines return in either case, so a combination without
  // a keystroke does not fall through and type its plain character.
  if (ctrl) return CtrlKeystroke(typed, scan, key) ? DomKeyVerdict::kKeystroke : DomKeyVerdict::kNone;
  if (alt) return AltKeystroke(scan, key) ? DomKeyVerdict::kKeystroke : DomKeyVerdict::kNone;
  if (typed == 0) return DomKeyVerdict::kNone;
  const int code = CodePage437OfUnicode(typed);
  // A negative code means that code page 437 lacks the character. A code of 0 is dropped too,
  // because character code 0 marks an extended key.
  if (code < 0 || code == 0) return DomKeyVerdict::kNone;
  // On a French layout the key at Digit2 types é: U+00E9 becomes character code 130, with the scan
  // code kScan1 + 1 of the place.
  key = Keystroke{static_cast<std::uint8_t>(code), scan};
  return DomKeyVerdict::kKeystroke;
}

}  // namespace vekshow
