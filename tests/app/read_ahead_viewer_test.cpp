// The whole viewer over a file read ahead: the screen, the cursor, the exit
// and any report are those of the same file read in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ahead_files.h"
#include "support/viewer_rig.h"

namespace vekshow {
namespace {

using testing::AheadCase;
using testing::Repeat;
using testing::Trace;

constexpr std::size_t kBlock = BufferedFileService::kBufferSize;

// Runs the viewer once and boils the result down to four strings. The screen is sampled at every
// seventh row and third column, with each colour as a letter from 'a' on, so a difference in the
// picture shows up as a difference in text.
Trace RunViewerOver(const AheadCase& c, bool readsAhead) {
  auto rig = testing::MakeRig();
  AddAheadFile(rig->fileSystem, c, readsAhead, "BILD.VEK");
  testing::UseEveryWorker(rig->bufferedFiles);
  // The key must wait before the run starts, or the viewer would have nothing to end its wait
  // with.
  rig->keys.TypeAhead('x');
  const testing::RunOutcome run = rig->Run({"bild"});
  std::string corner;
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 280; x += 3) corner += static_cast<char>('a' + rig->screen.PixelAt(x, y));
  return {"exit " + std::to_string(run.exitCode), "y " + std::to_string(rig->viewer.cursor.y),
          "report " + run.standardOutput, "screen " + corner};
}

TEST(ReadAhead, TheViewerShowsAPictureReadAheadAsOneReadInOrder) {
  std::string lineRows;
  std::string rows;
  // The fill character changes from row to row, in a cycle of 64, so a row lost, doubled or taken
  // from the wrong block changes the samples.
  for (int i = 0; lineRows.size() < 14 * kBlock; ++i) {
    std::string row = Repeat(80, static_cast<char>(64 + i % 64));
    lineRows += row + "\r\n";
    rows += row;
  }
  const std::string head = "lead\r\n//vkpic\r\nSOP5\r\n";
  const std::string lines = head + lineRows + "eop\r\n";
  // The ten rows behind eop must not be read as picture rows; if they were, the cursor would end
  // further down.
  const std::string unbroken = head + rows + "\r\neop\r\n" + rows.substr(0, 800);
  std::vector<AheadCase> cases = {
      {"lines", lines},
      {"lines, no eop", head + lineRows},
      {"unbroken", unbroken},
      {"unbroken, no eop", head + rows},
      {"lines, a fault below the screen", lines, 9 * kBlock + 1, 1},
      {"lines, a fault on the screen", lines, 100, 1},
      {"unbroken, a fault in the probe line", unbroken, 6 * kBlock + 1, 1},
      {"unbroken, faults in the probe line and the rows", unbroken, 6 * kBlock + 1, 2},
      {"unbroken, cut short", unbroken, ~std::uint64_t{0}, 0, 0, 8 * kBlock + 33},
  };
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The run in order sets the expectation, so no picture data is spelled out here.
    Trace inOrder = RunViewerOver(c, false);
    EXPECT_EQ(RunViewerOver(c, true), inOrder);
  }
}

}  // namespace
}  // namespace vekshow
