#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/common/code_page_437.h"
#include "host/common/host_locale.h"
#include "host/window/signals.h"
#include "platform/keyboard/key_codes.h"

namespace vekshow {

namespace {

constexpr unsigned char kEsc = 27;
constexpr unsigned char kCtrlC = 3;
constexpr unsigned char kCtrlU = 21;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kDelete = 127;

// How long a lone Esc waits for the rest of an escape sequence; a terminal
// sends a key's sequence in one piece, so this is only ever waited out
// after a real Esc.
constexpr int kEscapeWaitMs = 50;
// An escape sequence longer than this is not a key.
constexpr std::size_t kMaxSequence = 16;

// The terminal whose settings RestoreHostTerminal puts back. The settings
// are stored before the descriptor is published.
std::atomic<int> g_restoreFd{-1};
termios g_savedSettings;

// Scan code of a "CSI number ~" key (VT220 and xterm numbering).
std::uint8_t TildeKeyScan(int number) {
  switch (number) {
    case 1:
    case 7: return kScanHome;
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4:
    case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<std::uint8_t>(kScanF1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(kScanF6 + (number - 17));
    case 23: return kExtF11;
    case 24: return kExtF12;
    default: return 0;
  }
}

// Scan code of a key whose sequence ends in a letter (CSI or SS3).
std::uint8_t LetterKeyScan(unsigned char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return static_cast<std::uint8_t>(kScanF1 + (final - 'P'));
    case 'Z':  // Shift+Tab
      return kScanTab;
    default: return 0;
  }
}

// The keystroke of a single typed byte below 128.
Keystroke ByteKeystroke(unsigned char byte) {
  switch (byte) {
    case 13:
    case 10: return {byte, kScanEnter};
    case kBackspace:
    case kDelete: return {kCharBackspace, kScanBackspace};
    case 9: return {kCharTab, kScanTab};
    case kEsc: return {kCharEsc, kScanEsc};
    default: return {byte, 0};
  }
}

void WriteFully(int fd, const void* bytes, std::size_t count) {
  const char* rest = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t written = write(fd, rest, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; there is no one left to tell
    }
    rest += written;
    count -= static_cast<std::size_t>(written);
  }
}

int OpenControllingTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace

void RestoreHostTerminal() noexcept {
  int fd = g_restoreFd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_savedSettings);
}

HostTerminal::HostTerminal(BreakKey& breakKey)
    : HostTerminal(breakKey, OpenControllingTerminal(), TerminalUse::kKeyboardAndScreen, LocaleCharset()) {
  if (fd_ >= 0)
    ownsFd_ = true;
  else
    fd_ = STDERR_FILENO;
}

HostTerminal::HostTerminal(BreakKey& breakKey, int fd, TerminalUse use, const char* charset)
    : break_(breakKey),
      fd_(fd),
      toTerminal_(kNoConversion),
      fromTerminal_(kNoConversion),
      glyphsToTerminal_(kNoConversion) {
  OpenConversions(charset);
  if (fd_ >= 0 && use == TerminalUse::kKeyboardAndScreen && isatty(fd_)) TakeOverTerminal();
}

HostTerminal::~HostTerminal() {
  if (tookOver_) {
    int mine = fd_;
    g_restoreFd.compare_exchange_strong(mine, -1);
    tcsetattr(fd_, TCSANOW, &ownSettings_);
  }
  if (toTerminal_ != kNoConversion) iconv_close(toTerminal_);
  if (fromTerminal_ != kNoConversion) iconv_close(fromTerminal_);
  if (glyphsToTerminal_ != kNoConversion) iconv_close(glyphsToTerminal_);
  if (ownsFd_) close(fd_);
}

void HostTerminal::OpenConversions(const char* charset) {
  char target[80];
  std::strncpy(target, charset, sizeof target - 12);
  target[sizeof target - 12] = '\0';
  std::strcat(target, "//TRANSLIT");
  toTerminal_ = iconv_open(target, kCodePage437);
  glyphsToTerminal_ = iconv_open(target, kUtf32);
  fromTerminal_ = iconv_open(kUtf32, charset);
}

