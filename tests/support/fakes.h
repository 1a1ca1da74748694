// Stand-ins for the host: a window-less presenter, a recording terminal, a
// scripted keyboard, a standard output that records, and a process end
// that can be caught.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/process_end.h"
#include "platform/console/standard_output.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/presenter.h"

namespace vekshow::testing {

// Thrown by CatchingProcessEnd so a test can see how the run ended.
struct ProcessEnded {
  int exitCode;
};

class CatchingProcessEnd final : public ProcessEnd {
 public:
  [[noreturn]] void EndProcess(std::uint8_t exitCode) override { throw ProcessEnded{exitCode}; }
};

class WindowlessPresenter final : public Presenter {
 public:
  explicit WindowlessPresenter(std::int16_t offered = 9) : adapter(offered) {}
  std::int16_t DetectAdapter() override { return adapter; }
  bool OpenWindow(const Framebuffer& f) override {
    ++opens;
    if (!windowWorks) return false;
    frame = &f;
    open = true;
    return true;
  }
  void FrameChanged() override { ++changes; }
  void CloseWindow() override {
    ++closes;
    open = false;
  }

  std::int16_t adapter;
  bool windowWorks = true;
  bool open = false;
  int opens = 0;
  int closes = 0;
  long changes = 0;
  const Framebuffer* frame = nullptr;
};

// Records every byte written; typed lines come from a script. An entry of
// kBreakLine stands for the break key pressed at the prompt.
class RecordingTerminal final : public TextTerminal {
 public:
  static constexpr const char* kBreakLine = "\x03<break>";

  void WriteBytes(const unsigned char* bytes, std::size_t count) override {
    output.append(reinterpret_cast<const char*>(bytes), count);
  }
  bool ReadLine(BoundedText& line, const BreakKey&) override {
    ++linesRead;
    std::string typed;
    if (!typedLines.empty()) {
      typed = typedLines.front();
      typedLines.pop_front();
    }
    if (typed == kBreakLine) return false;
    if (typed.size() > static_cast<std::size_t>(kMaxTypedLine)) typed.resize(kMaxTypedLine);
    AssignBytes(line, typed.data(), typed.size());
    output += typed;
    output += "\r\n";
    return true;
  }
  void ClearScreen() override {
    ++clears;
    output += "<clear>";
  }

  std::string output;
  std::deque<std::string> typedLines;
  int linesRead = 0;
  int clears = 0;
};

// Keystrokes given up front (typed ahead) or released one by one each time
// the wait blocks. An entry with `breakKey` set presses the break key
// instead of giving a keystroke.
class ScriptedKeys final : public KeySource {
 public:
  struct Step {
    Keystroke key;
    bool breakKey = false;
  };

  explicit ScriptedKeys(BreakKey& breakKey) : break_(breakKey) {}

  void TypeAhead(std::uint8_t charCode, std::uint8_t scanCode = 0) { waiting.push_back({charCode, scanCode}); }
  void PressWhileWaiting(std::uint8_t charCode, std::uint8_t scanCode = 0) {
    later.push_back({{charCode, scanCode}, false});
  }
  void BreakWhileWaiting() { later.push_back({{}, true}); }

  void ShowFinishedScreen() override { ++screensShown; }
  bool TakeKeystroke(Keystroke& key) override {
    if (waiting.empty()) return false;
    key = waiting.front();
    waiting.pop_front();
    ++taken;
    return true;
  }
  void WaitForInput(const BreakKey&) override {
    ++waits;
    if (onWait) onWait();
    if (later.empty()) throw std::string("the key wait blocked with no key left in the script");
    Step step = later.front();
    later.pop_front();
    if (step.breakKey)
      break_.Press();
    else
      waiting.push_back(step.key);
  }

  std::deque<Keystroke> waiting;
  std::deque<Step> later;
  // Runs each time the wait blocks, while the picture stands.
  std::function<void()> onWait;
  int waits = 0;
  int taken = 0;
  int screensShown = 0;

 private:
  BreakKey& break_;
};

class RecordingOutput final : public StandardOutput {
 public:
  void WriteBytes(const void* bytes, std::size_t count) override {
    text.append(static_cast<const char*>(bytes), count);
  }
  std::string text;
};

}  // namespace vekshow::testing
