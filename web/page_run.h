// One run of the viewer on the page, as `vekshow NAME` would run in the
// folder of the one file the user handed in: the viewer's own run sequence
// over the page's platform, made afresh for the run; the process end comes
// back here with the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "web/host/handed_files.h"
#include "web/host/page_platform.h"

namespace vekshow {

// What RunViewerOnPage gives for a run whose reading the user cancelled.
constexpr int kRunCancelled = -1;

// `name` is the file's name as the page has it; it is handed to the viewer
// as its first argument, so the viewer's name rules resolve it. Gives the
// exit code, or kRunCancelled.
int RunViewerOnPage(PageSides sides, std::int16_t adapter, const std::uint32_t (&palette)[16], HandedBytes& file,
                    const std::u32string& name);

// What the gallery shows of a file: the exit code a run of the viewer on it
// would end with, and for a picture it shows, its format and rows (every
// row text but a final "eop"); for any other end, the viewer's own texts.
struct GalleryFacts {
  int exitCode = 0;
  int format = 0;
  std::uint64_t rows = 0;
  std::u32string message;
  // Why, in the page's words, where the file itself shows it: what
  // a file that is no VEK picture looks like ("is a PNG image"), or what
  // in its name keeps the viewer from opening it. Empty otherwise.
  std::u32string why;
};

// The viewer's verdict on the file, told without the screen; the rows are
// only counted.
GalleryFacts DescribeForGallery(HandedBytes& file, const std::u32string& name);

// The screen the viewer opens on `adapter`, as the screen's own rules make
// it; none (0 by 0) where it opens no screen.
struct ScreenSize {
  int width = 0;
  int height = 0;
};
ScreenSize ScreenSizeOnPage(std::int16_t adapter);

}  // namespace vekshow