void HostTerminal::TakeOverTerminal() {
  if (tcgetattr(fd_, &ownSettings_) != 0) return;
  termios raw = ownSettings_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-\ and Ctrl-Z are keys here, not a core dump or a stop that would
  // leave the terminal in this state.
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  g_restoreFd.store(-1);
  g_savedSettings = ownSettings_;
  g_restoreFd.store(fd_);
  tookOver_ = true;
  isTerminal_ = true;
  tcsetattr(fd_, TCSANOW, &raw);
}

void HostTerminal::WriteRaw(const void* bytes, std::size_t count) {
  if (fd_ >= 0) WriteFully(fd_, bytes, count);
}

namespace {

// The PC's screen shows the codes 1 to 31 and 127 as symbols; only CR and LF
// act on the cursor. Written as those symbols, a name holding control codes
// cannot steer the terminal.
constexpr char32_t kControlGlyphs[32] = {U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660',
                                         U'\u2022', U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A',
                                         U'\u266B', U'\u263C', U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6',
                                         U'\u00A7', U'\u25AC', U'\u21A8', U'\u2191', U'\u2193', U'\u2192', U'\u2190',
                                         U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t kDeleteGlyph = U'\u2302';

bool IsControlGlyph(unsigned char c) { return (c < 32 && c != 10 && c != 13) || c == 127; }

}  // namespace

void HostTerminal::WriteBytes(const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t run = 0;
    while (run < count && !IsControlGlyph(bytes[run])) ++run;
    WriteConverted(bytes, run);
    bytes += run;
    count -= run;
    if (count > 0) {
      WriteGlyph(bytes[0] == 127 ? kDeleteGlyph : kControlGlyphs[bytes[0]]);
      ++bytes;
      --count;
    }
  }
}

void HostTerminal::WriteGlyph(char32_t glyph) {
  if (glyphsToTerminal_ == kNoConversion) {
    WriteRaw("?", 1);
    return;
  }
  unsigned char code[4] = {static_cast<unsigned char>(glyph), static_cast<unsigned char>(glyph >> 8),
                           static_cast<unsigned char>(glyph >> 16), static_cast<unsigned char>(glyph >> 24)};
  char* in = reinterpret_cast<char*>(code);
  std::size_t inLeft = sizeof code;
  char out[16];
  char* outPos = out;
  std::size_t outLeft = sizeof out;
  iconv(glyphsToTerminal_, nullptr, nullptr, nullptr, nullptr);
  if (iconv(glyphsToTerminal_, &in, &inLeft, &outPos, &outLeft) == kIconvFailed) {
    WriteRaw("?", 1);
    return;
  }
  WriteRaw(out, static_cast<std::size_t>(outPos - out));
}

