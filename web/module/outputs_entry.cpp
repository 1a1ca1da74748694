// The page's module, its part over vekconv's core: the table of screen
// modes, the rows of its outputs handed to the page's PNG encoder a
// stretch at a time, and images to VEK pictures, their rows taken from the
// page as the conversion reads them. Work that needs more memory than the
// module has ends with a word on it, not with an exception nobody catches.
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "module_calls.h"
#include "platform/screen/screen_modes.h"
#include "web/browser/browser_page.h"
#include "web/entry_names.h"
#include "web/page_outputs.h"
#include "web/page_run.h"

// clang-format off
EM_JS(int, vekshow_page_sample_row, (int y, std::uint8_t* samples, int length), {
  return Module.page.sampleRow(y, HEAPU8.subarray(samples, samples + length)) ? 1 : 0;
});
// clang-format on

namespace vekshow {
namespace {

std::string g_vek;

class BrowserSamples final : public SampleSource {
 public:
  explicit BrowserSamples(std::size_t rowBytes) : rowBytes_(rowBytes) {}
  bool CopyRow(std::uint32_t y, std::uint8_t* samples) override {
    return vekshow_page_sample_row(static_cast<int>(y), samples, static_cast<int>(rowBytes_)) != 0;
  }

 private:
  std::size_t rowBytes_;
};

const vekconv::OutputKind* OutputAt(int index) {
  constexpr int kCount = static_cast<int>(sizeof vekconv::kOutputs / sizeof vekconv::kOutputs[0]);
  return index >= 0 && index < kCount ? &vekconv::kOutputs[index] : nullptr;
}

const ScreenMode* ModeAt(int index) { return index >= 0 && index < kScreenModeCount ? &kScreenModes[index] : nullptr; }

}  // namespace
}  // namespace vekshow

using namespace vekshow;

extern "C" {

// The outputs of vekconv's table, in its order: each one's name (the word
// of --to, or the option that asks for it) and its number, the target that
// vekshow_make_output and vekshow_output_name take.
EMSCRIPTEN_KEEPALIVE const char* vekshow_output_kind_name(int index) {
  const vekconv::OutputKind* output = OutputAt(index);
  return output != nullptr ? output->name : nullptr;
}
EMSCRIPTEN_KEEPALIVE int vekshow_output_kind_target(int index) {
  const vekconv::OutputKind* output = OutputAt(index);
  return output != nullptr ? static_cast<int>(output->target) : -1;
}

// The table of screen modes, in its order (the first is the default): how
// many there are, their names, words for people (UTF-8), the adapter each
// offers, the size of its screen, and how it shows the sixteen colour
// indices (0xRRGGBB).
EMSCRIPTEN_KEEPALIVE int vekshow_screen_mode_count() { return kScreenModeCount; }
EMSCRIPTEN_KEEPALIVE const char* vekshow_screen_mode_name(int index) {
  const ScreenMode* mode = ModeAt(index);
  return mode != nullptr ? mode->name : nullptr;
}
EMSCRIPTEN_KEEPALIVE const char* vekshow_screen_mode_label(int index) { return ModeAt(index)->label; }
EMSCRIPTEN_KEEPALIVE int vekshow_screen_mode_adapter(int index) { return ModeAt(index)->adapter; }
// The size of the mode's screen, as the viewer opens it on the mode's adapter.
EMSCRIPTEN_KEEPALIVE int vekshow_screen_mode_width(int index) { return ScreenSizeOnPage(ModeAt(index)->adapter).width; }
EMSCRIPTEN_KEEPALIVE int vekshow_screen_mode_height(int index) {
  return ScreenSizeOnPage(ModeAt(index)->adapter).height;
}
EMSCRIPTEN_KEEPALIVE void vekshow_screen_mode_palette(int index, std::uint32_t* palette) {
  for (int i = 0; i < 16; ++i) palette[i] = ModeAt(index)->palette[i];
}

// Makes an output of the table: target 0 the picture (png), 3 the thumbnail
// of `size`, 4 the screen of mode `mode` (an index into the modes). Its
// shape and rows go to Module.page.imageBegins and imageRows as they are
// made. Gives 1 once the last row is handed over, 0 with the reason.
EMSCRIPTEN_KEEPALIVE int vekshow_make_output(int file, int target, int mode, int size, const char32_t* name,
                                             int length) {
  vekconv::Options options;
  const auto chosen = static_cast<vekconv::Target>(target);
  if (OutputAt(target) == nullptr || (chosen == vekconv::Target::kScreen && ModeAt(mode) == nullptr)) {
    ModuleFailure() = "no such output";
    return 0;
  }
  if (chosen == vekconv::Target::kScreen) options.screen = ModeAt(mode);
  if (chosen == vekconv::Target::kThumbnail) options.thumbnail = size;
  return Guarded([&] {
    BrowserBytes bytes(file);
    BrowserImageSink sink;
    return MakePageOutput(bytes, NameOf(name, length), chosen, options, sink, ModuleFailure());
  });
}
EMSCRIPTEN_KEEPALIVE const char* vekshow_failure() { return ModuleFailure().c_str(); }

// An image's samples (`channels` a pixel, of `depth` 8 or 16 bits) to a VEK
// picture, with vekconv's options; `fit` is 1 for --fit, 2 for --crop. The
// rows come from Module.page.sampleRow, one at a time. Gives 1 with the
// picture's bytes below.
EMSCRIPTEN_KEEPALIVE int vekshow_make_vek(int width, int height, int channels, int depth, int format, int dither,
                                          int fit, int unbroken) {
  vekconv::Options options;
  options.format = format;
  options.dither = dither != 0;
  options.fit = fit == 1;
  options.crop = fit == 2;
  options.unbroken = unbroken != 0;
  g_vek.clear();
  const SampleShape shape{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), channels, depth};
  return Guarded([&] {
    BrowserSamples samples(shape.RowBytes());
    return MakeVekFromSamples(shape, samples, options, g_vek, ModuleFailure());
  });
}
EMSCRIPTEN_KEEPALIVE const char* vekshow_vek_bytes() { return g_vek.data(); }

// The name of `target` made of a file named `name` (UTF-8, without its
// folder), as vekconv names its outputs: target 0 a PNG, 2 a VEK picture,
// 4 the screen of mode `mode`.
EMSCRIPTEN_KEEPALIVE const char* vekshow_output_name(const char* name, int target, int mode) {
  static std::string made;
  const auto chosen = static_cast<vekconv::Target>(target);
  const ScreenMode* screen = ModeAt(mode);
  made = chosen == vekconv::Target::kScreen && screen != nullptr ? vekconv::ScreenNameOf(name, *screen)
                                                                 : vekconv::WithExtension(name, chosen);
  return made.c_str();
}
// Whether a walk through a folder takes the file at `path` below it (UTF-8,
// '/' between its parts) as vekconv's walk takes it for -o.
EMSCRIPTEN_KEEPALIVE int vekshow_walk_takes(const char* path) { return vekconv::WalkTakesPath(path, false) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int vekshow_vek_length() { return static_cast<int>(g_vek.size()); }

}  // extern "C"
