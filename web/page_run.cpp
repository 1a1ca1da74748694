#include "web/page_run.h"

#include <memory>

#include "app/run_sequence.h"
#include "picture/picture_name.h"
#include "platform/screen/ega_palette.h"
#include "web/picture_index.h"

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

// The sides of a run nobody sees: what it writes is kept, and a key is
// waiting, so the run never waits.
class QuietScreen final : public PageScreen {
 public:
  void Show(const std::uint8_t*, int, int) override {}
  void Hide() override {}
  void Name(const std::u32string&) override {}
};

class KeptText final : public PageText {
 public:
  void Write(const std::u32string& text) override { kept += text; }
  void Clear() override { kept.clear(); }
  void WriteOutput(const std::u32string& text) override { kept += text; }
  std::u32string kept;
};

class KeyWaiting final : public PageInput {
 public:
  bool TakeEvent(PageKeyEvent& event) override {
    if (taken_) return false;
    event = PageKeyEvent{};
    event.tap = true;
    taken_ = true;
    return true;
  }
  void AwaitEvent() override {}

 private:
  bool taken_ = false;
};

// Whether the viewer, given `name`, finds the file: its name rules over the
// page's file system.
bool NameFindsFile(HandedBytes& file, const std::u32string& name) {
  Argument argument(name);
  BoundedText resolved;
  TakeNameArgument(argument.bytes, resolved);
  ResolvePictureName(resolved);
  HandedFileSystem files;
  files.Hand(name, file);
  files.UseSpelling(argument.spelling);
  int handle = -1;
  return files.Open(resolved, handle) == kIoOk;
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
  }
}

GalleryFacts DescribeForGallery(HandedBytes& file, const std::u32string& name) {
  GalleryFacts facts;
  if (NameFindsFile(file, name)) {
    PictureOutcome counted = CountRows(file);
    if (counted.verdict == PictureVerdict::kAccepted) {
      facts.format = counted.format;
      facts.rows = counted.rowTexts - (counted.terminated ? 1 : 0);
      return facts;
    }
  }
  QuietScreen screen;
  KeptText text;
  KeyWaiting input;
  facts.exitCode = RunViewerOnPage({screen, text, input}, kDriverVga, kEgaPalette, file, name);
  facts.message = text.kept;
  return facts;
}

}  // namespace vekshow