void HostTerminal::WriteConverted(const unsigned char* bytes, std::size_t count) {
  char out[512];
  if (toTerminal_ == kNoConversion) {
    // Nothing to convert with: ASCII passes, the rest shows as "?".
    while (count > 0) {
      std::size_t n = count < sizeof out ? count : sizeof out;
      for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i] < 128 ? static_cast<char>(bytes[i]) : '?';
      WriteRaw(out, n);
      bytes += n;
      count -= n;
    }
    return;
  }
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t inLeft = count;
  while (inLeft > 0) {
    char* outPos = out;
    std::size_t outLeft = sizeof out;
    std::size_t result = iconv(toTerminal_, &in, &inLeft, &outPos, &outLeft);
    bool noPlace = result == kIconvFailed && errno != E2BIG;
    WriteRaw(out, static_cast<std::size_t>(outPos - out));
    if (noPlace) {
      WriteRaw("?", 1);
      ++in;
      --inLeft;
      iconv(toTerminal_, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

void HostTerminal::WriteLineEnd() {
  static const unsigned char kLineEnd[2] = {13, 10};
  WriteBytes(kLineEnd, sizeof kLineEnd);
}

void HostTerminal::ClearScreen() {
  static const char kClear[] = "\x1b[H\x1b[2J";
  if (isTerminal_) WriteRaw(kClear, sizeof kClear - 1);
}

void HostTerminal::EraseTyped(BoundedText& line, int count) {
  static const unsigned char kRubOut[3] = {kBackspace, ' ', kBackspace};
  for (int i = 0; i < count && line.length > 0; ++i) {
    --line.length;
    if (spelling_ != nullptr) spelling_->RemoveLast();
    WriteRaw(kRubOut, sizeof kRubOut);  // cursor control of our own, not text
  }
}

bool HostTerminal::ReadLine(BoundedText& line, const BreakKey& breakKey) {
  ClearText(line);
  if (spelling_ != nullptr) spelling_->Forget();
  for (;;) {
    if (breakKey.IsPressed()) return false;
    if (!isTerminal_ || (inputClosed_ && typedCount_ == 0)) {
      WriteLineEnd();
      return true;
    }
    Typed typed = DecodeTyped(inputClosed_);
    if (typed.kind == TypedKind::kNeedMore) {
      Fill fill = ReadMoreTyped(EscapePending() ? kEscapeWaitMs : -1, true);
      if (fill != Fill::kTimeout) continue;
      typed = DecodeTyped(true);
    }
    if (typed.kind == TypedKind::kBreak) {
      PressBreakFromHost(break_);
      return false;
    }
    if (typed.kind != TypedKind::kKey) continue;
    unsigned char c = typed.key.charCode;
    if (c == 13 || c == 10) {
      WriteLineEnd();
      return true;
    }
    if (c == kBackspace) {
      EraseTyped(line, 1);
    } else if (c == kCtrlU || c == kEsc) {
      EraseTyped(line, line.length);
    } else if (c >= 32 && line.length < kMaxTypedLine) {
      AppendChar(line, c);
      if (spelling_ != nullptr) spelling_->Append(c, typed.bytes, typed.byteCount, typed.lacked);
      WriteBytes(&c, 1);
    }
  }
}

int HostTerminal::KeyInputFd() { return isTerminal_ && !inputClosed_ ? fd_ : -1; }

bool HostTerminal::TakeTerminalKeystroke(Keystroke& key) {
  if (!isTerminal_) return false;
  for (;;) {
    Typed typed = DecodeTyped(inputClosed_);
    if (typed.kind == TypedKind::kNeedMore) {
      if (inputClosed_) return false;
      bool escape = EscapePending();
      Fill fill = ReadMoreTyped(escape ? kEscapeWaitMs : 0, false);
      if (fill == Fill::kGot || fill == Fill::kInterrupted) continue;
      if (fill != Fill::kTimeout || !escape) return false;
      typed = DecodeTyped(true);
    }
    if (typed.kind == TypedKind::kBreak) {
      PressBreakFromHost(break_);
      return false;
    }
    if (typed.kind == TypedKind::kKey) {
      key = typed.key;
      return true;
    }
  }
}

HostTerminal::Fill HostTerminal::ReadMoreTyped(int timeoutMs, bool wakeOnBreak) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeOnBreak ? BreakWakeFd() : -1, POLLIN, 0}};
  int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return Fill::kInterrupted;
    inputClosed_ = true;
    return Fill::kClosed;
  }
  if (ready == 0) return Fill::kTimeout;
  if (fds[1].revents & POLLIN) {
    DrainBreakWake();
    return Fill::kInterrupted;
  }
  if (typedCount_ == sizeof typed_) return Fill::kGot;  // decoding always frees room first
  ssize_t got = read(fd_, typed_ + typedCount_, sizeof typed_ - typedCount_);
  if (got > 0) {
    typedCount_ += static_cast<std::size_t>(got);
    return Fill::kGot;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Fill::kInterrupted;
  inputClosed_ = true;  // hung up
  return Fill::kClosed;
}

bool HostTerminal::EscapePending() const { return typedCount_ > 0 && typed_[0] == kEsc; }

HostTerminal::Typed HostTerminal::Consume(std::size_t count, TypedKind kind, Keystroke key) {
  Typed typed{kind, key};
  // Longer only as an escape sequence, which is no character of a name.
  typed.byteCount = count <= sizeof typed.bytes ? count : 0;
  std::memcpy(typed.bytes, typed_, typed.byteCount);
  std::memmove(typed_, typed_ + count, typedCount_ - count);
  typedCount_ -= count;
  return typed;
}

