// VEK pictures to images, read by the picture core exactly as the viewer
// reads them: the picture's own rows (a PNG of four greys, a PGM, or a
// thumbnail), or the whole screen the viewer shows, caption included.
//
// An image file needs its height before its first row, and a VEK file
// says nowhere how tall its picture is: the picture is read twice, first
// only counting its rows (in bulk, as the rows below the viewer's screen
// are read), then row by row into the image. Rows stream through, so memory
// does not grow with the picture.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "picture/picture_name.h"
#include "picture/vek_format.h"
#include "picture/vek_reader.h"
#include "platform/buffered_files.h"
#include "platform/console.h"
#include "platform/ega_palette.h"
#include "platform/host/host_locale.h"
#include "platform/presenter.h"
#include "platform/screen.h"
#include "render/caption.h"
#include "render/row_painter.h"
#include "vekconv/area_reducer.h"
#include "vekconv/convert.h"
#include "vekconv/path_files.h"
#include "vekconv/png_writer.h"
#include "vekconv/system_error.h"

namespace vekconv {

using vekshow::BoundedText;
using vekshow::PictureOutcome;
using vekshow::PictureVerdict;

namespace {

constexpr std::uint8_t kGreyOfLevel[4] = {0, 85, 170, 255};

// The picture's name as the viewer would hold it, for reading and the
// caption: the argument turned into code page 437 (a character it lacks
// stands as "?") and cut to the 126 characters a command line holds.
BoundedText PictureNameOf(const std::string& given) {
  static std::once_flag localeTaken;
  std::call_once(localeTaken, [] { vekshow::LocaleCharset(); });
  std::vector<char> converted(4 * vekshow::kMaxTextLength + 1);
  vekshow::ArgumentToCodePage437(given.c_str(), converted.data(), converted.size());
  BoundedText name;
  vekshow::TakeNameArgument(converted.data(), name);
  return name;
}

std::string ReasonOf(const PictureOutcome& outcome) {
  switch (outcome.verdict) {
    case PictureVerdict::kNotVekFile: return "not a VEK file";
    case PictureVerdict::kBadFormat: return "bad format number " + std::to_string(outcome.format);
    case PictureVerdict::kFileFailed:
      // 100 is the reader's own: a byte read past the end of the file.
      if (outcome.error == vekshow::kIoReadPastEnd) return "read error 100 (read past the end of the file)";
      return SystemFailure("read", outcome.error);
    case PictureVerdict::kCancelled: return "cancelled";
    case PictureVerdict::kAccepted: break;
  }
  return {};
}

// One reading of the picture: the file services over its path, and the
// reader with the sink it hands the rows to.
struct Reading {
  Reading(const Job& job, vekshow::RowSink& sink, const std::atomic<bool>& cancel)
      : fileSystem(job.input), reader(*files, name, sink) {
    reader.cancel = &cancel;
  }
  PictureOutcome Read() { return vekshow::ReadPicture(reader); }

  PathFileSystem fileSystem;
  // Big (its buffers): on the heap, one for each job at a time.
  std::unique_ptr<vekshow::BufferedFileService> files = std::make_unique<vekshow::BufferedFileService>(fileSystem);
  BoundedText name = vekshow::MakeText("VEK");
  vekshow::PictureReader reader;
};

// The rows only counted: every row is hidden, so they go in bulk.
class CountingSink final : public vekshow::RowSink {
 public:
  void TakeRow(const BoundedText&, std::uint64_t) override {}
  bool HidesRowsFrom(std::uint64_t) override { return true; }
};

// The size of the picture: its width by its format, its height the row
// texts the reader hands over but a final "eop".
struct PictureSize {
  std::uint32_t width = 0;
  std::uint64_t height = 0;
};

PictureSize SizeOf(const PictureOutcome& outcome) {
  return {static_cast<std::uint32_t>(vekshow::RowWidth(outcome.format)),
          outcome.rowTexts - (outcome.terminated ? 1 : 0)};
}

// Where the grey levels of the picture's rows go, one row at a time.
class LevelRows {
 public:
  virtual ~LevelRows() = default;
  virtual bool Row(const std::uint8_t* levels) = 0;
};

// Every row text of the picture as a row of levels 0 to 3; a row of the
// wrong length is black, as the viewer leaves it. Rows behind the height
// counted before (the final "eop") are not images rows.
class LevelSink final : public vekshow::RowSink {
 public:
  LevelSink(LevelRows& out, std::uint64_t height) : out_(out), height_(height) {}

