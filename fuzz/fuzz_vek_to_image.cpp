// Feeds arbitrary bytes to vekconv's VEK pictures to images as a picture
// file: the reader's two passes, the PNG of the picture's rows, the PGM,
// --thumbnail and --screen. The first byte picks the conversion. Each input
// is converted twice: once to the plain PNG of its rows, once as picked,
// and the two must agree: the same verdict on the file, the same greys in
// the PGM, a thumbnail that fits its box with the aspect kept, the screen of
// the mode's size. Every PNG written must read back through libpng.
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/screen_modes.h"
#include "vekconv/linux/convert.h"

namespace {

void Fail() { __builtin_trap(); }

// The picture file, in memory: the converter opens it by its name, anew
// for every pass, as it would a file on disk.
class PictureFile {
 public:
  PictureFile() {
    fd_ = memfd_create("fuzz.vek", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void Hold(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

struct Converted {
  vekconv::Outcome outcome;
  std::string bytes;
};

Converted Convert(const std::string& path, const vekconv::Options& options, vekconv::Target target,
                  const std::string& pictureName) {
  Converted c;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) std::abort();
  vekconv::Job job;
  job.input = path;
  job.output = out;
  job.target = target;
  job.pictureName = pictureName;
  std::atomic<bool> cancel{false};
  c.outcome = vekconv::ConvertVekToImage(job, options, cancel);
  std::fclose(out);
  c.bytes.assign(buffer, size);
  std::free(buffer);
  return c;
}

// A PNG read back: its header and every sample, one byte each.
struct Png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int type = 0;
  int colours = 0;
  std::vector<std::uint8_t> samples;
};

struct Reading {
  const std::string* bytes;
  std::size_t at = 0;
};

void OnRead(png_structp png, png_bytep data, std::size_t length) {
  auto* r = static_cast<Reading*>(png_get_io_ptr(png));
  if (r->bytes->size() - r->at < length) png_error(png, "cut short");
  std::memcpy(data, r->bytes->data() + r->at, length);
  r->at += length;
}
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// The setjmp frame owns nothing: what it fills belongs to the caller.
bool ReadAll(png_structp png, png_infop info, Png& p) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  p.width = png_get_image_width(png, info);
  p.height = png_get_image_height(png, info);
  p.depth = png_get_bit_depth(png, info);
  p.type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &p.colours) == 0) p.colours = 0;
  if (p.depth < 8) png_set_packing(png);  // one sample a byte, values kept
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != p.width) return false;
  p.samples.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::uint32_t y = 0; y < p.height; ++y) png_read_row(png, p.samples.data() + std::size_t{y} * p.width, nullptr);
  png_read_end(png, nullptr);
  return true;
}

Png ReadPng(const std::string& bytes) {
  Png p;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  Reading reading{&bytes};
  png_set_read_fn(png, &reading, OnRead);
  bool ok = ReadAll(png, info, p);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok || reading.at != bytes.size()) Fail();
  return p;
}

// The PGM of the picture's rows: the header, then one grey a pixel.
void CheckPgm(const std::string& bytes, const Png& rows) {
  const std::string header = "P5\n" + std::to_string(rows.width) + " " + std::to_string(rows.height) + "\n255\n";
  if (bytes.compare(0, header.size(), header) != 0) Fail();
  if (bytes.size() != header.size() + rows.samples.size()) Fail();
  for (std::size_t i = 0; i < rows.samples.size(); ++i)
    if (static_cast<std::uint8_t>(bytes[header.size() + i]) != 85 * rows.samples[i]) Fail();
}

// The thumbnail fits size x size, its longer side as long as the box
// allows: the box's side when reduced, the largest whole multiple when
// enlarged, each side scaled alike.
void CheckThumbnail(const Png& thumb, const Png& rows, std::uint32_t size) {
  if (thumb.type != PNG_COLOR_TYPE_GRAY || thumb.depth != 8) Fail();
  if (thumb.width < 1 || thumb.height < 1 || thumb.width > size || thumb.height > size) Fail();
  const std::uint64_t longer = std::max<std::uint64_t>(rows.width, rows.height);
  if (longer <= size) {
    const std::uint64_t scale = thumb.width / rows.width;
    if (scale < 1 || thumb.width != scale * rows.width || thumb.height != scale * rows.height) Fail();
    if ((scale + 1) * longer <= size) Fail();
    // Enlarged, each picture point becomes a square of one grey.
    for (std::uint32_t y = 0; y < thumb.height; ++y)
      for (std::uint32_t x = 0; x < thumb.width; ++x) {
        std::uint8_t level = rows.samples[std::size_t{y / scale} * rows.width + x / scale];
        if (thumb.samples[std::size_t{y} * thumb.width + x] != 85 * level) Fail();
      }
  } else if (std::max(thumb.width, thumb.height) != size) {
    Fail();
  }
}

