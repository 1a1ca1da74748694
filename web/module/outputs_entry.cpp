// The page's module, its part over vekconv's core: the table of screen
// modes, the rows of its outputs for the page's PNG
// encoder, and images to VEK pictures.
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "platform/screen/screen_modes.h"
#include "web/browser/browser_page.h"
#include "web/entry_names.h"
#include "web/page_outputs.h"
#include "web/page_run.h"

namespace vekshow {
namespace {

PackedImage g_image;
std::string g_failure;
std::string g_vek;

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
EMSCRIPTEN_KEEPALIVE int vekshow_output_kind_target(int index) { return static_cast<int>(OutputAt(index)->target); }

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
// of `size`, 4 the screen of mode `mode` (an index into the modes). Gives 1
// with the image kept for the getters below, 0 with the reason.
EMSCRIPTEN_KEEPALIVE int vekshow_make_output(int file, int target, int mode, int size, const char32_t* name,
                                             int length) {
  vekconv::Options options;
  const auto chosen = static_cast<vekconv::Target>(target);
  if (chosen == vekconv::Target::kScreen) options.screen = ModeAt(mode);
  if (chosen == vekconv::Target::kThumbnail) options.thumbnail = size;
  BrowserBytes bytes(file);
  g_image = PackedImage{};
  return MakePageOutput(bytes, NameOf(name, length), chosen, options, g_image, g_failure) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int vekshow_output_width() { return static_cast<int>(g_image.width); }
EMSCRIPTEN_KEEPALIVE int vekshow_output_height() { return static_cast<int>(g_image.height); }
EMSCRIPTEN_KEEPALIVE int vekshow_output_depth() { return g_image.depth; }
EMSCRIPTEN_KEEPALIVE int vekshow_output_colours() { return g_image.colourCount; }
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vekshow_output_palette() { return g_image.colours; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vekshow_output_bytes() { return g_image.bytes.data(); }
EMSCRIPTEN_KEEPALIVE int vekshow_output_length() { return static_cast<int>(g_image.bytes.size()); }
EMSCRIPTEN_KEEPALIVE void vekshow_forget_output() { g_image = PackedImage{}; }
EMSCRIPTEN_KEEPALIVE const char* vekshow_failure() { return g_failure.c_str(); }

// An image's RGBA pixels to a VEK picture, with vekconv's options; `fit`
// is 1 for --fit, 2 for --crop. Gives 1 with the picture's bytes below.
EMSCRIPTEN_KEEPALIVE int vekshow_make_vek(const std::uint8_t* rgba, int width, int height, int format, int dither,
                                          int fit, int unbroken) {
  vekconv::Options options;
  options.format = format;
  options.dither = dither != 0;
  options.fit = fit == 1;
  options.crop = fit == 2;
  options.unbroken = unbroken != 0;
  g_vek.clear();
  return MakeVekFromRgba(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), options, g_vek,
                         g_failure)
             ? 1
             : 0;
}
EMSCRIPTEN_KEEPALIVE const char* vekshow_vek_bytes() { return g_vek.data(); }

// The name of `target` made of a file named `name` (UTF-8, without its
// folder), as vekconv names its outputs: target 0 a PNG, 2 a VEK picture.
EMSCRIPTEN_KEEPALIVE const char* vekshow_output_name(const char* name, int target) {
  static std::string made;
  made = vekconv::WithExtension(name, static_cast<vekconv::Target>(target));
  return made.c_str();
}
EMSCRIPTEN_KEEPALIVE int vekshow_vek_length() { return static_cast<int>(g_vek.size()); }

}  // extern "C"
