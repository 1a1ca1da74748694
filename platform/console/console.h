// The text console: the screen the viewer's messages stand on and the
// keyboard the picture name is typed at. All its texts are code page 437.
#pragma once

#include <cstddef>

#include "platform/console/break_key.h"
#include "platform/console/process_end.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// The device under the console: the controlling terminal on the host, a
// recording in tests.
class TextTerminal {
 public:
  virtual ~TextTerminal() = default;

  // Writes code page 437 bytes at the cursor; line ends arrive as CR LF.
  virtual void WriteBytes(const unsigned char* bytes, std::size_t count) = 0;

  // Reads one line with echo and simple editing, storing at most
  // kMaxTypedLine characters. Enter moves the cursor to the next line.
  // Returns false, with the line unfinished, when the break key was pressed.
  virtual bool ReadLine(BoundedText& line, const BreakKey& breakKey) = 0;

  // The text mode set afresh: an empty screen with the cursor top left.
  virtual void ClearScreen() = 0;
};

class Console {
 public:
  Console(TextTerminal& terminal, BreakKey& breakKey, ProcessEnd& end)
      : terminal_(terminal), break_(breakKey), end_(end) {}

  void Write(const BoundedText& text);
  void WriteLiteral(const char* text);
  void WriteLineEnd();
  void ReadLine(BoundedText& line);
  void ClearScreen();

  // Acts on the break key: a caret, the letter C and a line end, then the
  // process ends with exit code 255.
  [[noreturn]] void EndOnBreak();

 private:
  void ActOnPendingBreak();

  TextTerminal& terminal_;
  BreakKey& break_;
  ProcessEnd& end_;
};

}  // namespace vekshow
