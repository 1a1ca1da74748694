// The viewer's platform on the page, made afresh for each run as a process
// would be: the screen in the canvas, the console beside it, the page's
// keys, the files the user handed in, and a process end that returns to
// the page. The page's entry (web/) runs the viewer over it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/console/break_key.h"
#include "platform/console/console.h"
#include "platform/console/process_end.h"
#include "platform/files/buffered_files.h"
#include "platform/keyboard/keyboard.h"
#include "platform/platform.h"
#include "platform/screen/screen.h"
#include "web/host/canvas_presenter.h"
#include "web/host/handed_files.h"
#include "web/host/page_console.h"
#include "web/host/page_keys.h"
#include "web/host/page_side.h"

namespace vekshow {

// How a run on the page ended: thrown by the process end, caught where the
// page started the run.
struct RunEnded {
  std::uint8_t exitCode;
};

class PageProcessEnd final : public ProcessEnd {
 public:
  [[noreturn]] void EndProcess(std::uint8_t exitCode) override { throw RunEnded{exitCode}; }
};

struct PageSides {
  PageScreen& screen;
  PageText& text;
  PageInput& input;
};

class PagePlatform {
 public:
  PagePlatform(PageSides sides, std::int16_t adapter, const std::uint32_t (&palette)[16]);
  PagePlatform(const PagePlatform&) = delete;
  PagePlatform& operator=(const PagePlatform&) = delete;

  Platform& platform() { return platform_; }
  HandedFileSystem& handedFiles() { return fileSystem_; }

 private:
  BreakKey breakKey_;
  PageProcessEnd end_;
  CanvasPresenter presenter_;
  PageKeySource keys_;
  PageTerminal terminal_;
  Console console_;
  Screen screen_;
  Keyboard keyboard_;
  HandedFileSystem fileSystem_;
  // Big (its block buffers): on the heap.
  std::unique_ptr<BufferedFileService> files_;
  PageOutput output_;
  Platform platform_;
};

}  // namespace vekshow
