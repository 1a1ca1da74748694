// The screen of a picture in every mode of the table: graphics on in the
// mode the adapter offers, the rows from the top-left corner, the caption
// once the reading is accepted, and none when it is not.
#include "render/picture_screen.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/files/buffered_files.h"
#include "platform/screen/screen_modes.h"
#include "support/memory_files.h"
#include "support/screen_rig.h"
#include "support/vek_builder.h"

namespace vekshow {
namespace {

struct Shown {
  PictureOutcome outcome;
  bool captioned = false;  // anything drawn in the caption's line
};

Shown MakeScreenOf(testing::ScreenRig& rig, const std::string& file) {
  testing::MemoryFileSystem fileSystem;
  fileSystem.AddFile("BILD.VEK", file);
  auto files = std::make_unique<BufferedFileService>(fileSystem);
  std::int16_t adapter = 0;
  std::int16_t mode = 0;
  rig.screen.DetectGraph(adapter, mode);
  PixelCursor cursor{100, 100};  // wherever it stood, the rows start top left
  Shown shown;
  shown.outcome = MakePictureScreen(rig.screen, *files, MakeText("BILD.VEK"), adapter, mode, cursor);
  if (!rig.screen.GraphicsOn()) return shown;
  const int line = rig.screen.GetMaxY() - 10;
  for (int y = line; y < line + 8; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (rig.screen.PixelAt(x, y) != 0) shown.captioned = true;
  return shown;
}

TEST(MakePictureScreen, ShowsThePictureAndItsCaptionInEveryMode) {
  for (const ScreenMode& mode : kScreenModes) {
    SCOPED_TRACE(mode.name);
    testing::ScreenRig rig(mode.adapter);
    const Shown shown = MakeScreenOf(rig, testing::LineFile(1, {testing::UniformRow(1, '1')}));
    EXPECT_EQ(shown.outcome.verdict, PictureVerdict::kAccepted);
    ASSERT_TRUE(rig.screen.GraphicsOn());
    EXPECT_EQ(rig.screen.GetMaxY(), mode.height - 1);
    // Level 1 is dark grey, or the monochrome monitor's one colour.
    EXPECT_EQ(rig.screen.PixelAt(0, 0), mode.clampsColours ? mode.topColour : 8);
    EXPECT_EQ(rig.screen.PixelAt(55, 0), rig.screen.PixelAt(0, 0));
    EXPECT_EQ(rig.screen.PixelAt(56, 0), 0);
    EXPECT_EQ(rig.screen.PixelAt(0, 1), 0);
    EXPECT_TRUE(shown.captioned);
  }
}

TEST(MakePictureScreen, ARejectedReadingHasNoCaption) {
  for (const std::string& file : {std::string("hello\r\n"), std::string("//vkpic\r\nSOP9\r\n")}) {
    testing::ScreenRig rig;
    const Shown shown = MakeScreenOf(rig, file);
    EXPECT_NE(shown.outcome.verdict, PictureVerdict::kAccepted);
    EXPECT_TRUE(rig.screen.GraphicsOn()) << "graphics are the caller's to leave";
    EXPECT_FALSE(shown.captioned);
  }
}

}  // namespace
}  // namespace vekshow
