// SPDX-License-Identifier: MIT
// gdk-pixbuf opening a VEK picture through the built module, against the
// same picture as vekconv's PNG through gdk-pixbuf's own PNG loader
// (loader_bench.h). Both by gdk_pixbuf_new_from_file, the file's type found
// by its content.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "loader_bench.h"

namespace {

std::size_t OpenFile(const char* path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, nullptr);
  if (pixbuf == nullptr) return 0;
  const std::size_t bytes = gdk_pixbuf_get_byte_length(pixbuf);
  g_object_unref(pixbuf);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  g_setenv("GDK_PIXBUF_MODULE_FILE", VEK_PIXBUF_CACHE, TRUE);
  g_setenv("XDG_DATA_DIRS", VEK_TEST_SHARE ":/usr/share", TRUE);
  return vekbench::Run(argc, argv, OpenFile, OpenFile, VEKSHOW_SOURCE_DIR "/fuzz/seeds/lines.vek");
}
