// The terminal console on a pseudo-terminal: line input with echo and
// editing, the character set both ways, the key decoding, and the
// terminal's own settings given back.
#include "host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/process.h"
#include "host/spelling_texts.h"
#include "host/window/signals.h"
#include "support/texts.h"

namespace vekshow {
namespace {

// Typed bytes as a test message can show them.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == 27)
      shown += "ESC";
    else if (c < 32 || c >= 127)
      shown += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else
      shown += static_cast<char>(c);
  }
  return shown;
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Everything that arrives on `fd` until `atLeast` bytes are there, and
// whatever follows within a short while after.
std::string Collect(int fd, std::size_t atLeast) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int waitMs = got.size() >= atLeast ? 30 : 100;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) == 1 && (p.revents & POLLIN)) {
      char buffer[512];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (got.size() >= atLeast || std::chrono::steady_clock::now() > deadline) {
      break;
    }
  }
  return got;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(30);  // a read that never ends fails the run instead of hanging it
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Output bytes exactly as written, without the LF to CR LF mapping.
    termios settings;
    ASSERT_EQ(tcgetattr(slave_, &settings), 0);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
    alarm(0);
  }

  // Types bytes and waits until the terminal has them all.
  void Type(const std::string& bytes) {
    WriteAll(master_, bytes);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int waiting = 0;
    while (ioctl(slave_, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) < bytes.size() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string Shown(std::size_t atLeast) { return Collect(master_, atLeast); }

  int master_ = -1;
  int slave_ = -1;
  termios original_ = {};
  BreakKey breakKey_;
};

class ReadLineTest : public PtyTest {
 protected:
  // Types the bytes, reads one line; `shown` gets the echo.
  std::string ReadTyped(const std::string& typed, std::string& shown, std::size_t expectShown) {
    HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
    Type(typed);
    BoundedText line;
    EXPECT_TRUE(terminal.ReadLine(line, breakKey_));
    shown = Shown(expectShown);
    return testing::AsString(line);
  }
};

TEST_F(ReadLineTest, EditsAndEchoesTheTypedLine) {
  struct Case {
    const char* typed;
    const char* stored;
    const char* shown;
    // clang-format off
  } cases[] = {
      {"bild\r", "bild", "bild\r\n"},
      {"bild\n", "bild", "bild\r\n"},
      {"abx\x7f" "cd\x08" "e\r", "abce", "abx\b \bcd\b \be\r\n"},
      {"\x7f\x08x\r", "x", "x\r\n"},                              // nothing to remove
      {"abc\x15" "de\r", "de", "abc\b \b\b \b\b \bde\r\n"},       // Ctrl-U
      {"ab\x1b" "cd\r", "cd", "ab\b \b\b \bcd\r\n"},              // Esc
      {"ab\x1b[Dc\x1b[3~\x1bOP\r", "abc", "abc\r\n"},            // cursor and function keys
      {"a\tb\x01" "c\r", "abc", "abc\r\n"},                       // control characters
      {"b\xc3\xa4r\r", "b\x84r", "b\xc3\xa4r\r\n"},               // a typed ä is code page 437's 132
      {"\xe2\x82\xac" "x\xe2\x88\x9ay\r", "?x\xfby", "?x\xe2\x88\x9ay\r\n"},  // no euro sign in code page 437
      {"a\xff" "b\r", "ab", "ab\r\n"},                            // not UTF-8 at all
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string shown;
    EXPECT_EQ(ReadTyped(c.typed, shown, std::strlen(c.shown)), c.stored) << Visible(c.typed);
    EXPECT_EQ(shown, c.shown) << Visible(c.typed);
  }
}

TEST_F(ReadLineTest, NotesHowEachCharacterWasTyped) {
  struct Case {
    const char* typed;
    const char* stored;
    const char* spelled;
    const char* lacked;
    // clang-format off
  } cases[] = {
      {"Preis \xe2\x82\xac?\r", "Preis ??", "Preis \xe2\x82\xac?", "......x."},  // € lacked, ? typed
      {"\xd0\x97x\x7f\xd0\xb8\r", "??", "\xd0\x97\xd0\xb8", "xx"},          // Backspace takes it back
      {"ab\x15\xe9\x9b\xaa\r", "?", "\xe9\x9b\xaa", "x"},                  // Ctrl-U clears it
      {"b\xc3\xa4r\x1b[D\r", "b\x84r", "b\xc3\xa4r", "..."},               // a cursor key is nothing
  };
  // clang-format on
  for (const Case& c : cases) {
    HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
    GivenSpelling spelling;
    terminal.NoteTypedSpelling(spelling);
    Type(c.typed);
    BoundedText line;
    EXPECT_TRUE(terminal.ReadLine(line, breakKey_));
    Shown(1);
    EXPECT_EQ(testing::AsString(line), c.stored) << Visible(c.typed);
    EXPECT_EQ(testing::WrittenOut(spelling), c.spelled) << Visible(c.typed);
    EXPECT_EQ(testing::LackedPositions(spelling), c.lacked) << Visible(c.typed);
  }
}

TEST_F(ReadLineTest, StoresAndEchoesAtMost126Characters) {
  std::string typed = std::string(125, 'a') + "bcd" + "\x7f" + "e\r";
  std::string shown;
  std::string stored = ReadTyped(typed, shown, 126 + 3 + 2);
  // The 127th and 128th are dropped unseen; Backspace then takes the 126th.
  EXPECT_EQ(stored, std::string(125, 'a') + "e");
  EXPECT_EQ(shown, std::string(125, 'a') + "b\b \be\r\n");
}

TEST_F(ReadLineTest, LoneEscWaitsThenClears) {
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  Type("ab\x1b");
  // Long after the Esc, a "[" is a character of its own, not the rest of a
  // cursor key's sequence.
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    WriteAll(master_, "[x\r");
  });
  BoundedText line;
  EXPECT_TRUE(terminal.ReadLine(line, breakKey_));
  later.join();
  EXPECT_EQ(testing::AsString(line), "[x");
}

