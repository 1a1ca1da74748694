// Whole runs of the viewer on the page's platform: the page shows what the
// viewer shows, says what it says, and its keys end the wait as the
// viewer's keys do.
#include "web/page_run.h"

#include <gtest/gtest.h>

#include "platform/screen/ega_palette.h"
#include "support/vek_builder.h"
#include "support/viewer_rig.h"
#include "web/host/canvas_presenter.h"
#include "web/page_sides.h"

namespace vekshow::testing {
namespace {

struct PageRun {
  int exitCode = -1;
  RecordedSides sides;
};

void RunOnPage(PageRun& run, const std::string& bytes, const std::u32string& name, std::int16_t adapter = 9) {
  StringBytes file(bytes);
  run.exitCode = RunViewerOnPage({run.sides, run.sides, run.sides}, adapter, kEgaPalette, file, name);
}

std::string Picture() {
  std::vector<std::string> rows;
  rows.reserve(42);
  for (std::size_t i = 0; i < 40; ++i)
    rows.push_back(EncodeRow(std::string(7 * (i % 8 + 1), static_cast<char>('1' + i % 3))));
  rows.push_back(UniformRow(5, '3'));
  rows.push_back("");
  return LineFile(5, rows);
}

// The same file and name through the viewer's own rig: its framebuffer
// painted with the EGA's palette is what the page must have been shown.
TEST(PageRunTest, ShowsTheViewersScreenOnEveryAdapter) {
  for (std::int16_t adapter : {kDriverVga, kDriverEga, kDriverEga64, kDriverEgaMono}) {
    SCOPED_TRACE("adapter " + std::to_string(adapter));
    ViewerRig rig(adapter);
    rig.fileSystem.AddFile("MOND.VEK", Picture());
    rig.keys.TypeAhead(13, 28);
    ASSERT_EQ(rig.Run({"mond.vek"}).exitCode, 0);
    const Framebuffer& frame = rig.screen.Frame();
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(frame.width * frame.height * 4));
    PaintRgba(frame, kEgaPalette, expected.data());

    PageRun run;
    run.sides.later.push_back(Typed("KeyA", U'a'));
    RunOnPage(run, Picture(), U"mond.vek", adapter);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.sides.shownWidth, 640);
    EXPECT_EQ(run.sides.shownHeight, frame.height);
    EXPECT_TRUE(run.sides.shown == expected);
    EXPECT_EQ(run.sides.screenName, U"MOND.VEK");
    EXPECT_EQ(run.sides.console, U"<clear>VekShow V1.0  (c) 2026 die vekshow-Entwickler\r\n");
    // The size the page's table gives the mode is the screen a run shows.
    const ScreenSize size = ScreenSizeOnPage(adapter);
    EXPECT_EQ(size.width, run.sides.shownWidth);
    EXPECT_EQ(size.height, run.sides.shownHeight);
  }
  const ScreenSize none = ScreenSizeOnPage(grNotDetected);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
}

struct MessageCase {
  const char* what;
  std::string bytes;
  std::u32string name;
  int exitCode;
  std::u32string console;
};

TEST(PageRunTest, SaysWhatTheViewerSays) {
  // clang-format off
  const MessageCase cases[] = {
      {"no marker", "hello\r\n", U"bild.vek", 2, U"<clear>BILD.VEK ist kein g\u00FCltiges VEK-File !\r\n"},
      {"empty file", "", U"leer.vek", 2, U"<clear>LEER.VEK ist kein g\u00FCltiges VEK-File !\r\n"},
      {"bad format", "//vkpic\r\nSOP7\r\n", U"b.vek", 3, U"<clear>Ung\u00FCltiges VEK-Format: sop7 !\r\n"},
      {"format -1", "//vkpic\r\nsop-1\r\n", U"b.vek", 3, U"<clear>Ung\u00FCltiges VEK-Format: sop-1 !\r\n"},
      // Beyond the 126 characters of a command tail, the name is cut and
      // names no file.
      {"long name", Picture(), std::u32string(130, U'x') + U".vek", 1,
       std::u32string(126, U'X') + U".VEK nicht vorhanden !\r\n"},
      // Characters code page 437 lacks stand as "?" and still find the file.
      {"euro", "hello\r\n", U"Preis \u20AC.vek", 2, U"<clear>PREIS ?.VEK ist kein g\u00FCltiges VEK-File !\r\n"},
      {"cyrillic", "hello\r\n", U"\u0417\u0438\u043C\u0430.vek", 2,
       U"<clear>????.VEK ist kein g\u00FCltiges VEK-File !\r\n"},
      {"umlaut", "hello\r\n", U"b\u00E4r.vek", 2, U"<clear>B\u00E4R.VEK ist kein g\u00FCltiges VEK-File !\r\n"},
  };
  // clang-format on
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageRun run;
    RunOnPage(run, c.bytes, c.name);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.sides.console, c.console);
    EXPECT_EQ(run.sides.shows, 0);
  }
}

