/*
 * Builds the host's objects once, joins them into one Platform, and puts the program's first
 * argument into code page 437.
 */
#include "platform/host/host_platform.h"

#include "platform/buffered_files.h"
#include "platform/console.h"
#include "platform/host/host_locale.h"
#include "platform/host/posix_files.h"
#include "platform/host/process.h"
#include "platform/host/sdl_window.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace vekshow {

// The statics are built in this order at the first call and destroyed in reverse, so each may
// refer to those above it. The window, for one, goes before the terminal it points to.
Platform& StartHostPlatform() {
  static BreakKey breakKey;
  InstallHostSignals(breakKey, RestoreHostTerminal);
  static HostTerminal terminal(breakKey);
  static HostProcessEnd end;
  static Console console(terminal, breakKey, end);
  static SdlWindow window(breakKey, &terminal);
  static Screen screen(window, console, end);
  static Keyboard keyboard(window, breakKey, console);
  static PosixFileSystem fileSystem;
  static BufferedFileService files(fileSystem);
  static HostStandardOutput standardOutput;
  static Platform platform{screen, console, keyboard, files, standardOutput, end};
  return platform;
}

}  // namespace vekshow

namespace vekshow {

const char* const* HostArguments(int argc, char** argv) {
  if (argc < 2) return argv;
  // Four bytes of UTF-8 at most for each of the 255 characters a text holds.
  static char name[4 * kMaxTextLength + 1];
  // The buffer is static because argv[1] points to it after the return. Call this once, as a
  // second call would convert the converted name onto itself.
  ArgumentToCodePage437(argv[1], name, sizeof name);
  argv[1] = name;
  return argv;
}

}  // namespace vekshow
