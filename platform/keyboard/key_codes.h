// The PC keyboard's codes, as the keyboard services hand them out: the scan
// code of each key by its place on the keyboard, the character codes of the
// keys that type control characters, and the second byte of the extended
// keys (function and cursor keys, Alt combinations), which come as 0 and
// then this code.
#pragma once

#include <cstdint>

namespace vekshow {

// Scan codes by the key's place, the top row first.
inline constexpr std::uint8_t kScanEsc = 1;
inline constexpr std::uint8_t kScan1 = 2;  // 2 to 9 follow, then 0 at 11
inline constexpr std::uint8_t kScan0 = 11;
inline constexpr std::uint8_t kScanMinus = 12;
inline constexpr std::uint8_t kScanEquals = 13;
inline constexpr std::uint8_t kScanBackspace = 14;
inline constexpr std::uint8_t kScanTab = 15;
inline constexpr std::uint8_t kScanQ = 16;
inline constexpr std::uint8_t kScanW = 17;
inline constexpr std::uint8_t kScanE = 18;
inline constexpr std::uint8_t kScanR = 19;
inline constexpr std::uint8_t kScanT = 20;
inline constexpr std::uint8_t kScanY = 21;
inline constexpr std::uint8_t kScanU = 22;
inline constexpr std::uint8_t kScanI = 23;
inline constexpr std::uint8_t kScanO = 24;
inline constexpr std::uint8_t kScanP = 25;
inline constexpr std::uint8_t kScanLeftBracket = 26;
inline constexpr std::uint8_t kScanRightBracket = 27;
inline constexpr std::uint8_t kScanEnter = 28;
inline constexpr std::uint8_t kScanCtrl = 29;
inline constexpr std::uint8_t kScanA = 30;
inline constexpr std::uint8_t kScanS = 31;
inline constexpr std::uint8_t kScanD = 32;
inline constexpr std::uint8_t kScanF = 33;
inline constexpr std::uint8_t kScanG = 34;
inline constexpr std::uint8_t kScanH = 35;
inline constexpr std::uint8_t kScanJ = 36;
inline constexpr std::uint8_t kScanK = 37;
inline constexpr std::uint8_t kScanL = 38;
inline constexpr std::uint8_t kScanSemicolon = 39;
inline constexpr std::uint8_t kScanApostrophe = 40;
inline constexpr std::uint8_t kScanGrave = 41;
inline constexpr std::uint8_t kScanLeftShift = 42;
inline constexpr std::uint8_t kScanBackslash = 43;
inline constexpr std::uint8_t kScanZ = 44;
inline constexpr std::uint8_t kScanX = 45;
inline constexpr std::uint8_t kScanC = 46;
inline constexpr std::uint8_t kScanV = 47;
inline constexpr std::uint8_t kScanB = 48;
inline constexpr std::uint8_t kScanN = 49;
inline constexpr std::uint8_t kScanM = 50;
inline constexpr std::uint8_t kScanComma = 51;
inline constexpr std::uint8_t kScanPeriod = 52;
inline constexpr std::uint8_t kScanSlash = 53;
inline constexpr std::uint8_t kScanRightShift = 54;
inline constexpr std::uint8_t kScanKeypadMultiply = 55;
inline constexpr std::uint8_t kScanAlt = 56;
inline constexpr std::uint8_t kScanSpace = 57;
inline constexpr std::uint8_t kScanCapsLock = 58;
inline constexpr std::uint8_t kScanF1 = 59;  // F2 to F10 follow: 60 to 68
inline constexpr std::uint8_t kScanF6 = 64;
inline constexpr std::uint8_t kScanF10 = 68;
inline constexpr std::uint8_t kScanNumLock = 69;
inline constexpr std::uint8_t kScanScrollLock = 70;
// The keypad; without Num Lock its keys are the cursor keys.
inline constexpr std::uint8_t kScanHome = 71;  // keypad 7
inline constexpr std::uint8_t kScanUp = 72;    // keypad 8
inline constexpr std::uint8_t kScanPgUp = 73;  // keypad 9
inline constexpr std::uint8_t kScanKeypadMinus = 74;
inline constexpr std::uint8_t kScanLeft = 75;  // keypad 4
inline constexpr std::uint8_t kScanKeypadFive = 76;
inline constexpr std::uint8_t kScanRight = 77;  // keypad 6
inline constexpr std::uint8_t kScanKeypadPlus = 78;
inline constexpr std::uint8_t kScanEnd = 79;             // keypad 1
inline constexpr std::uint8_t kScanDown = 80;            // keypad 2
inline constexpr std::uint8_t kScanPgDn = 81;            // keypad 3
inline constexpr std::uint8_t kScanIns = 82;             // keypad 0
inline constexpr std::uint8_t kScanDel = 83;             // keypad point
inline constexpr std::uint8_t kScanExtraBackslash = 86;  // the key beside the left Shift
inline constexpr std::uint8_t kScanF11Key = 87;
inline constexpr std::uint8_t kScanF12Key = 88;

// Second bytes of extended keys that are no plain scan code.
inline constexpr std::uint8_t kExtShiftF1 = 84;  // Shift+F1 to F10: 84 to 93
inline constexpr std::uint8_t kExtCtrlF1 = 94;   // Ctrl: 94 to 103
inline constexpr std::uint8_t kExtAltF1 = 104;   // Alt: 104 to 113
inline constexpr std::uint8_t kExtAlt1 = 120;    // Alt with the top row's 1 to 0: 120 to 129
inline constexpr std::uint8_t kExtF11 = 133;     // F11, F12; then two on for each of Shift, Ctrl, Alt
inline constexpr std::uint8_t kExtF12 = 134;
inline constexpr std::uint8_t kExtShiftF11 = 135;
inline constexpr std::uint8_t kExtCtrlF11 = 137;
inline constexpr std::uint8_t kExtAltF11 = 139;
inline constexpr std::uint8_t kExtCtrlLeft = 115;
inline constexpr std::uint8_t kExtCtrlRight = 116;
inline constexpr std::uint8_t kExtCtrlEnd = 117;
inline constexpr std::uint8_t kExtCtrlPgDn = 118;
inline constexpr std::uint8_t kExtCtrlHome = 119;
inline constexpr std::uint8_t kExtCtrlPgUp = 132;
inline constexpr std::uint8_t kExtCtrlUp = 141;
inline constexpr std::uint8_t kExtCtrlDown = 145;
inline constexpr std::uint8_t kExtCtrlIns = 146;
inline constexpr std::uint8_t kExtCtrlDel = 147;

// Character codes of keys that type control characters.
inline constexpr std::uint8_t kCharBackspace = 8;
inline constexpr std::uint8_t kCharTab = 9;
inline constexpr std::uint8_t kCharLineFeed = 10;  // Ctrl+Enter
inline constexpr std::uint8_t kCharEnter = 13;
inline constexpr std::uint8_t kCharEsc = 27;
inline constexpr std::uint8_t kCharCtrlBackspace = 127;

}  // namespace vekshow
