// Feeds arbitrary bytes to the whole reading path as a picture file: marker,
// header, line rows, the probe, unbroken chunks, painting and the caption.
// The first byte picks the screen mode and how the file is served.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/viewer_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekshow;
  static const std::int16_t kAdapters[4] = {kDriverVga, kDriverEga, kDriverEga64, kDriverEgaMono};
  std::uint8_t choice = size > 0 ? data[0] : 0;
  static testing::ViewerRig* rig = nullptr;
  delete rig;
  rig = new testing::ViewerRig(kAdapters[choice & 3]);
  if ((choice & 4) != 0) rig->fileSystem.maxPiece = 1 + (choice >> 3);
  if ((choice & 0x40) != 0) rig->presenter.windowWorks = false;
  std::string file(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  rig->fileSystem.AddFile("BILD.VEK", file);
  rig->keys.TypeAhead(' ');
  testing::RunOutcome out = rig->Run({"bild"});
  if (out.exitCode < 0) __builtin_trap();
  return 0;
}
