// SPDX-License-Identifier: MIT
// gdk-pixbuf's VEK module through its incremental entry points (begin,
// increment, stop), fed arbitrary bytes in pieces of random sizes; the first
// four bytes pick the pieces. Whatever the module makes must be what libvek
// reads of the whole file at once, and a file it refuses must come with a
// message.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND
#include <vek.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

void Prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer user) {
  *static_cast<GdkPixbuf**>(user) = static_cast<GdkPixbuf*>(g_object_ref(pixbuf));
}

void Updated(GdkPixbuf*, int, int, int, int, gpointer) {}

// The greys libvek reads of the whole file; empty when it refuses it.
std::vector<std::uint8_t> WholeGreys(const std::uint8_t* data, std::size_t size, std::uint32_t& width) {
  std::vector<std::uint8_t> greys;
  vek_picture* p = vek_new();
  if (vek_open_memory(p, data, size) == VEK_OK) {
    width = vek_width(p);
    greys.resize(static_cast<std::size_t>(width * vek_rows(p)));
    if (vek_read_all(p, greys.data(), width, VEK_GREYS) != VEK_OK) greys.clear();
  }
  vek_free(p);
  return greys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t seed = 0;
  std::memcpy(&seed, data, 4);
  data += 4;
  size -= 4;
  static GdkPixbufModule module = [] {
    GdkPixbufModule m{};
    fill_vtable(&m);
    return m;
  }();

  GdkPixbuf* pixbuf = nullptr;
  GError* error = nullptr;
  gpointer context = module.begin_load(nullptr, Prepared, Updated, &pixbuf, &error);
  if (context == nullptr) __builtin_trap();
  bool fed = true;
  const std::size_t most = std::size_t{1} << (seed % 17);
  for (std::size_t at = 0; fed && at < size;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(1 + (seed >> 8) % most, size - at);
    fed = module.load_increment(context, data + at, static_cast<guint>(piece), &error) != FALSE;
    at += piece;
  }
  const bool stopped = module.stop_load(context, fed ? &error : nullptr) != FALSE;

  std::uint32_t width = 0;
  const std::vector<std::uint8_t> greys = WholeGreys(data, size, width);
  if (stopped != (pixbuf != nullptr) || (!stopped && (error == nullptr || error->message[0] == '\0'))) __builtin_trap();
  if (pixbuf != nullptr) {
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)) != width ||
        greys.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
      __builtin_trap();
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        if (pixels[y * stride + 3 * static_cast<int>(x)] != greys[y * width + x]) __builtin_trap();
    g_object_unref(pixbuf);
  } else if (!greys.empty() && error->code != GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY) {
    __builtin_trap();  // refused a picture libvek reads, for no limit
  }
  if (error != nullptr) g_error_free(error);
  return 0;
}
