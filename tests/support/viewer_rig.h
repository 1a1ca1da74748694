// The whole viewer wired to stand-ins: files in memory (with a service that
// fails on demand), the real screen on a window-less presenter, a recording
// console and a scripted keyboard. Run() plays one run to its end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "platform/files/buffered_files.h"
#include "platform/platform.h"
#include "support/fakes.h"
#include "support/memory_files.h"
#include "support/screen_rig.h"

namespace vekshow::testing {

struct RunOutcome {
  int exitCode = -1;
  std::string console;
  std::string standardOutput;
  bool graphicsOn = false;
};

class ViewerRig : public ScreenRig {
 public:
  explicit ViewerRig(std::int16_t adapter = kDriverVga) : ScreenRig(adapter) {}

  MemoryFileSystem fileSystem;
  BufferedFileService bufferedFiles{fileSystem};
  FailingFileService files{bufferedFiles};
  RecordingOutput output;
  Platform platform{screen, console, keyboard, files, output, end};
  Viewer viewer{platform};

  // Runs the viewer with these arguments (the program name is added).
  RunOutcome Run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"vekshow"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    RunOutcome outcome;
    try {
      RunViewer(viewer, static_cast<int>(argv.size()), argv.data());
    } catch (const ProcessEnded& ended) {
      outcome.exitCode = ended.exitCode;
    }
    outcome.console = terminal.output;
    outcome.standardOutput = output.text;
    outcome.graphicsOn = screen.GraphicsOn();
    return outcome;
  }

  // The screen as rows of characters: '.' black, '1' dark grey, '2' light
  // grey, '3' white, other colours by their hex digit; only the top-left
  // width x height corner.
  std::vector<std::string> ScreenCorner(int width, int height) const {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) row.push_back(PixelChar(screen.PixelAt(x, y)));
      rows.push_back(row);
    }
    return rows;
  }

  static char PixelChar(std::uint8_t colour) {
    switch (colour) {
      case 0: return '.';
      case 8: return '1';
      case 7: return '2';
      case 15: return '3';
      default: return "0123456789ABCDEF"[colour & 15];
    }
  }
};

inline std::unique_ptr<ViewerRig> MakeRig(std::int16_t adapter = kDriverVga) {
  return std::make_unique<ViewerRig>(adapter);
}

}  // namespace vekshow::testing
