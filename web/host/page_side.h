// What the page gives the viewer and shows of it: the canvas, the text
// where the console's lines stand, and the key and pointer events. The
// page's build implements them over the document (browser_page.cpp); the
// tests record them.
#pragma once

#include <cstdint>
#include <string>

namespace vekshow {

class PageScreen {
 public:
  virtual ~PageScreen() = default;
  // The screen as red, green, blue and opaque bytes, row by row.
  virtual void Show(const std::uint8_t* rgba, int width, int height) = 0;
  virtual void Hide() = 0;
  // The picture's name as the viewer holds it, for the canvas's label.
  virtual void Name(const std::u32string& name) = 0;
};

class PageText {
 public:
  virtual ~PageText() = default;
  // The console's characters; line ends arrive as CR LF.
  virtual void Write(const std::u32string& text) = 0;
  // The console set afresh: an empty screen.
  virtual void Clear() = 0;
  // The process's standard output (the fatal I/O error report).
  virtual void WriteOutput(const std::u32string& text) = 0;
};

// One key pressed on the page, as the browser tells it, or a tap or click
// on the screen.
struct PageKeyEvent {
  static constexpr unsigned kShift = 1;
  static constexpr unsigned kCtrl = 2;
  static constexpr unsigned kAlt = 4;
  static constexpr unsigned kMeta = 8;

  bool tap = false;
  // KeyboardEvent.code, the key's place ("KeyA", "ArrowUp", "F1").
  std::string place;
  // KeyboardEvent.key: the character the key types, or the key's name
  // ("Enter", "ArrowUp"); `typed` is its one character, 0 for a name.
  std::string keyName;
  char32_t typed = 0;
  unsigned modifiers = 0;
};

class PageInput {
 public:
  virtual ~PageInput() = default;
  // The next waiting event, without waiting.
  virtual bool TakeEvent(PageKeyEvent& event) = 0;
  // Returns once an event is waiting; the page goes on meanwhile.
  virtual void AwaitEvent() = 0;
};

}  // namespace vekshow