// The next keystroke of the typed bytes. kNeedMore leaves them untouched;
// with `nothingMore` an unfinished sequence is decided as it stands.
HostTerminal::Typed HostTerminal::DecodeTyped(bool nothingMore) {
  if (typedCount_ == 0) return {};
  unsigned char first = typed_[0];
  if (first == kEsc) return DecodeEscape(nothingMore);
  if (first == kCtrlC) return Consume(1, TypedKind::kBreak);
  if (first < 128) return Consume(1, TypedKind::kKey, ByteKeystroke(first));
  return DecodeCharacter(nothingMore);
}

HostTerminal::Typed HostTerminal::DecodeEscape(bool nothingMore) {
  // Esc and what follows it, as far as it is there, is no key's sequence:
  // the Esc key alone, the rest decoded on its own.
  const Keystroke esc = ByteKeystroke(kEsc);
  auto unfinished = [&]() { return nothingMore ? Consume(1, TypedKind::kKey, esc) : Typed{}; };
  if (typedCount_ < 2) return unfinished();
  unsigned char introducer = typed_[1];
  if (introducer != '[' && introducer != 'O') return Consume(1, TypedKind::kKey, esc);

  std::size_t i = 2;
  if (introducer == '[' && typedCount_ > 2 && typed_[2] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (typedCount_ < 4) return unfinished();
    unsigned char letter = typed_[3];
    if (letter >= 'A' && letter <= 'E')
      return Consume(4, TypedKind::kKey, {0, static_cast<std::uint8_t>(kScanF1 + (letter - 'A'))});
    return Consume(4, TypedKind::kIgnored);
  }

  // Parameters, intermediates, then the final byte.
  int number = -1;
  bool inFirstNumber = true;
  while (i < typedCount_ && typed_[i] >= 0x30 && typed_[i] <= 0x3f) {
    unsigned char c = typed_[i];
    if (c >= '0' && c <= '9' && inFirstNumber && number < 1000) number = (number < 0 ? 0 : number * 10) + (c - '0');
    if (c == ';') inFirstNumber = false;
    ++i;
  }
  while (i < typedCount_ && typed_[i] >= 0x20 && typed_[i] <= 0x2f) ++i;
  if (i >= kMaxSequence) return Consume(i, TypedKind::kIgnored);
  if (i >= typedCount_) return unfinished();
  unsigned char final = typed_[i];
  if (final < 0x40 || final > 0x7e) return Consume(i, TypedKind::kIgnored);

  std::uint8_t scan = final == '~' && introducer == '[' ? TildeKeyScan(number) : LetterKeyScan(final);
  if (scan == 0) return Consume(i + 1, TypedKind::kIgnored);
  return Consume(i + 1, TypedKind::kKey, {0, scan});
}

// A character of 128 and up in the terminal's set, as code page 437.
HostTerminal::Typed HostTerminal::DecodeCharacter(bool nothingMore) {
  if (fromTerminal_ == kNoConversion) return Consume(1, TypedKind::kIgnored);
  char* in = reinterpret_cast<char*>(typed_);
  std::size_t inLeft = typedCount_;
  unsigned char out[4] = {};
  char* outPos = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof out;
  std::size_t result = iconv(fromTerminal_, &in, &inLeft, &outPos, &outLeft);
  int failure = result == kIconvFailed ? errno : 0;
  std::size_t used = typedCount_ - inLeft;
  iconv(fromTerminal_, nullptr, nullptr, nullptr, nullptr);

  if (outLeft == 0) {
    char32_t code =
        static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24);
    int byte = CodePage437FromUnicode(code);
    // A character code page 437 has no place for stands as "?"; the
    // spelling keeps what it was.
    bool lacked = byte < 0;
    if (lacked) byte = '?';
    Typed typed = Consume(used, TypedKind::kKey, {static_cast<std::uint8_t>(byte), 0});
    typed.lacked = lacked;
    return typed;
  }
  if (failure == EINVAL && !nothingMore) return {};  // the rest of the character is still coming
  if (failure == EINVAL) return Consume(typedCount_, TypedKind::kIgnored);
  return Consume(used > 0 ? used : 1, TypedKind::kIgnored);  // not a character of the set
}

}  // namespace vekshow
