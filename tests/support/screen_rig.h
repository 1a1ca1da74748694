// Our screen on a window-less presenter, with a recording console and a
// scripted keyboard: what drawing and the key wait need, without a viewer
// run around them.
#pragma once

#include <cstdint>

#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/screen.h"
#include "support/fakes.h"

namespace vekshow::testing {

struct ScreenRig {
  explicit ScreenRig(std::int16_t adapter = kDriverVga) : presenter(adapter) {}

  // Graphics on in the mode the presenter's adapter gives.
  void EnterGraphics() {
    std::int16_t driver = 0;
    std::int16_t mode = 0;
    screen.DetectGraph(driver, mode);
    screen.InitGraph(driver, mode, BoundedText{});
  }

  WindowlessPresenter presenter;
  RecordingTerminal terminal;
  BreakKey breakKey;
  CatchingProcessEnd end;
  Console console{terminal, breakKey, end};
  Screen screen{presenter, console, end};
  ScriptedKeys keys{breakKey};
  Keyboard keyboard{keys, breakKey, console};
};

}  // namespace vekshow::testing
