// The page's sides recorded: what the canvas was shown, the console's
// text, and key events given one by one each time the run waits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "web/host/handed_files.h"
#include "web/host/page_side.h"

namespace vekshow::testing {

// Plays the page for a run of the viewer: one object is its screen, its text console and its key
// input, and keeps what it was given for the test to read afterwards. The test fills `later`
// before the run; AwaitEvent moves one event from there to `waiting`, and TakeEvent hands it out,
// so `awaits` tells how often the run had to wait. KeyEvent, Typed and Tap build the events, and
// StringBytes supplies the handed-in file from memory.
struct RecordedSides final : PageScreen, PageText, PageInput {
  void Show(const std::uint8_t* rgba, int width, int height) override {
    // Copies the pixels, four bytes for each, so the record does not depend on the caller's
    // buffer. A later picture replaces this one.
    shown.assign(rgba, rgba + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    shownWidth = width;
    shownHeight = height;
    ++shows;
  }
  void Hide() override { ++hides; }
  void Name(const std::u32string& name) override { screenName = name; }
  void Write(const std::u32string& text) override { console += text; }
  // The mark goes into the console's own text, so a comparison also checks when the clearing came.
  void Clear() override { console += U"<clear>"; }
  void WriteOutput(const std::u32string& text) override { output += text; }
  bool TakeEvent(PageKeyEvent& event) override {
    if (waiting.empty()) return false;
    event = waiting.front();
    waiting.pop_front();
    return true;
  }
  // Each wait lets the next event of `later` arrive.
  void AwaitEvent() override {
    ++awaits;
    // Nothing could end this wait any more, so the exception ends the run instead of letting it
    // hang.
    if (later.empty()) throw std::string("the run waited with no event left");
    waiting.push_back(later.front());
    later.pop_front();
  }

  std::vector<std::uint8_t> shown;
  int shownWidth = 0;
  int shownHeight = 0;
  int shows = 0;
  int hides = 0;
  int awaits = 0;
  std::u32string screenName;
  std::u32string console;
  std::u32string output;
  std::deque<PageKeyEvent> waiting;
  std::deque<PageKeyEvent> later;
};

inline PageKeyEvent KeyEvent(std::string place, std::string keyName, char32_t typed = 0, unsigned modifiers = 0) {
  PageKeyEvent event;
  event.place = std::move(place);
  event.keyName = std::move(keyName);
  event.typed = typed;
  event.modifiers = modifiers;
  return event;
}

inline PageKeyEvent Typed(std::string place, char32_t typed, unsigned modifiers = 0) {
  return KeyEvent(std::move(place), "", typed, modifiers);
}

inline PageKeyEvent Tap() {
  PageKeyEvent event;
  event.tap = true;
  return event;
}

// Bytes in memory as a handed-in file.
class StringBytes final : public HandedBytes {
 public:
  explicit StringBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::size_t CopyAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    if (offset + count > givesUpAt) throw ReadCancelled{};
    if (offset >= bytes_.size()) return 0;
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - static_cast<std::size_t>(offset));
    bytes_.copy(static_cast<char*>(buffer), n, static_cast<std::size_t>(offset));
    ++copies;
    return n;
  }
  int copies = 0;
  // A read that reaches past this is given up, as the page gives up one the
  // user cancelled.
  std::uint64_t givesUpAt = UINT64_MAX;

 private:
  std::string bytes_;
};

}  // namespace vekshow::testing
