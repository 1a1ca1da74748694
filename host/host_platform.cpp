#include "host/host_platform.h"

#include <unistd.h>

#include <atomic>

#include "host/common/file_descriptors.h"
#include "host/common/host_locale.h"
#include "host/desktop_notice.h"
#include "host/posix_files.h"
#include "host/process.h"
#include "host/terminal.h"
#include "host/wayland/wayland_window.h"
#include "host/window/signals.h"
#include "host/window_choice.h"
#include "host/x11/x11_window.h"
#include "platform/console/console.h"
#include "platform/files/buffered_files.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/screen.h"

namespace vekshow {

namespace {

Console* g_console = nullptr;
DesktopNotice* g_notice = nullptr;
WindowChoice* g_window = nullptr;

// How the user spelled the picture name, from the argument or the prompt:
// the file system finds the file under it where code page 437 lacks one
// of its characters.
GivenSpelling g_givenSpelling;

void ShowNoticeOnEnd(std::uint8_t exitCode) { g_notice->ShowOnEnd(exitCode, g_window->Chosen()); }

// A run that ends with its window standing (a failed read, say) ends only
// once the display has read what was sent to it; the break key's end waits
// for nothing, as the window has stood (a display that stopped meanwhile
// would hold it for the display's time).
void SettleWindowOnEnd(std::uint8_t exitCode) {
  constexpr std::uint8_t kBreakExitCode = 255;
  if (exitCode != kBreakExitCode) g_window->SettleDisplay();
}

// A break noticed while a file is read: "^C" and exit code 255. The file
// may be read ahead on other threads, which can notice the same break: the
// first one ends the run, the others wait for it.
void EndOnBreakDuringRead() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  g_console->EndOnBreak();
}

}  // namespace

// With no terminal to write to, a failed run's words also come in a box.
Platform& StartHostPlatform() {
  static BreakKey breakKey;
  InstallHostSignals(breakKey, RestoreHostTerminal);
  static HostTerminal terminal(breakKey);
  terminal.NoteTypedSpelling(g_givenSpelling);
  static HostProcessEnd end;
  static DesktopNotice notice;
  static NoticedTerminal noticedTerminal(terminal, notice);
  const bool noticed = !terminal.HasTerminal();
  static Console console(noticed ? static_cast<TextTerminal&>(noticedTerminal) : terminal, breakKey, end);
  // Every window is linked; which one shows the screen is found when the
  // adapter is detected, in this order.
  static WaylandWindow waylandWindow(breakKey, &terminal);
  static X11Window x11Window(breakKey, &terminal);
  static DesktopWindow* const windows[] = {&waylandWindow, &x11Window};
  static WindowChoice window(windows);
  g_window = &window;
  end.SettleBeforeEnd(SettleWindowOnEnd);
  static Screen screen(window, console, end);
  static Keyboard keyboard(window, breakKey, console);
  static PosixFileSystem fileSystem;
  fileSystem.FollowGivenSpelling(g_givenSpelling);
  g_console = &console;
  fileSystem.WatchBreakKey(breakKey, EndOnBreakDuringRead);
  static BufferedFileService files(fileSystem);
  files.UseCores(CoresToUse());
  static HostStandardOutput standardOutput;
  static NoticedOutput noticedOutput(standardOutput, notice);
  if (noticed) {
    g_notice = &notice;
    end.RunBeforeEnd(ShowNoticeOnEnd);
  }
  static Platform platform{
      screen, console, keyboard, files, noticed ? static_cast<StandardOutput&>(noticedOutput) : standardOutput, end};
  return platform;
}

}  // namespace vekshow

namespace vekshow {

const char* const* HostArguments(int argc, char** argv) {
  if (argc < 2) return argv;
  // Four bytes of UTF-8 at most for each of the 255 characters a text holds.
  static char name[4 * kMaxTextLength + 1];
  ArgumentToCodePage437(argv[1], FileNameCharset(), name, sizeof name, &g_givenSpelling);
  argv[1] = name;
  return argv;
}

}  // namespace vekshow
