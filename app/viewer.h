// The run state of one viewer run: the platform it draws and reads through,
// and the few values that cross from one step of the run to the next.
#pragma once

#include <cstdint>

#include "platform/bounded_text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/graphics_display.h"
#include "platform/keyboard.h"
#include "platform/process_end.h"
#include "platform/standard_output.h"

namespace vekshow {

struct Platform {
  GraphicsDisplay& graph;
  Console& console;
  Keyboard& keyboard;
  FileService& files;
  StandardOutput& standardOutput;
  ProcessEnd& end;
};

// Screen pixels from the top-left corner.
struct PixelCursor {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

struct Viewer {
  explicit Viewer(Platform& p) : platform(p) {}

  Platform& platform;

  // Run control.
  BoundedText pictureName;
  std::int16_t adapter = 0;
  std::int16_t mode = 0;
  PixelCursor cursor;

  // The picture reader.
  BoundedText rowText;
  std::int16_t format = 0;
  bool unbroken = false;
  bool atEnd = false;
  // Where the accepted header line begins in the file, for the byte reader.
  std::uint64_t headerLineStart = 0;
  // A failed file operation that no test has looked at yet.
  IoError ioStatus = kIoOk;
};

}  // namespace vekshow
