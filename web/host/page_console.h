// The console on the page: the viewer's lines stand in a text beside the
// screen, in Unicode by our own code page 437 table; the prompt reads a
// line from the page's keys with echo. Standard output, where only the
// fatal I/O error report goes, is shown in the same place.
#pragma once

#include "platform/console/console.h"
#include "platform/console/standard_output.h"
#include "platform/keyboard/keyboard.h"
#include "web/host/page_side.h"

namespace vekshow {

class PageTerminal final : public TextTerminal {
 public:
  PageTerminal(PageText& text, KeySource& keys) : text_(text), keys_(keys) {}

  void WriteBytes(const unsigned char* bytes, std::size_t count) override;
  // Backspace takes back the last character, Esc the whole line; a
  // backspace reaches the page as U+0008.
  bool ReadLine(BoundedText& line, const BreakKey& breakKey) override;
  void ClearScreen() override { text_.Clear(); }

 private:
  PageText& text_;
  KeySource& keys_;
};

class PageOutput final : public StandardOutput {
 public:
  explicit PageOutput(PageText& text) : text_(text) {}
  void WriteBytes(const void* bytes, std::size_t count) override;

 private:
  PageText& text_;
};

}  // namespace vekshow