// The screen of the mode; on VGA the picture's rows stand at its top left
// in colours 8, 7 and 15 for the levels 1 to 3, above the caption's line.
void CheckScreen(const Png& screen, const vekshow::ScreenMode& mode, const Png* rows) {
  const std::string_view name = mode.name;
  const std::uint32_t height = name == "vga" ? 480 : name == "ega64" ? 200 : 350;
  // The monochrome monitor's screen is written in greys: black, normal and
  // intensified; the colour adapters' in the 16 colours of the palette.
  if (name == "egamono") {
    if (screen.type != PNG_COLOR_TYPE_GRAY || screen.depth != 8) Fail();
    for (std::uint8_t grey : screen.samples)
      if (grey != 0 && grey != 170 && grey != 255) Fail();
  } else if (screen.type != PNG_COLOR_TYPE_PALETTE || screen.depth != 4 || screen.colours != 16) {
    Fail();
  }
  if (screen.width != 640 || screen.height != height) Fail();
  if (rows == nullptr || name != "vga") return;
  static constexpr std::uint8_t kColourOfLevel[4] = {0, 8, 7, 15};
  const std::uint32_t shown = std::min<std::uint32_t>(rows->height, height - 16);
  for (std::uint32_t y = 0; y < shown; ++y)
    for (std::uint32_t x = 0; x < rows->width; ++x) {
      std::uint8_t level = rows->samples[std::size_t{y} * rows->width + x];
      if (screen.samples[std::size_t{y} * screen.width + x] != kColourOfLevel[level]) Fail();
    }
}

constexpr const vekshow::ScreenMode* kScreens[8] = {nullptr,
                                                    vekshow::FindNamedScreenMode("vga"),
                                                    vekshow::FindNamedScreenMode("ega"),
                                                    vekshow::FindNamedScreenMode("ega64"),
                                                    vekshow::FindNamedScreenMode("egamono"),
                                                    nullptr,
                                                    nullptr,
                                                    nullptr};
// Sizes a file manager asks for, and the edges: one pixel, and boxes
// narrower than every picture.
constexpr int kThumbnails[8] = {0, 0, 1, 7, 56, 128, 256, 1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static PictureFile file;
  const std::uint8_t choice = data[0];
  file.Hold(data + 1, size - 1);

  vekconv::Options picked;
  picked.screen = kScreens[choice & 7];
  picked.thumbnail = kThumbnails[(choice >> 3) & 7];
  const vekconv::Target target = (choice & 0x40) != 0 ? vekconv::Target::kPgm : vekconv::Target::kPng;
  // The caption of --screen: a name of DOS, or one longer than the caption
  // line holds with characters code page 437 lacks.
  const std::string name = (choice & 0x80) != 0 ? std::string(90, 'x') + "\xe2\x82\xac/bild" : "d:\\bilder\\mond";

  Converted rows = Convert(file.Path(), vekconv::Options{}, vekconv::Target::kPng, name);
  Converted other = Convert(file.Path(), picked, target, name);
  for (const Converted* c : {&rows, &other}) {
    if (c->outcome.cancelled) Fail();
    if (!c->outcome.ok && (c->outcome.reason.empty() || c->outcome.reason.find('\n') != std::string::npos)) Fail();
    // The file stands still: it never changes while it is read.
    if (c->outcome.reason == "the picture changed while it was read") Fail();
  }

  if (!rows.outcome.ok) {
    // The reader's verdict is the same whatever is made of the rows; only
    // the screen shows a picture without rows.
    const bool noRows = rows.outcome.reason == "the picture has no rows";
    if (picked.screen != nullptr && noRows) {
      if (!other.outcome.ok) Fail();
    } else if (other.outcome.ok || other.outcome.reason != rows.outcome.reason) {
      Fail();
    }
    if (other.outcome.ok) CheckScreen(ReadPng(other.bytes), *picked.screen, nullptr);
    return 0;
  }

  const Png picture = ReadPng(rows.bytes);
  if (picture.type != PNG_COLOR_TYPE_GRAY || picture.depth != 2) Fail();
  if (picture.width % 56 != 0 || picture.width < 56 || picture.width > 280 || picture.height < 1) Fail();
  if (!other.outcome.ok) Fail();
  if (picked.screen != nullptr) {
    CheckScreen(ReadPng(other.bytes), *picked.screen, &picture);
  } else if (picked.thumbnail > 0) {
    CheckThumbnail(ReadPng(other.bytes), picture, static_cast<std::uint32_t>(picked.thumbnail));
  } else if (target == vekconv::Target::kPgm) {
    CheckPgm(other.bytes, picture);
  } else if (other.bytes != rows.bytes) {
    Fail();  // the same picture twice, the same file
  }
  return 0;
}
