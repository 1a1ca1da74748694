// The controlling terminal as the viewer's text console, and as a second
// keyboard while the picture stands. Code page 437 texts are shown in the
// terminal's character set; typed characters come back as code page 437.
//
// From construction to the process end the terminal reads single bytes
// without echo (non-canonical, no echo, no "^C" echo of its own, Ctrl-\ and
// Ctrl-Z passed through as keys, Ctrl-C still the break key); the viewer
// echoes at the prompt itself. RestoreHostTerminal puts the terminal's own
// settings back.
#pragma once

#include <iconv.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "host/common/given_spelling.h"
#include "host/window/terminal_keys.h"
#include "platform/console/break_key.h"
#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"

namespace vekshow {

enum class TerminalUse {
  kKeyboardAndScreen,  // a terminal: read from and written to
  kScreenOnly,         // no terminal: texts are written, nothing is read
};

// Not thread-safe: use from one thread. Only one may own a terminal at a
// time, as RestoreHostTerminal restores the last one set up.
class HostTerminal final : public TextTerminal, public TerminalKeys {
 public:
  // The controlling terminal (/dev/tty) in the locale's character set; when
  // the process has none, standard error as a screen only.
  explicit HostTerminal(BreakKey& breakKey);
  // A terminal already open on `fd` (left open at the end) whose texts are
  // in `charset`. A descriptor that is no terminal is used as a screen only.
  HostTerminal(BreakKey& breakKey, int fd, TerminalUse use, const char* charset);
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // Code page 437 bytes in the terminal's character set, written at once; a
  // character the terminal's set lacks is shown as its nearest likeness or
  // as "?".
  void WriteBytes(const unsigned char* bytes, std::size_t count) override;

  // Echo, Backspace (DEL or Ctrl-H) removes the last character, Ctrl-U or
  // Esc clears the line, Enter (CR or LF) ends it with CR LF. A character
  // code page 437 has no place for is taken as "?". Cursor and function
  // keys, other control characters and characters beyond the 126th are
  // ignored and not echoed. With no terminal, or once the terminal is gone, the input ends
  // there: no terminal gives an empty line. How each character of the line
  // was typed is noted in the given spelling, when there is one.
  bool ReadLine(BoundedText& line, const BreakKey& breakKey) override;

  // Where ReadLine notes how the line was typed; it must outlive the
  // terminal. The terminal's character set is the file name character set
  // wherever a character beyond ASCII can be typed.
  void NoteTypedSpelling(GivenSpelling& spelling) { spelling_ = &spelling; }

  // Clears the terminal and homes its cursor; with no terminal it writes
  // nothing.
  void ClearScreen() override;

  // Whether the texts go to a terminal someone reads, not to standard
  // error as a screen only.
  bool HasTerminal() const { return isTerminal_; }

  // -1 with no terminal or once the terminal has gone. Bytes already read
  // but not yet taken do not make it readable: call TakeTerminalKeystroke
  // before each wait.
  int KeyInputFd() override;
  // A lone Esc at the end of what was typed waits a moment (50 ms) for the
  // rest of a possible escape sequence. Ctrl-C arriving as a byte presses
  // the break key and gives no keystroke.
  bool TakeTerminalKeystroke(Keystroke& key) override;

 private:
  enum class TypedKind { kNeedMore, kKey, kIgnored, kBreak };
  struct Typed {
    TypedKind kind = TypedKind::kNeedMore;
    Keystroke key;
    // The bytes the key came as, and whether code page 437 lacks the
    // character they spell (the key's character is then "?").
    unsigned char bytes[GivenSpelling::kMaxCharBytes] = {};
    std::size_t byteCount = 0;
    bool lacked = false;
  };
  enum class Fill { kGot, kTimeout, kInterrupted, kClosed };

  void OpenConversions(const char* charset);
  void TakeOverTerminal();
  void WriteRaw(const void* bytes, std::size_t count);
  void WriteConverted(const unsigned char* bytes, std::size_t count);
  void WriteGlyph(char32_t glyph);
  void WriteLineEnd();
  void EraseTyped(BoundedText& line, int count);

  Fill ReadMoreTyped(int timeoutMs, bool wakeOnBreak);
  bool EscapePending() const;
  Typed DecodeTyped(bool nothingMore);
  Typed DecodeEscape(bool nothingMore);
  Typed DecodeCharacter(bool nothingMore);
  Typed Consume(std::size_t count, TypedKind kind, Keystroke key = {});

  BreakKey& break_;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool isTerminal_ = false;
  bool inputClosed_ = false;
  bool tookOver_ = false;
  termios ownSettings_ = {};

  iconv_t toTerminal_;        // code page 437 to the terminal's set
  iconv_t fromTerminal_;      // the terminal's set to UTF-32LE
  iconv_t glyphsToTerminal_;  // UTF-32LE to the terminal's set, for the symbols of control codes

  // Typed bytes read but not yet decoded.
  unsigned char typed_[64] = {};
  std::size_t typedCount_ = 0;

  GivenSpelling* spelling_ = nullptr;
};

// Puts the terminal's own settings back, if a HostTerminal changed them.
// Async-signal-safe; may be called more than once.
void RestoreHostTerminal() noexcept;

}  // namespace vekshow
