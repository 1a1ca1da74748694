// Everything a program of ours draws, reads and writes through: the
// graphics display, the console and its keyboard, the file services,
// standard output and the process end. The host makes one at start-up; the
// tests wire stand-ins.
#pragma once

#include "platform/console/console.h"
#include "platform/console/process_end.h"
#include "platform/console/standard_output.h"
#include "platform/files/files.h"
#include "platform/keyboard/keyboard.h"
#include "platform/screen/graphics_display.h"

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