TEST_F(ReadLineTest, BreakKeyEndsTheInput) {
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  BoundedText line;
  breakKey_.Press();  // before the read: it does not wait
  EXPECT_FALSE(terminal.ReadLine(line, breakKey_));
  breakKey_.Take();

  // Ctrl-C as a typed byte, when the terminal makes no signal of it.
  termios settings;
  ASSERT_EQ(tcgetattr(slave_, &settings), 0);
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
  Type(
      "ab\x03"
      "cd\r");
  EXPECT_FALSE(terminal.ReadLine(line, breakKey_));
  EXPECT_TRUE(breakKey_.IsPressed());
  EXPECT_EQ(Shown(2), "ab");
}

TEST_F(PtyTest, WritesCodePage437InTheTerminalsCharacterSet) {
  const unsigned char text[] = {'B', 0x84, 'R', 13, 10, 0x94, 0x81, 0xe1, 0xdb, 0xc9};
  struct Case {
    const char* charset;
    const char* shown;
  } cases[] = {
      {"UTF-8", "B\xc3\xa4R\r\n\xc3\xb6\xc3\xbc\xc3\x9f\xe2\x96\x88\xe2\x95\x94"},
      {"ISO-8859-1", "B\xe4R\r\n\xf6\xfc\xdf??"},
  };
  for (const Case& c : cases) {
    HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, c.charset);
    terminal.WriteBytes(text, sizeof text);
    EXPECT_EQ(Shown(std::strlen(c.shown)), c.shown) << c.charset;
  }
}

TEST_F(PtyTest, ControlCodesInATextShowAsTheirSymbols) {
  // A name may hold any byte: ESC, tab and the rest must not steer the
  // terminal. Only CR and LF move the cursor.
  const unsigned char text[] = {'a', 1, 27, '[', '2', 'J', 9, 0, 127, 13, 10};
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  terminal.WriteBytes(text, sizeof text);
  const char* shown = "a\xe2\x98\xba\xe2\x86\x90[2J\xe2\x97\x8b \xe2\x8c\x82\r\n";
  EXPECT_EQ(Shown(std::strlen(shown)), shown);
}

TEST_F(PtyTest, ClearScreenClearsAndHomes) {
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  terminal.ClearScreen();
  EXPECT_EQ(Shown(7), "\x1b[H\x1b[2J");
}

