#include "web/page_run.h"

#include <memory>

#include "app/run_sequence.h"
#include "picture/viewer_verdict.h"
#include "platform/files/buffered_files.h"
#include "platform/screen/screen_modes.h"
#include "web/host/code_page_437.h"

namespace vekshow {

namespace {

// The viewer's first argument as the command line holds it: code page 437
// bytes, with the spelling the user gave. A name holds no NUL: the page's
// file names cannot.
struct Argument {
  explicit Argument(const std::u32string& name) {
    BoundedText text;
    TakeGivenName(name, text, spelling);
    for (int i = 0; i < text.length; ++i) bytes[i] = static_cast<char>(text.chars[i]);
  }
  char bytes[kMaxTextLength + 1] = {};
  GivenCharacters spelling;
};

}  // namespace

int RunViewerOnPage(PageSides sides, std::int16_t adapter, const std::uint32_t (&palette)[16], HandedBytes& file,
                    const std::u32string& name) {
  auto page = std::make_unique<PagePlatform>(sides, adapter, palette);
  Argument argument(name);
  page->handedFiles().Hand(name, file);
  page->handedFiles().UseSpelling(argument.spelling);
  const char* argv[] = {"VEKSHOW", argument.bytes, nullptr};
  Viewer viewer(page->platform());
  try {
    RunViewer(viewer, 2, argv);
  } catch (const RunEnded& ended) {
    return ended.exitCode;
  }
}

GalleryFacts DescribeForGallery(HandedBytes& file, const std::u32string& name) {
  Argument argument(name);
  HandedFileSystem fileSystem;
  fileSystem.Hand(name, file);
  fileSystem.UseSpelling(argument.spelling);
  auto files = std::make_unique<BufferedFileService>(fileSystem);
  files->UseCores(1);
  const PictureJudgement judged = JudgePicture(*files, argument.bytes);
  GalleryFacts facts;
  facts.exitCode = judged.verdict.exitCode;
  if (judged.verdict.goes == VerdictLineGoes::kNowhere) {
    facts.format = judged.outcome.format;
    facts.rows = PictureRows(judged.outcome);
    return facts;
  }
  // The line as the page's console or output shows it, with its line end.
  facts.message = CodePage437ToUnicode(judged.verdict.line.chars, judged.verdict.line.length) + U"\r\n";
  return facts;
}

// The screen's own table of modes, which its InitGraph opens by.
ScreenSize ScreenSizeOnPage(std::int16_t adapter) {
  const ScreenMode* mode = FindScreenMode(adapter);
  if (mode == nullptr) return {};
  return {kScreenWidth, mode->height};
}

}  // namespace vekshow
