/*
 * Passes the viewer's text to the terminal, checking before each write or line read for a pending
 * break, which ends the process.
 */
#include "platform/console/console.h"

namespace vekshow {

void Console::ActOnPendingBreak() {
  if (break_.Take()) EndOnBreak();
}

void Console::Write(const BoundedText& text) {
  ActOnPendingBreak();
  terminal_.WriteBytes(text.chars, text.length);
}

void Console::WriteLiteral(const char* text) { Write(MakeText(text)); }

void Console::WriteLineEnd() {
  static const unsigned char kLineEnd[2] = {13, 10};
  ActOnPendingBreak();
  terminal_.WriteBytes(kLineEnd, sizeof kLineEnd);
}

void Console::ReadLine(BoundedText& line) {
  ActOnPendingBreak();
  ClearText(line);
  if (!terminal_.ReadLine(line, break_)) {
    // The terminal sees the flag as const, so it is cleared here.
    break_.Take();
    EndOnBreak();
  }
}

// No break check here: a pending press waits for the next write or read.
void Console::ClearScreen() { terminal_.ClearScreen(); }

void Console::EndOnBreak() {
  static const unsigned char kCaretC[4] = {'^', 'C', 13, 10};
  terminal_.WriteBytes(kCaretC, sizeof kCaretC);
  end_.End(255);
}

}  // namespace vekshow