  void BeginRows(std::int16_t format) override {
    format_ = format;
    levels_.assign(static_cast<std::size_t>(vekshow::RowWidth(format)), 0);
  }
  void TakeRow(const BoundedText& text, std::uint64_t row) override {
    if (row >= height_ || failed_) return;
    std::fill(levels_.begin(), levels_.end(), std::uint8_t{0});
    if (text.length == vekshow::RowLength(format_)) {
      for (int i = 0; i + 1 < text.length; i += 2)
        vekshow::DecodePair(text.chars[i], text.chars[i + 1],
                            levels_.data() + static_cast<std::size_t>(i / 2) * vekshow::kPairPoints);
    }
    if (!out_.Row(levels_.data())) failed_ = true;
  }
  bool Failed() const { return failed_; }

 private:
  LevelRows& out_;
  std::uint64_t height_;
  std::int16_t format_ = 1;
  std::vector<std::uint8_t> levels_;
  bool failed_ = false;
};

class PngLevels final : public LevelRows {
 public:
  explicit PngLevels(PngWriter& png) : png_(png) {}
  bool Row(const std::uint8_t* levels) override { return png_.WriteRow(levels); }

 private:
  PngWriter& png_;
};

class PgmLevels final : public LevelRows {
 public:
  PgmLevels(std::FILE* out, std::uint32_t width) : out_(out), greys_(width) {}
  bool Row(const std::uint8_t* levels) override {
    for (std::size_t x = 0; x < greys_.size(); ++x) greys_[x] = kGreyOfLevel[levels[x] & 3];
    return std::fwrite(greys_.data(), 1, greys_.size(), out_) == greys_.size();
  }

 private:
  std::FILE* out_;
  std::vector<std::uint8_t> greys_;
};

// The thumbnail: the picture fitted into size x size with its aspect kept,
// enlarged by a whole number or reduced by area averaging, in 8-bit grey.
class ThumbnailLevels final : public LevelRows {
 public:
  ThumbnailLevels(PngWriter& png, PictureSize picture, std::uint32_t width, std::uint32_t height)
      : png_(png), picture_(picture), width_(width), out_(width) {
    if (width < picture.width || height < picture.height) {
      reducer_ =
          std::make_unique<AreaReducer>(picture.width, static_cast<std::uint32_t>(picture.height), width, height);
      greys_.resize(picture.width);
    }
  }

  bool Row(const std::uint8_t* levels) override {
    if (reducer_ != nullptr) {
      for (std::size_t x = 0; x < greys_.size(); ++x) greys_[x] = kGreyOfLevel[levels[x] & 3];
      if (!reducer_->Add(greys_.data())) return true;
      const double* reduced = reducer_->Output();
      for (std::uint32_t x = 0; x < width_; ++x) out_[x] = static_cast<std::uint8_t>(std::lround(reduced[x]));
      return png_.WriteRow(out_.data());
    }
    std::uint32_t scale = width_ / picture_.width;
    for (std::uint32_t x = 0; x < width_; ++x) out_[x] = kGreyOfLevel[levels[x / scale] & 3];
    for (std::uint32_t i = 0; i < scale; ++i)
      if (!png_.WriteRow(out_.data())) return false;
    return true;
  }

