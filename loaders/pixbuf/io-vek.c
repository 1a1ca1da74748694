/* SPDX-License-Identifier: MIT */
/*
 * The gdk-pixbuf loader of VEK pictures. libvek reads them, as the vekshow
 * viewer reads them, fed the file's bytes as they come; this module only
 * turns its grey rows into the pixbuf's RGB rows.
 *
 * A VEK file says nowhere how tall its picture is, and gdk-pixbuf wants a
 * pixbuf's size before it is prepared. So the rows are decoded while the
 * bytes arrive, straight into the memory that becomes the pixbuf's (grown
 * as rows come, its untouched part never resident), and the pixbuf is
 * prepared and updated whole once the last byte has come and the height is
 * known. Nothing else is held but libvek's bytes of an incomplete row.
 *
 * The file is recognised by its MIME type, image/x-vek, which the desktop's
 * MIME database knows by the marker line anywhere near the file's start:
 * the loader offers no signature of its own, since the marker need not
 * stand at the first byte.
 */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <string.h>
#include <vek.h>

/* The biggest picture taken: 256 MiB of pixbuf, as much as Qt's image
   readers allow by default; a few bytes of VEK file may stand for a long
   picture. */
#define VEK_MAX_PIXBUF_BYTES ((guint64)256 << 20)
#define VEK_BYTES_PER_PIXEL 3

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;

  vek_picture *picture;
  int status;
  /* The rows decoded so far: `rows` of `rowstride` bytes in `pixels`,
     which holds `capacity` bytes. */
  guchar *pixels;
  gsize capacity;
  gsize rowstride;
  guint64 rows;
  gboolean out_of_memory;
} VekLoad;

static gboolean GrowPixels(VekLoad *load, gsize needed) {
  if (needed <= load->capacity) return TRUE;
  /* Doubling keeps the moves few; glibc moves a block this big by its
     pages, and pages not yet written take no memory. */
  gsize capacity = load->capacity < ((gsize)64 << 10) ? ((gsize)64 << 10) : load->capacity * 2;
  if (capacity < needed) capacity = needed;
  guchar *grown = g_try_realloc(load->pixels, capacity);
  if (grown == NULL) return FALSE;
  load->pixels = grown;
  load->capacity = capacity;
  return TRUE;
}

static int TakeRow(void *user, uint64_t row, const uint8_t *greys, uint32_t width) {
  VekLoad *load = user;
  load->rowstride = (gsize)width * VEK_BYTES_PER_PIXEL;
  if (!GrowPixels(load, (gsize)(row + 1) * load->rowstride)) {
    load->out_of_memory = TRUE;
    return 1;
  }
  guchar *out = load->pixels + (gsize)row * load->rowstride;
  for (uint32_t x = 0; x < width; ++x, out += VEK_BYTES_PER_PIXEL) out[0] = out[1] = out[2] = greys[x];
  load->rows = row + 1;
  return 0;
}

/* The viewer's own line for its verdict on the file; libvek's English
   text where the viewer has none (a limit, memory). */
static void SetVekError(VekLoad *load, GError **error) {
  if (error == NULL || *error != NULL) return;
  if (load->out_of_memory || load->status == VEK_ERROR_MEMORY) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "not enough memory for the VEK picture");
    return;
  }
  const char *line = vek_message(load->picture, VEK_TEXT_UTF8);
  if (load->status == VEK_ERROR_LIMIT || *line == '\0') line = vek_message(load->picture, VEK_TEXT_ENGLISH);
  g_set_error_literal(
      error, GDK_PIXBUF_ERROR,
      load->status == VEK_ERROR_LIMIT ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY : GDK_PIXBUF_ERROR_CORRUPT_IMAGE, line);
}

static void FreeLoad(VekLoad *load) {
  vek_free(load->picture);
  g_free(load->pixels);
  g_free(load);
}

static gpointer BeginVekLoad(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                             GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error) {
  VekLoad *load = g_new0(VekLoad, 1);
  load->size_func = size_func;
  load->prepared_func = prepared_func;
  load->updated_func = updated_func;
  load->user_data = user_data;
  load->picture = vek_new();
  if (load->picture == NULL) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "not enough memory for the VEK picture");
    g_free(load);
    return NULL;
  }
  /* A file of that many pixels' bytes is no picture this loader takes
     either: no more of it is kept. */
  const guint64 max_pixels = VEK_MAX_PIXBUF_BYTES / VEK_BYTES_PER_PIXEL;
  vek_set_limits(load->picture, (guint64)G_MAXINT, max_pixels, max_pixels);
  load->status = vek_feed_begin(load->picture, VEK_GREYS, TakeRow, load);
  return load;
}

static gboolean LoadVekIncrement(gpointer context, const guchar *buf, guint size, GError **error) {
  VekLoad *load = context;
  if (load->status == VEK_OK) load->status = vek_feed(load->picture, buf, size);
  if (load->status == VEK_OK) return TRUE;
  SetVekError(load, error);
  return FALSE;
}

static void FreePixels(guchar *pixels, gpointer data) {
  (void)data;
  g_free(pixels);
}

static gboolean StopVekLoad(gpointer context, GError **error) {
  VekLoad *load = context;
  if (load->status == VEK_OK) load->status = vek_feed_end(load->picture);
  if (load->status != VEK_OK) {
    SetVekError(load, error);
    FreeLoad(load);
    return FALSE;
  }
  const int width = (int)vek_width(load->picture);
  const int height = (int)load->rows;
  if (height == 0) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the picture has no rows");
    FreeLoad(load);
    return FALSE;
  }
  int asked_width = width;
  int asked_height = height;
  if (load->size_func != NULL) load->size_func(&asked_width, &asked_height, load->user_data);
  /* A caller that asks for no pixels wanted the size alone. */
  if (asked_width <= 0 || asked_height <= 0) {
    FreeLoad(load);
    return TRUE;
  }
  guchar *pixels = g_try_realloc(load->pixels, (gsize)height * load->rowstride);
  if (pixels == NULL) pixels = load->pixels;
  load->pixels = NULL;
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, width, height,
                                               (int)load->rowstride, FreePixels, NULL);
  if (load->prepared_func != NULL) load->prepared_func(pixbuf, NULL, load->user_data);
  if (load->updated_func != NULL) load->updated_func(pixbuf, 0, 0, width, height, load->user_data);
  g_object_unref(pixbuf);
  FreeLoad(load);
  return TRUE;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

void fill_vtable(GdkPixbufModule *module) {
  module->begin_load = BeginVekLoad;
  module->stop_load = StopVekLoad;
  module->load_increment = LoadVekIncrement;
}

void fill_info(GdkPixbufFormat *info) {
  static GdkPixbufModulePattern signature[] = {{NULL, NULL, 0}};
  static gchar *mime_types[] = {"image/x-vek", NULL};
  static gchar *extensions[] = {"vek", NULL};
  info->name = "vek";
  info->signature = signature;
  info->description = "VEK picture";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "MIT";
}
