#include "web/page_run.h"

#include <memory>

#include "app/run_sequence.h"

namespace vekshow {

int RunViewerOnPage(PageSides sides, std::int16_t adapter, const std::uint32_t (&palette)[16], HandedBytes& file,
                    const std::u32string& name) {
  auto page = std::make_unique<PagePlatform>(sides, adapter, palette);
  BoundedText argument;
  GivenSpelling spelling;
  TakeGivenName(name, argument, spelling);
  page->handedFiles().Hand(name, file);
  page->handedFiles().UseSpelling(spelling);
  // The argument as the command line holds it: code page 437 bytes. A name
  // holds no NUL: the page's file names cannot.
  char first[kMaxTextLength + 1] = {};
  for (int i = 0; i < argument.length; ++i) first[i] = static_cast<char>(argument.chars[i]);
  const char* argv[] = {"VEKSHOW", first, nullptr};
  Viewer viewer(page->platform());
  try {
    RunViewer(viewer, 2, argv);
  } catch (const RunEnded& ended) {
    return ended.exitCode;
  }
}

}  // namespace vekshow