TEST_F(PtyTest, TakesTheTerminalAndGivesItsSettingsBack) {
  {
    HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
    termios owned;
    ASSERT_EQ(tcgetattr(slave_, &owned), 0);
    EXPECT_EQ(owned.c_lflag & (ICANON | ECHO | ECHOCTL), 0u);
    EXPECT_NE(owned.c_lflag & ISIG, 0u);  // Ctrl-C stays the break key
    EXPECT_EQ(owned.c_cc[VMIN], 1);
    EXPECT_EQ(terminal.KeyInputFd(), slave_);

    RestoreHostTerminal();
    termios restored;
    ASSERT_EQ(tcgetattr(slave_, &restored), 0);
    EXPECT_TRUE(SameSettings(restored, original_));
  }
  termios afterwards;
  ASSERT_EQ(tcgetattr(slave_, &afterwards), 0);
  EXPECT_TRUE(SameSettings(afterwards, original_));
  RestoreHostTerminal();  // nothing left to restore: no effect
}

TEST(ScreenOnlyTerminal, WritesButReadsNothing) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  BreakKey breakKey;
  {
    HostTerminal terminal(breakKey, pipeFds[1], TerminalUse::kKeyboardAndScreen, "UTF-8");
    EXPECT_EQ(terminal.KeyInputFd(), -1);
    Keystroke key;
    EXPECT_FALSE(terminal.TakeTerminalKeystroke(key));
    terminal.ClearScreen();
    const unsigned char text[] = {'a', 0x84};
    terminal.WriteBytes(text, sizeof text);
    BoundedText line = MakeText("old");
    EXPECT_TRUE(terminal.ReadLine(line, breakKey));
    EXPECT_EQ(line.length, 0);
  }
  close(pipeFds[1]);
  EXPECT_EQ(Collect(pipeFds[0], 0), "a\xc3\xa4\r\n");
  close(pipeFds[0]);
}

class KeyDecodingTest : public PtyTest {};

TEST_F(KeyDecodingTest, DecodesTypedKeys) {
  struct Case {
    const char* typed;
    std::uint8_t charCode;
    std::uint8_t scanCode;
  } cases[] = {
      {"a", 'a', 0},       {"Z", 'Z', 0},        {"\r", 13, 28},       {"\n", 10, 28},         {"\x7f", 8, 14},
      {"\x08", 8, 14},     {"\t", 9, 15},        {"\xc3\xa4", 132, 0}, {"\xc3\x9f", 225, 0},   {"\x1b[A", 0, 72},
      {"\x1b[B", 0, 80},   {"\x1b[C", 0, 77},    {"\x1b[D", 0, 75},    {"\x1bOA", 0, 72},      {"\x1b[1;5D", 0, 75},
      {"\x1b[H", 0, 71},   {"\x1b[F", 0, 79},    {"\x1b[1~", 0, 71},   {"\x1b[4~", 0, 79},     {"\x1b[2~", 0, 82},
      {"\x1b[3~", 0, 83},  {"\x1b[5~", 0, 73},   {"\x1b[6~", 0, 81},   {"\x1bOP", 0, 59},      {"\x1bOS", 0, 62},
      {"\x1b[11~", 0, 59}, {"\x1b[[A", 0, 59},   {"\x1b[[E", 0, 63},   {"\x1b[15~", 0, 63},    {"\x1b[17~", 0, 64},
      {"\x1b[21~", 0, 68}, {"\x1b[23~", 0, 133}, {"\x1b[24~", 0, 134}, {"\x1b[24;2~", 0, 134}, {"\x1b[Z", 0, 15},
  };
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  for (const Case& c : cases) {
    Type(c.typed);
    Keystroke key;
    ASSERT_TRUE(terminal.TakeTerminalKeystroke(key)) << Visible(c.typed);
    EXPECT_EQ(key.charCode, c.charCode) << Visible(c.typed);
    EXPECT_EQ(key.scanCode, c.scanCode) << Visible(c.typed);
    EXPECT_FALSE(terminal.TakeTerminalKeystroke(key)) << Visible(c.typed);
  }
}

TEST_F(KeyDecodingTest, SplitsTypedAheadKeysAndSkipsUnknownOnes) {
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  Keystroke key;
  EXPECT_FALSE(terminal.TakeTerminalKeystroke(key));  // nothing typed: at once

  Type("a\x1b[99~\xe2\x82\xac\x1b[Bb\x1bx\x1b");
  const Keystroke expected[] = {{'a', 0}, {'?', 0}, {0, 80}, {'b', 0}, {27, 1}, {'x', 0}, {27, 1}};
  for (const Keystroke& want : expected) {
    ASSERT_TRUE(terminal.TakeTerminalKeystroke(key));
    EXPECT_EQ(key.charCode, want.charCode);
    EXPECT_EQ(key.scanCode, want.scanCode);
  }
  EXPECT_FALSE(terminal.TakeTerminalKeystroke(key));
}

