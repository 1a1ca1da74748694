// Started from a file manager or a launcher, the viewer has no terminal:
// its texts go to standard error, which nobody reads. A run that ends with
// an error then also shows its last words in a message box on the desktop.
// The console and standard output are passed through the notice, which
// keeps what stands on the text screen since it was last cleared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/window/host_window.h"
#include "platform/console/console.h"
#include "platform/console/process_end.h"
#include "platform/console/standard_output.h"

namespace vekshow {

// The library whose message box shows the words.
inline constexpr const char* kMessageBoxLibrary = "libSDL2-2.0.so.0";

class DesktopNotice {
 public:
  // Code page 437 text written to the screen or to standard output.
  void Note(const unsigned char* bytes, std::size_t count);
  void Clear() { length_ = 0; }

  // The words noted, as the box shows them: UTF-8, line ends as "\n",
  // without the last line end. NUL-terminated, cut to fit `room`.
  void Words(char* out, std::size_t room) const;

  // Shows the box when the run ends with `exitCode`: not after a shown
  // picture (0) or the break key (255), and not when nothing was written.
  // The box comes on the display the window was chosen for; without one it
  // cannot come, and the words stand on standard error only.
  void ShowOnEnd(std::uint8_t exitCode, ChosenDisplay display) const;

  static bool ShowsBoxFor(std::uint8_t exitCode) { return exitCode != 0 && exitCode != 255; }

 private:
  // The last words are what counts: a text screen's worth is kept.
  static constexpr std::size_t kKept = 2000;
  unsigned char text_[kKept] = {};
  std::size_t length_ = 0;
};

// The console's device seen through the notice.
class NoticedTerminal final : public TextTerminal {
 public:
  NoticedTerminal(TextTerminal& inner, DesktopNotice& notice) : inner_(inner), notice_(notice) {}
  void WriteBytes(const unsigned char* bytes, std::size_t count) override;
  bool ReadLine(BoundedText& line, const BreakKey& breakKey) override;
  void ClearScreen() override;

 private:
  TextTerminal& inner_;
  DesktopNotice& notice_;
};

// Standard output seen through the notice: the fatal I/O error report.
class NoticedOutput final : public StandardOutput {
 public:
  NoticedOutput(StandardOutput& inner, DesktopNotice& notice) : inner_(inner), notice_(notice) {}
  void WriteBytes(const void* bytes, std::size_t count) override;

 private:
  StandardOutput& inner_;
  DesktopNotice& notice_;
};

}  // namespace vekshow