 private:
  PngWriter& png_;
  PictureSize picture_;
  std::uint32_t width_;
  std::unique_ptr<AreaReducer> reducer_;
  std::vector<double> greys_;
  std::vector<std::uint8_t> out_;
};

// The thumbnail's size: whole-number enlargement while the picture fits,
// else the reduction that makes its longer side `size`.
void ThumbnailSize(PictureSize picture, std::uint32_t size, std::uint32_t& width, std::uint32_t& height) {
  std::uint64_t longer = std::max<std::uint64_t>(picture.width, picture.height);
  if (longer <= size) {
    std::uint64_t scale = size / longer;
    width = static_cast<std::uint32_t>(picture.width * scale);
    height = static_cast<std::uint32_t>(picture.height * scale);
    return;
  }
  auto fitted = [&](std::uint64_t side) {
    std::uint64_t scaled = (2 * side * size + longer) / (2 * longer);
    return static_cast<std::uint32_t>(scaled < 1 ? 1 : scaled);
  };
  width = fitted(picture.width);
  height = fitted(picture.height);
}

Outcome Failed(std::string reason, std::uint64_t bytes = 0) {
  Outcome outcome;
  outcome.reason = std::move(reason);
  outcome.bytesRead = bytes;
  return outcome;
}

Outcome Cancelled() {
  Outcome outcome;
  outcome.cancelled = true;
  outcome.reason = "cancelled";
  return outcome;
}

// A write that failed: libpng's text, or the system's.
Outcome WriteFailed(const PngWriter* png, std::FILE* out) {
  if (png != nullptr && !png->Error().empty()) return Failed(png->Error());
  return Failed(SystemFailure("write", std::ferror(out) && errno != 0 ? errno : EIO));
}

// ---- The picture's own rows ----------------------------------------------

Outcome ConvertRows(const Job& job, const Options& options, const std::atomic<bool>& cancel) {
  CountingSink counting;
  Reading first(job, counting, cancel);
  PictureOutcome counted = first.Read();
  if (counted.verdict == PictureVerdict::kCancelled) return Cancelled();
  if (counted.verdict != PictureVerdict::kAccepted) return Failed(ReasonOf(counted));
  PictureSize picture = SizeOf(counted);
  if (picture.height == 0) return Failed("the picture has no rows");
  if (picture.height > 0x7FFFFFFF) return Failed("the picture has more rows than a PNG can hold");

  PngWriter png;
  std::unique_ptr<LevelRows> rows;
  if (options.thumbnail > 0) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ThumbnailSize(picture, static_cast<std::uint32_t>(options.thumbnail), width, height);
    if (!png.Start(job.output, width, height, PngWriter::Kind::kGrey8)) return WriteFailed(&png, job.output);
    rows = std::make_unique<ThumbnailLevels>(png, picture, width, height);
  } else if (job.target == Target::kPgm) {
    if (std::fprintf(job.output, "P5\n%u %llu\n255\n", picture.width, static_cast<unsigned long long>(picture.height)) <
        0)
      return WriteFailed(nullptr, job.output);
    rows = std::make_unique<PgmLevels>(job.output, picture.width);
  } else {
    if (!png.Start(job.output, picture.width, static_cast<std::uint32_t>(picture.height), PngWriter::Kind::kGrey2))
      return WriteFailed(&png, job.output);
    rows = std::make_unique<PngLevels>(png);
  }

  LevelSink sink(*rows, picture.height);
  Reading second(job, sink, cancel);
  PictureOutcome read = second.Read();
  if (read.verdict == PictureVerdict::kCancelled) return Cancelled();
  if (read.verdict != PictureVerdict::kAccepted) return Failed(ReasonOf(read));
  if (sink.Failed()) return WriteFailed(&png, job.output);
  if (SizeOf(read).height != picture.height || read.format != counted.format)
    return Failed("the picture changed while it was read");
  if (job.target == Target::kPgm && options.thumbnail == 0) {
    if (std::fflush(job.output) != 0) return WriteFailed(nullptr, job.output);
  } else if (!png.Finish()) {
    return WriteFailed(&png, job.output);
  }
  Outcome outcome;
  outcome.ok = true;
  return outcome;
}

// ---- The viewer's screen -------------------------------------------------

// The screen of a mode, shown nowhere.
class ModePresenter final : public vekshow::Presenter {
 public:
  explicit ModePresenter(std::int16_t adapter) : adapter_(adapter) {}
  std::int16_t DetectAdapter() override { return adapter_; }
  bool OpenWindow(const vekshow::Framebuffer&) override { return true; }
  void FrameChanged() override {}
  void CloseWindow() override {}