TEST_F(KeyDecodingTest, CharacterSplitAcrossReadsIsJoined) {
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  Keystroke key;
  Type("\xc3");
  EXPECT_FALSE(terminal.TakeTerminalKeystroke(key));
  Type("\xb6");
  ASSERT_TRUE(terminal.TakeTerminalKeystroke(key));
  EXPECT_EQ(key.charCode, 148);
}

TEST_F(KeyDecodingTest, CtrlCByteIsTheBreakKey) {
  termios settings;
  ASSERT_EQ(tcgetattr(slave_, &settings), 0);
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
  HostTerminal terminal(breakKey_, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
  Type("\x03");
  Keystroke key;
  EXPECT_FALSE(terminal.TakeTerminalKeystroke(key));
  EXPECT_TRUE(breakKey_.IsPressed());
}

// A child process with the pseudo-terminal as its controlling terminal, so
// that Ctrl-C typed there is a real SIGINT and the run can end for real.
class ChildTest : public PtyTest {
 protected:
  // Runs `body` in a child with the terminal as its own; the child reports
  // on `ready` and waits for a byte on `go` as the body wants.
  template <typename Body>
  pid_t StartChild(Body body) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      alarm(20);
      body();
      _exit(99);
    }
    close(ready_[1]);
    close(go_[0]);
    return pid;
  }
  void AwaitReady() {
    char byte;
    ASSERT_EQ(read(ready_[0], &byte, 1), 1);
  }
  void Go() { WriteAll(go_[1], "g"); }
  static int ExitStatus(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  void SignalReady() {
    if (write(ready_[1], "r", 1) != 1) _exit(98);
  }
  void AwaitGo() {
    char byte;
    if (read(go_[0], &byte, 1) != 1) _exit(97);
  }

  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

TEST_F(ChildTest, CtrlCAtThePromptEndsTheReadWithoutEchoOfItsOwn) {
  pid_t pid = StartChild([this] {
    static BreakKey breakKey;
    InstallHostSignals(breakKey, RestoreHostTerminal);
    HostTerminal terminal(breakKey);  // the controlling terminal
    SignalReady();
    BoundedText line;
    bool finished = terminal.ReadLine(line, breakKey);
    _exit(!finished && breakKey.IsPressed() ? 42 : 1);
  });
  ASSERT_GT(pid, 0);
  AwaitReady();
  WriteAll(master_, "ab");
  EXPECT_EQ(Shown(2), "ab");
  WriteAll(master_, "\x03");
  int status = ExitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(Shown(0), "");  // no "^C" from the terminal itself
}

TEST_F(ChildTest, ProcessEndGivesTheTerminalBack) {
  pid_t pid = StartChild([this] {
    BreakKey breakKey;
    HostTerminal terminal(breakKey, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
    SignalReady();
    AwaitGo();
    HostProcessEnd().EndProcess(7);
  });
  ASSERT_GT(pid, 0);
  AwaitReady();
  termios owned;
  ASSERT_EQ(tcgetattr(slave_, &owned), 0);
  EXPECT_EQ(owned.c_lflag & ICANON, 0u);
  Go();
  int status = ExitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  termios restored;
  ASSERT_EQ(tcgetattr(slave_, &restored), 0);
  EXPECT_TRUE(SameSettings(restored, original_));
}

TEST_F(ChildTest, TerminatingSignalsGiveTheTerminalBack) {
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    pid_t pid = StartChild([this] {
      static BreakKey breakKey;
      InstallHostSignals(breakKey, RestoreHostTerminal);
      HostTerminal terminal(breakKey, slave_, TerminalUse::kKeyboardAndScreen, "UTF-8");
      SignalReady();
      for (;;) pause();
    });
    ASSERT_GT(pid, 0);
    AwaitReady();
    termios owned;
    ASSERT_EQ(tcgetattr(slave_, &owned), 0);
    EXPECT_EQ(owned.c_lflag & ICANON, 0u);
    kill(pid, signalNumber);
    int status = ExitStatus(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    termios restored;
    ASSERT_EQ(tcgetattr(slave_, &restored), 0);
    EXPECT_TRUE(SameSettings(restored, original_));
    close(ready_[0]);
    close(go_[1]);
  }
}

}  // namespace
}  // namespace vekshow
