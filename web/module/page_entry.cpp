// The page's module: what the page's scripts call (through web/page/module_seam.js). The
// viewer itself runs here, its run sequence exactly as on the desktop, over
// the page's platform; the process end returns here with the exit code.
#include <emscripten.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/screen/ega_palette.h"
#include "web/browser/browser_page.h"
#include "web/entry_names.h"
#include "web/host/page_platform.h"
#include "web/page_run.h"
#include "web/picture_index.h"

namespace vekshow {

namespace {

BrowserScreen g_screen;
BrowserText g_text;
BrowserInput g_input;

std::u32string g_verdictText;
std::map<int, std::unique_ptr<BrowserBytes>> g_files;
std::map<int, std::unique_ptr<PictureIndex>> g_pictures;

}  // namespace

}  // namespace vekshow

using namespace vekshow;

extern "C" {

// The screen view: the viewer shows `file` on the screen of `adapter`, its
// sixteen colours shown as `palette` gives them (null: the EGA's), until a
// key; gives the exit code. The page awaits it (Asyncify).
EMSCRIPTEN_KEEPALIVE int vekshow_view_screen(int adapter, const std::uint32_t* palette, int file, const char32_t* name,
                                             int length) {
  std::uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = palette != nullptr ? palette[i] : kEgaPalette[i];
  BrowserBytes bytes(file);
  return RunViewerOnPage({g_screen, g_text, g_input}, static_cast<std::int16_t>(adapter), colours, bytes,
                         NameOf(name, length));
}

// What the gallery shows of `file` (DescribeForGallery): into `facts` the
// exit code, the format and the rows; the viewer's texts in
// vekshow_verdict_text.
EMSCRIPTEN_KEEPALIVE void vekshow_describe_file(int file, const char32_t* name, int length, double* facts) {
  BrowserBytes bytes(file);
  GalleryFacts described = DescribeForGallery(bytes, NameOf(name, length));
  facts[0] = described.exitCode;
  facts[1] = described.format;
  facts[2] = static_cast<double>(described.rows);
  g_verdictText = described.message;
}
EMSCRIPTEN_KEEPALIVE const char32_t* vekshow_verdict_text() { return g_verdictText.c_str(); }
EMSCRIPTEN_KEEPALIVE int vekshow_verdict_length() { return static_cast<int>(g_verdictText.size()); }

// The whole picture of `file`: read once, then any rows of it. Gives 1
// when the file reads as a picture.
EMSCRIPTEN_KEEPALIVE int vekshow_index_picture(int file) {
  auto& bytes = g_files[file];
  bytes = std::make_unique<BrowserBytes>(file);
  auto& index = g_pictures[file];
  index = std::make_unique<PictureIndex>(*bytes);
  return index->Accepted() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int vekshow_picture_width(int file) { return g_pictures.at(file)->Width(); }
EMSCRIPTEN_KEEPALIVE double vekshow_picture_height(int file) {
  return static_cast<double>(g_pictures.at(file)->Height());
}
EMSCRIPTEN_KEEPALIVE int vekshow_picture_format(int file) { return g_pictures.at(file)->Outcome().format; }
EMSCRIPTEN_KEEPALIVE int vekshow_picture_rows(int file, double first, int count, std::uint8_t* levels) {
  return g_pictures.at(file)->ReadRows(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(count), levels)
             ? 1
             : 0;
}
EMSCRIPTEN_KEEPALIVE void vekshow_forget_picture(int file) {
  g_pictures.erase(file);
  g_files.erase(file);
}

}  // extern "C"
