// Everything a program of ours draws, reads and writes through: the
// graphics display, the console and its keyboard, the file services,
// standard output and the process end. The host makes one at start-up; the
// tests wire stand-ins.
#pragma once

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

}  // namespace vekshow
