// SPDX-License-Identifier: MIT
// The gdk-pixbuf module inside gdk-pixbuf itself (the built module through a
// loaders cache of the test's own, the file type through a MIME database
// that knows image/x-vek): a file opened by gdk_pixbuf_new_from_file or fed
// to a GdkPixbufLoader in pieces of any size gives vekconv's pixels, read
// back by gdk-pixbuf's own PNG loader; a bad file ends with a GError that
// carries the viewer's verdict.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "loader_pictures.h"

namespace {

using vekloaders::GoodPictures;
using vekloaders::HostileFiles;
using vekloaders::ScratchFolder;

// A pixbuf's pixels as greys; empty when a pixel is no grey.
struct Greys {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const Greys&) const = default;
};

Greys GreysOf(GdkPixbuf* pixbuf) {
  Greys greys;
  if (pixbuf == nullptr) return greys;
  greys.width = gdk_pixbuf_get_width(pixbuf);
  greys.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < greys.height; ++y) {
    const guchar* p = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    for (int x = 0; x < greys.width; ++x, p += channels) {
      if (p[0] != p[1] || p[1] != p[2]) return {};
      greys.pixels.push_back(p[0]);
    }
  }
  return greys;
}

struct Loaded {
  Greys greys;
  std::string format;
  std::string error;
  int code = -1;
};

Loaded LoadFile(const std::filesystem::path& path) {
  Loaded loaded;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  loaded.greys = GreysOf(pixbuf);
  if (pixbuf != nullptr) g_object_unref(pixbuf);
  if (error != nullptr) {
    loaded.error = error->message;
    loaded.code = error->code;
    g_error_free(error);
  }
  return loaded;
}

// Through a GdkPixbufLoader, in pieces of random sizes up to `most`: found
// by its content when `type` is null.
Loaded LoadInPieces(const std::string& bytes, std::size_t most, const char* type, std::mt19937& random) {
  Loaded loaded;
  GError* error = nullptr;
  GdkPixbufLoader* loader = type != nullptr ? gdk_pixbuf_loader_new_with_type(type, &error) : gdk_pixbuf_loader_new();
  bool written = loader != nullptr;
  for (std::size_t at = 0; written && at < bytes.size();) {
    const std::size_t piece = std::min<std::size_t>(1 + random() % most, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()) + at, piece, &error);
    at += piece;
  }
  const bool closed = loader != nullptr && gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (closed) {
    loaded.greys = GreysOf(gdk_pixbuf_loader_get_pixbuf(loader));
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (format != nullptr) {
      gchar* name = gdk_pixbuf_format_get_name(format);
      loaded.format = name;
      g_free(name);
    }
  }
  if (error != nullptr) {
    loaded.error = error->message;
    loaded.code = error->code;
    g_error_free(error);
  }
  if (loader != nullptr) g_object_unref(loader);
  return loaded;
}

TEST(PixbufLoader, GivesVekconvsPixelsFromAFileAndInPiecesOfAnySize) {
  ScratchFolder scratch;
  std::mt19937 random(17);
  for (const auto& picture : GoodPictures()) {
    SCOPED_TRACE(picture.name);
    std::filesystem::path vek, png;
    ASSERT_TRUE(vekloaders::WriteWithVekconvsPng(scratch.path, picture.bytes, vek, png));
    const Loaded expected = LoadFile(png);
    ASSERT_GT(expected.greys.height, 0) << expected.error;

    const Loaded file = LoadFile(vek);
    EXPECT_EQ(file.error, "");
    EXPECT_TRUE(file.greys == expected.greys);
    for (std::size_t most : {std::size_t{3}, std::size_t{100}, std::size_t{70000}}) {
      const Loaded pieces = LoadInPieces(picture.bytes, most, nullptr, random);
      EXPECT_EQ(pieces.error, "");
      EXPECT_EQ(pieces.format, "vek");
      EXPECT_TRUE(pieces.greys == expected.greys) << "in pieces of up to " << most;
    }
  }
}

TEST(PixbufLoader, RefusesABadFileWithTheViewersVerdict) {
  std::mt19937 random(23);
  std::vector<vekloaders::HostileFile> files = HostileFiles();
  files.push_back({"a header and eop: no rows", "//vkpic\r\nSOP4\r\neop\r\n", VEK_OK});
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const Loaded loaded = LoadInPieces(file.bytes, 70000, "vek", random);
    EXPECT_EQ(loaded.greys.height, 0);
    if (file.status == VEK_ERROR_LIMIT) {
      EXPECT_EQ(loaded.code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
      EXPECT_NE(loaded.error.find("too big"), std::string::npos) << loaded.error;
    } else if (file.status == VEK_OK) {
      EXPECT_EQ(loaded.error, "the picture has no rows");
    } else {
      EXPECT_EQ(loaded.code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
      EXPECT_EQ(loaded.error, vekloaders::ViewerLine(file.bytes));
    }
  }
  // The viewer's words, with the name it gives a picture that has none.
  EXPECT_EQ(LoadInPieces("//vkpic\r\nSOP7\r\n", 5, "vek", random).error, "Ungültiges VEK-Format: sop7 !");
  EXPECT_EQ(LoadInPieces("lead\r\n", 5, "vek", random).error, ".VEK ist kein gültiges VEK-File !");
}

TEST(PixbufLoader, IsKnownByItsTypeAndSuffix) {
  GSList* formats = gdk_pixbuf_get_formats();
  bool found = false;
  for (GSList* f = formats; f != nullptr; f = f->next) {
    auto* format = static_cast<GdkPixbufFormat*>(f->data);
    gchar* name = gdk_pixbuf_format_get_name(format);
    if (std::string(name) == "vek") {
      found = true;
      gchar** types = gdk_pixbuf_format_get_mime_types(format);
      gchar** suffixes = gdk_pixbuf_format_get_extensions(format);
      gchar* licence = gdk_pixbuf_format_get_license(format);
      EXPECT_STREQ(types[0], "image/x-vek");
      EXPECT_STREQ(suffixes[0], "vek");
      EXPECT_STREQ(licence, "MIT");
      EXPECT_FALSE(gdk_pixbuf_format_is_writable(format));
      g_strfreev(types);
      g_strfreev(suffixes);
      g_free(licence);
    }
    g_free(name);
  }
  g_slist_free(formats);
  EXPECT_TRUE(found);

  int width = 0;
  int height = 0;
  const std::string mond = std::string(VEKSHOW_SOURCE_DIR) + "/examples/mond.vek";
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(mond.c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  gchar* name = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(name, "vek");
  g_free(name);
  EXPECT_EQ(width, 280);
  EXPECT_EQ(height, 300);
}

}  // namespace

// gdk-pixbuf finds the built module through the tests' loaders cache, and
// the file type through the tests' MIME database; with VEK_TEST_INSTALLED
// set, the installed packages' module and file type instead.
int main(int argc, char** argv) {
  if (g_getenv("VEK_TEST_INSTALLED") == nullptr) {
    g_setenv("GDK_PIXBUF_MODULE_FILE", VEK_PIXBUF_CACHE, TRUE);
    g_setenv("XDG_DATA_DIRS", VEK_TEST_SHARE ":/usr/share", TRUE);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
