/*
 * Carries console text between the program's code page 437 and the page's Unicode. ReadLine takes
 * keystrokes one at a time, waits when there are none, and echoes what it accepts; it gives true
 * at Enter and false once the break key is pressed.
 */
#include "web/host/page_console.h"

#include "platform/keyboard/key_codes.h"
#include "platform/text/code_page_437.h"

namespace vekshow {

void PageTerminal::WriteBytes(const unsigned char* bytes, std::size_t count) {
  text_.Write(CodePage437ToUnicode(bytes, count));
}

bool PageTerminal::ReadLine(BoundedText& line, const BreakKey& breakKey) {
  ClearText(line);
  for (;;) {
    Keystroke key;
    // Taking a keystroke can itself press the break key and give false, so the break is tested
    // before waiting.
    while (!keys_.TakeKeystroke(key)) {
      if (breakKey.IsPressed()) return false;
      keys_.WaitForInput(breakKey);
    }
    if (breakKey.IsPressed()) return false;
    if (key.charCode == kCharEnter) {
      text_.Write(U"\r\n");
      return true;
    }
    if (key.charCode == kCharBackspace || key.charCode == kCharEsc) {
      // Esc on a line of 5 removes 5 and sends 5 backspaces; Backspace on an empty line removes 0.
      int remove = key.charCode == kCharEsc ? line.length : (line.length > 0 ? 1 : 0);
      line.length = static_cast<std::uint8_t>(line.length - remove);
      text_.Write(std::u32string(static_cast<std::size_t>(remove), U'\b'));
      continue;
    }
    // Control codes and the extended keys type nothing.
    if (key.charCode < 32 || line.length >= kMaxTypedLine) continue;
    AppendChar(line, key.charCode);
    text_.Write(std::u32string(1, UnicodeOfCodePage437(key.charCode)));
  }
}

void PageOutput::WriteBytes(const void* bytes, std::size_t count) {
  text_.WriteOutput(CodePage437ToUnicode(static_cast<const unsigned char*>(bytes), count));
}

}  // namespace vekshow
