// The page's sides over the browser's document: the canvas, the console's
// text, the key events and the handed-in files' bytes, all reached through
// the object the page's script sets up as Module.page (web/page/page.js).
#pragma once

#include "web/host/handed_files.h"
#include "web/host/page_side.h"

namespace vekshow {

class BrowserScreen final : public PageScreen {
 public:
  void Show(const std::uint8_t* rgba, int width, int height) override;
  void Hide() override;
  void Name(const std::u32string& name) override;
};

class BrowserText final : public PageText {
 public:
  void Write(const std::u32string& text) override;
  void Clear() override;
  void WriteOutput(const std::u32string& text) override;
};

// The key events the page queued; the wait hands control back to the
// page (Asyncify) until the next one comes.
class BrowserInput final : public PageInput {
 public:
  bool TakeEvent(PageKeyEvent& event) override;
  void AwaitEvent() override;
};

// One handed-in file, by the page's number for it.
class BrowserBytes final : public HandedBytes {
 public:
  explicit BrowserBytes(int file) : file_(file) {}
  std::uint64_t Size() override;
  std::size_t CopyAt(std::uint64_t offset, void* buffer, std::size_t count) override;

 private:
  int file_;
};

}  // namespace vekshow