// The gallery counts rows only where the viewer would show the picture;
// for every other file it has the viewer's exit code and words.
TEST(PageRunTest, TheGallerySaysWhatARunWouldEndWith) {
  struct GalleryCase {
    const char* what;
    std::string bytes;
    std::u32string name;
    int exitCode;
    int format;
    std::uint64_t rows;
    std::u32string why;  // a part of the page's words on it
  };
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
  // clang-format off
  const GalleryCase cases[] = {
      {"picture", Picture(), U"mond.vek", 0, 5, 42, U""},
      {"no terminator", LineFile(2, {UniformRow(2, '1'), UniformRow(2, '2')}, false), U"a.vek", 0, 2, 2, U""},
      {"not a picture", "hello\r\n", U"bild.vek", 2, 0, 0, U""},
      {"a PNG named .vek", png, U"foto.vek", 2, 0, 0, U"It is a PNG image."},
      {"bad format", "//vkpic\r\nSOP0\r\n", U"b.vek", 3, 0, 0, U""},
      {"name too long to find", Picture(), std::u32string(130, U'x') + U".vek", 1, 0, 0, U""},
      {"a wildcard in the name", Picture(), U"wo?.vek", 1, 0, 0, U"wildcards"},
      {"a star in the name", Picture(), U"*.vek", 1, 0, 0, U"wildcards"},
      {"no extension", Picture(), U"bild", 1, 0, 0, U"looks for BILD.VEK."},
  };
  // clang-format on
  for (const GalleryCase& c : cases) {
    SCOPED_TRACE(c.what);
    StringBytes file(c.bytes);
    GalleryFacts facts = DescribeForGallery(file, c.name);
    EXPECT_EQ(facts.exitCode, c.exitCode);
    EXPECT_EQ(facts.format, c.format);
    EXPECT_EQ(facts.rows, c.rows);
    if (c.why.empty()) {
      EXPECT_TRUE(facts.why.empty());
    } else {
      EXPECT_NE(facts.why.find(c.why), std::u32string::npos);
    }
    PageRun run;
    run.sides.later.push_back(Tap());
    RunOnPage(run, c.bytes, c.name);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.exitCode != 0) {
      std::u32string said = run.sides.console;
      if (said.rfind(U"<clear>", 0) == 0) said.erase(0, 7);  // graphics came and went first
      EXPECT_EQ(facts.message, said);
    }
  }
}

struct KeyCase {
  const char* what;
  std::vector<PageKeyEvent> events;
  int exitCode;
  int awaits;
};

// The page gives up a big file's read that the user cancelled: the run ends
// there, with neither an exit code nor a screen, wherever the reader was.
TEST(PageRunTest, AReadGivenUpEndsTheRunWithoutAnExitCode) {
  std::vector<std::string> rows(6000, EncodeRow(std::string(280, '2')));
  const std::string picture = LineFile(5, rows);
  ASSERT_GT(picture.size(), 400000U);
  for (std::uint64_t givesUpAt : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{300000}}) {
    SCOPED_TRACE("given up at " + std::to_string(givesUpAt));
    PageRun run;
    run.sides.later.push_back(Typed("KeyA", U'a'));
    StringBytes file(picture);
    file.givesUpAt = givesUpAt;
    EXPECT_EQ(RunViewerOnPage({run.sides, run.sides, run.sides}, 9, kEgaPalette, file, U"gross.vek"), kRunCancelled);
    EXPECT_EQ(run.sides.shownWidth, 0);
    EXPECT_EQ(run.sides.later.size(), 1U);
  }
}

TEST(PageRunTest, KeysEndTheWaitAsOnTheDesktop) {
  // clang-format off
  const KeyCase cases[] = {
      {"a letter", {Typed("KeyA", U'a')}, 0, 1},
      {"a tap on the screen", {Tap()}, 0, 1},
      {"F1, two bytes", {KeyEvent("F1", "F1")}, 0, 1},
      {"Shift and Ctrl alone do not", {KeyEvent("ShiftLeft", "Shift"), KeyEvent("ControlLeft", "Control"),
                                       Typed("Space", U' ')}, 0, 3},
      {"Ctrl-C breaks", {Typed("KeyC", U'c', PageKeyEvent::kCtrl)}, 255, 1},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageRun run;
    for (const PageKeyEvent& e : c.events) run.sides.later.push_back(e);
    RunOnPage(run, Picture(), U"mond.vek");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.sides.awaits, c.awaits);
    EXPECT_EQ(run.sides.shows, 1);
    if (c.exitCode == 255) {
      EXPECT_EQ(run.sides.console, U"^C\r\n");
    }
  }
}

}  // namespace
}  // namespace vekshow::testing