 private:
  std::int16_t adapter_;
};

// The console the screen would report to; with graphics always on, it is
// never written.
class NoTerminal final : public vekshow::TextTerminal {
 public:
  void WriteBytes(const unsigned char*, std::size_t) override {}
  bool ReadLine(BoundedText&, const vekshow::BreakKey&) override { return false; }
  void ClearScreen() override {}
};

class NoProcessEnd final : public vekshow::ProcessEnd {
 public:
  // Not reached: graphics are on before anything is drawn.
  [[noreturn]] void EndProcess(std::uint8_t) override { std::abort(); }
};

std::int16_t AdapterOf(ScreenMode mode) {
  switch (mode) {
    case ScreenMode::kEga: return vekshow::kDriverEga;
    case ScreenMode::kEga64: return vekshow::kDriverEga64;
    case ScreenMode::kEgaMono: return vekshow::kDriverEgaMono;
    case ScreenMode::kVga:
    case ScreenMode::kNone: break;
  }
  return vekshow::kDriverVga;
}

// The screen as the viewer leaves it when the key wait begins.
struct ViewerScreen {
  explicit ViewerScreen(ScreenMode mode) : presenter(AdapterOf(mode)) {}
  ModePresenter presenter;
  NoTerminal terminal;
  vekshow::BreakKey breakKey;
  NoProcessEnd end;
  vekshow::Console console{terminal, breakKey, end};
  vekshow::Screen screen{presenter, console, end};
  vekshow::PixelCursor cursor;
};

Outcome ConvertScreen(const Job& job, const Options& options, const std::atomic<bool>& cancel) {
  auto viewer = std::make_unique<ViewerScreen>(options.screen);
  vekshow::Screen& screen = viewer->screen;
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  screen.DetectGraph(driver, mode);
  screen.InitGraph(driver, mode, BoundedText{});

  BoundedText name = PictureNameOf(job.pictureName);
  vekshow::ResolvePictureName(name);
  vekshow::ScreenRowSink rows(screen, viewer->cursor);
  Reading reading(job, rows, cancel);
  PictureOutcome read = reading.Read();
  if (read.verdict == PictureVerdict::kCancelled) return Cancelled();
  if (read.verdict != PictureVerdict::kAccepted) return Failed(ReasonOf(read));
  vekshow::DrawCaption(screen, name);

  const vekshow::Framebuffer& frame = screen.Frame();
  std::uint32_t palette[16];
  for (std::uint8_t i = 0; i < 16; ++i) palette[i] = vekshow::EgaPaletteColour(i);
  PngWriter png;
  if (!png.Start(job.output, static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height),
                 PngWriter::Kind::kPalette4, palette, 16))
    return WriteFailed(&png, job.output);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(frame.width));
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) row[static_cast<std::size_t>(x)] = screen.PixelAt(x, y) & 15;
    if (!png.WriteRow(row.data())) return WriteFailed(&png, job.output);
  }
  if (!png.Finish()) return WriteFailed(&png, job.output);
  Outcome outcome;
  outcome.ok = true;
  return outcome;
}

}  // namespace

Outcome ConvertVekToImage(const Job& job, const Options& options, const std::atomic<bool>& cancel) {
  Outcome outcome =
      options.screen != ScreenMode::kNone ? ConvertScreen(job, options, cancel) : ConvertRows(job, options, cancel);
  struct stat status;
  if (outcome.ok && stat(job.input.c_str(), &status) == 0 && S_ISREG(status.st_mode))
    outcome.bytesRead = static_cast<std::uint64_t>(status.st_size);
  return outcome;
}

}  // namespace vekconv
