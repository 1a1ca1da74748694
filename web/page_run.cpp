#include "web/page_run.h"

#include <memory>

#include "app/run_sequence.h"
#include "app/verdict/viewer_verdict.h"
#include "platform/files/buffered_files.h"
#include "platform/screen/screen_modes.h"
#include "platform/text/code_page_437.h"
#include "vekconv/core/image_kind.h"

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

// What in the name keeps the viewer from finding the file it was given.
std::u32string WhyNameOpensNothing(const std::u32string& given, const BoundedText& resolved) {
  for (char32_t c : given) {
    if (c == U'?' || c == U'*')
      return U"The viewer's file services take ? and * as wildcards: such a name opens no file.";
  }
  if (resolved.length > given.size()) {
    return U"The viewer adds .VEK to a name without an extension (in its first 12 characters) and looks for " +
           CodePage437ToUnicode(resolved.chars, resolved.length) + U".";
  }
  return {};
}

std::u32string WhatItLooksLike(HandedBytes& file) {
  std::uint8_t head[vekconv::kLookSize] = {};
  const std::size_t got = file.CopyAt(0, head, sizeof head);
  const std::string looks = vekconv::LooksLike(head, got);
  return looks.empty() ? std::u32string() : U"It " + std::u32string(looks.begin(), looks.end()) + U".";
}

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
  } catch (const ReadCancelled&) {
    return kRunCancelled;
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
  if (!judged.opened) facts.why = WhyNameOpensNothing(name, judged.name);
  if (judged.outcome.verdict == PictureVerdict::kNotVekFile) facts.why = WhatItLooksLike(file);
  return facts;
}

// The screen's own table of modes, which its InitGraph opens by.
ScreenSize ScreenSizeOnPage(std::int16_t adapter) {
  const ScreenMode* mode = FindScreenMode(adapter);
  if (mode == nullptr) return {};
  return {kScreenWidth, mode->height};
}

}  // namespace vekshow
