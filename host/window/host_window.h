// What the desktop's windows share, whichever display they are on: the
// adapter codes they offer, the keys pressed in them waiting in a queue, and
// the key wait, which sleeps until the window, the terminal or the break
// key has something. Keys typed into the terminal while the picture stands
// count as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/window/terminal_keys.h"
#include "platform/console/break_key.h"
#include "platform/keyboard/key_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/presenter.h"
#include "platform/screen/screen.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// The adapter codes a window offers.
inline constexpr std::int16_t kAdapterVga = 9;
inline constexpr std::int16_t kAdapterNone = -2;

// The display the viewer's window is shown on.
enum class ChosenDisplay { kNone, kWayland, kX11 };

// Closing the window is taken as a press of Esc.
inline constexpr Keystroke kWindowClosedKey = {kCharEsc, kScanEsc};

// The window's title, as desktop viewers title theirs: "NAME – VekShow" in
// UTF-8, the name in code page 437 turned over; "VekShow" before a name.
class WindowTitle {
 public:
  void Name(const BoundedText& name);
  const char* Text() const { return text_; }

 private:
  char text_[4 * kMaxTextLength + 16] = "VekShow";
};

// While drawing, a window is brought up to date at most this often: the
// screen changes with every pixel.
class PresentTimer {
 public:
  bool Due() const;
  void Presented();

 private:
  std::uint64_t lastMs_ = 0;
};

// Brings `shown` (the colour indices a window's image shows, row by row as
// the screen's) up to the frame: `changed(y)` for each screen row that
// differed, after it is copied, and `same(y)` for each that did not, so
// that a window can gather its changed rows into runs.
template <typename Changed, typename Same>
void ForEachChangedRow(const Framebuffer& frame, std::uint8_t* shown, Changed changed, Same same) {
  const auto width = static_cast<std::size_t>(frame.width);
  for (int y = 0; y < frame.height; ++y) {
    const std::uint8_t* source = frame.pixels + static_cast<std::size_t>(y) * kScreenWidth;
    std::uint8_t* known = shown + static_cast<std::size_t>(y) * kScreenWidth;
    if (std::memcmp(source, known, width) == 0) {
      same(y);
      continue;
    }
    std::memcpy(known, source, width);
    changed(y);
  }
}

// A window's connection to its display, as the key wait sees it.
class WindowConnection {
 public:
  virtual ~WindowConnection() = default;
  // Takes in what the display has sent (the keys go into the queue) and
  // shows what changed on the screen.
  virtual void ServeWindow() = 0;
  // Just before the wait sleeps: the descriptor to sleep on, or -1 when
  // something has come in meanwhile and the wait must look again first.
  virtual int PrepareToSleep() = 0;
  // The wait has woken: `readable` tells whether the descriptor was.
  virtual void WokeUp(bool readable) { (void)readable; }
};

class WindowKeys {
 public:
  // `terminal` may be null when there is no terminal to watch.
  explicit WindowKeys(TerminalKeys* terminal) : terminal_(terminal) {}

  // A key pressed in the window; a full queue drops it, as a full keyboard
  // buffer does.
  void Queue(const Keystroke& key);
  // The window was asked to close: one Esc for each window, however often
  // it is asked.
  void QueueCloseKey();
  // A new window: its close request counts again.
  void WindowOpened() { closeKeyGiven_ = false; }

  bool HasWindowKeys() const { return count_ > 0; }
  // The window's keys first, oldest first, then the terminal's.
  bool Take(Keystroke& key);

  // Sleeps until a window key waits, a key is typed into the terminal or
  // the break key is pressed; `window` is null while no window stands.
  void WaitForInput(const BreakKey& breakKey, WindowConnection* window);

 private:
  enum class Wake { kWindow, kTerminal, kBreak, kNothing };
  Wake BlockForInput(WindowConnection* window);

  TerminalKeys* terminal_;
  bool terminalGone_ = false;
  static constexpr int kQueueSize = 64;
  Keystroke queue_[kQueueSize] = {};
  int head_ = 0;
  int count_ = 0;
  bool closeKeyGiven_ = false;
};

}  // namespace vekshow
