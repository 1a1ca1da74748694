/*
 * Makes images from a VEK picture and hands them row by row to a RowConsumer. MakePictureRows
 * picks one of two ways: MakeRows reads the file twice, first to count the rows and then to pass
 * their levels through a LevelRows to the consumer, while MakeScreen has the viewer's own code
 * draw into a screen held in memory and copies its pixels out. Either way the consumer sees Begin,
 * the rows from top to bottom, then End, and a failure ends the sequence early. PgmWriter is one
 * such consumer.
 */
#include "vekconv/core/picture_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "picture/level_rows.h"
#include "picture/picture_name.h"
#include "picture/vek_format.h"
#include "picture/vek_reader.h"
#include "platform/console/console.h"
#include "platform/files/buffered_files.h"
#include "platform/screen/presenter.h"
#include "platform/screen/screen.h"
#include "render/picture_screen.h"
#include "render/row_painter.h"
#include "vekconv/core/area_reducer.h"
#include "vekconv/core/image_kind.h"
#include "vekconv/core/system_error.h"

namespace vekconv {

using vekshow::BoundedText;
using vekshow::PictureOutcome;
using vekshow::PictureVerdict;

std::string NotAVekFileAt(vekshow::FileSystem& files) {
  std::uint8_t head[kLookSize] = {};
  std::size_t got = 0;
  int handle = -1;
  if (files.Open(vekshow::MakeText("VEK"), handle) != vekshow::kIoOk) return NotAVekFile(head, 0);
  // Collects the head over as many reads as it takes. A short file or a read error ends the loop,
  // and the reason is then made from the bytes there are.
  while (got < sizeof head) {
    std::size_t n = 0;
    if (files.Read(handle, head + got, sizeof head - got, n) != vekshow::kIoOk || n == 0) break;
    got += n;
  }
  files.Close(handle);
  return NotAVekFile(head, got);
}

namespace {

std::string ReasonOf(const PictureOutcome& outcome, vekshow::FileSystem& files) {
  switch (outcome.verdict) {
    case PictureVerdict::kNotVekFile: return NotAVekFileAt(files);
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

// One reading of the picture: the file services over its file system, and
// the reader with the sink it hands the rows to.
struct Reading {
  Reading(vekshow::FileSystem& files, vekshow::RowSink& sink, const std::atomic<bool>& cancel)
      : fileSystem(files), reader(*service, name, sink) {
    reader.cancel = &cancel;
  }
  // The reader leaves a refused picture open, as the viewer ends there; a
  // batch goes on with the next one.
  ~Reading() {
    service->CloseText();
    service->CloseBytes();
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  PictureOutcome Read() { return vekshow::ReadPicture(reader); }

  // The order of these members matters: they are built in the order declared, the service needs
  // the file system, and the reader is given the service and the name.
  vekshow::FileSystem& fileSystem;
  // Big (its buffers): on the heap, one for each job at a time.
  std::unique_ptr<vekshow::BufferedFileService> service = std::make_unique<vekshow::BufferedFileService>(fileSystem);
  BoundedText name = vekshow::MakeText("VEK");
  vekshow::PictureReader reader;
};

// The size of the picture: its width by its format, its height its rows.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint64_t height = 0;
};

PictureSize SizeOf(const PictureOutcome& outcome) {
  return {static_cast<std::uint32_t>(vekshow::RowWidth(outcome.format)), vekshow::PictureRows(outcome)};
}

// Where the levels of the picture's rows go, one row at a time.
class LevelRows {
 public:
  virtual ~LevelRows() = default;
  virtual bool Row(const std::uint8_t* levels) = 0;
};

// The picture's rows as levels. Rows behind the height counted before are
// no image rows: the file grew in between, which the reading then tells.
class LevelSink final : public vekshow::LevelRowSink {
 public:
  LevelSink(LevelRows& out, std::uint64_t height) : out_(out), height_(height) {}
  bool Failed() const { return failed_; }

 private:
  void TakeLevels(const std::uint8_t* levels, std::uint64_t row) override {
    // TakeLevels cannot report a failure, so after a refused row the reading runs on to its end
    // with the rest ignored, and MakeRows asks Failed() afterwards.
    if (row >= height_ || failed_) return;
    if (!out_.Row(levels)) failed_ = true;
  }

  LevelRows& out_;
  std::uint64_t height_;
  bool failed_ = false;
};

// The picture's own rows: its levels as they are, or as greys.
class PictureLevels final : public LevelRows {
 public:
  PictureLevels(RowConsumer& out, std::uint32_t width, bool greys) : out_(out), greys_(greys ? width : 0) {}
  bool Row(const std::uint8_t* levels) override {
    // An empty buffer doubles as the sign that levels go out unchanged; the constructor gives it
    // the picture's width only when greys are wanted.
    if (greys_.empty()) return out_.Row(levels);
    vekshow::GreysOfLevels(levels, greys_.size(), greys_.data());
    return out_.Row(greys_.data());
  }

 private:
  RowConsumer& out_;
  std::vector<std::uint8_t> greys_;
};

// The thumbnail: the picture fitted into size x size with its aspect kept,
// enlarged by a whole number or reduced by area averaging, in 8-bit grey.
class ThumbnailLevels final : public LevelRows {
 public:
  ThumbnailLevels(RowConsumer& out, PictureSize picture, std::uint32_t width, std::uint32_t height)
      : out_(out), picture_(picture), width_(width), row_(width) {
    // A side smaller than the picture's means reduction. Without a reducer, Row relies on
    // ThumbnailSize having made both sides the same whole multiple of the picture's.
    if (width < picture.width || height < picture.height) {
      reducer_ =
          std::make_unique<AreaReducer>(picture.width, static_cast<std::uint32_t>(picture.height), width, height);
      greys_.resize(picture.width);
    }
  }

  bool Row(const std::uint8_t* levels) override {
    if (reducer_ != nullptr) {
      for (std::size_t x = 0; x < greys_.size(); ++x) greys_[x] = vekshow::kGreyOfLevel[levels[x] & 3];
      // No reduced row is complete yet. That is no failure, so the answer is true and the reading
      // goes on.
      if (!reducer_->Add(greys_.data())) return true;
      const double* reduced = reducer_->Output();
      for (std::uint32_t x = 0; x < width_; ++x) row_[x] = static_cast<std::uint8_t>(std::lround(reduced[x]));
      return out_.Row(row_.data());
    }
    std::uint32_t scale = width_ / picture_.width;
    // With a scale of 3, columns 0 to 2 take level 0 and columns 3 to 5 take level 1; the loop
    // below then sends the finished row three times, so pixels stay square blocks. The mask keeps
    // the index within the four levels.
    for (std::uint32_t x = 0; x < width_; ++x) row_[x] = vekshow::kGreyOfLevel[levels[x / scale] & 3];
    for (std::uint32_t i = 0; i < scale; ++i)
      if (!out_.Row(row_.data())) return false;
    return true;
  }

 private:
  RowConsumer& out_;
  PictureSize picture_;
  std::uint32_t width_;
  std::unique_ptr<AreaReducer> reducer_;
  std::vector<double> greys_;
  std::vector<std::uint8_t> row_;
};

// The thumbnail's size: whole-number enlargement while the picture fits,
// else the reduction that makes its longer side `size`.
void ThumbnailSize(PictureSize picture, std::uint32_t size, std::uint32_t& width, std::uint32_t& height) {
  std::uint64_t longer = std::max<std::uint64_t>(picture.width, picture.height);
  // Sides of 320 and 200 with size 700 give a scale of 2, so 640 x 400: the size is an upper
  // limit, not a target. `longer` must not be 0, which MakeRows sees to by turning away a picture
  // without rows.
  if (longer <= size) {
    std::uint64_t scale = size / longer;
    width = static_cast<std::uint32_t>(picture.width * scale);
    height = static_cast<std::uint32_t>(picture.height * scale);
    return;
  }
  auto fitted = [&](std::uint64_t side) {
    // Division rounded to the nearest: 320 x 200 with size 100 gives exactly 100 for the longer
    // side and 62.5, rounded to 63, for the other. A very narrow side could round to 0, so it is
    // held at 1 or more. The 64-bit product has room because MakeRows limits the height to 31
    // bits.
    std::uint64_t scaled = (2 * side * size + longer) / (2 * longer);
    return static_cast<std::uint32_t>(scaled < 1 ? 1 : scaled);
  };
  width = fitted(picture.width);
  height = fitted(picture.height);
}

Outcome Failed(std::string reason) {
  Outcome outcome;
  outcome.reason = std::move(reason);
  return outcome;
}

Outcome Cancelled() {
  Outcome outcome;
  outcome.cancelled = true;
  outcome.reason = "cancelled";
  return outcome;
}

// A consumer that failed: its own reason.
Outcome ConsumerFailed(const RowConsumer& out) {
  std::string reason = out.Failure();
  return Failed(reason.empty() ? "the image could not be written" : reason);
}

Outcome Succeeded() {
  Outcome outcome;
  outcome.ok = true;
  return outcome;
}

// ---- The picture's own rows and its thumbnail ------------------------------

Outcome MakeRows(vekshow::FileSystem& files, Target target, const Options& options, RowConsumer& out,
                 const std::atomic<bool>& cancel) {
  // The first pass only counts: Begin needs the final height, and a thumbnail's size depends on
  // it, before any row can go out. It also means that a picture refused here leaves the consumer
  // untouched.
  vekshow::CountingSink counting;
  Reading first(files, counting, cancel);
  PictureOutcome counted = first.Read();
  if (counted.verdict == PictureVerdict::kCancelled) return Cancelled();
  if (counted.verdict != PictureVerdict::kAccepted) return Failed(ReasonOf(counted, files));
  PictureSize picture = SizeOf(counted);
  if (picture.height == 0) return Failed("the picture has no rows");
  // This check must come before the height is narrowed to 32 bits below.
  if (picture.height > 0x7FFFFFFF) return Failed("the picture has more rows than a PNG can hold");

  RowShape shape;
  std::unique_ptr<LevelRows> rows;
  if (OutputOf(target).rows == RowMaking::kThumbnail) {
    ThumbnailSize(picture, static_cast<std::uint32_t>(options.thumbnail), shape.width, shape.height);
    shape.pixels = Pixels::kGreys;
    rows = std::make_unique<ThumbnailLevels>(out, picture, shape.width, shape.height);
  } else {
    const bool greys = OutputOf(target).rows == RowMaking::kPictureGreys;
    shape.width = picture.width;
    shape.height = static_cast<std::uint32_t>(picture.height);
    shape.pixels = greys ? Pixels::kGreys : Pixels::kLevels;
    rows = std::make_unique<PictureLevels>(out, picture.width, greys);
    // Points at a local of this function, so a consumer may use it only until MakeRows returns.
    // For a thumbnail it is not set.
    shape.picture = &counted;
  }
  if (!out.Begin(shape)) return ConsumerFailed(out);

  // Given the counted height, the sink holds back surplus rows, so the consumer never gets more
  // than Begin announced.
  LevelSink sink(*rows, picture.height);
  Reading second(files, sink, cancel);
  PictureOutcome read = second.Read();
  if (read.verdict == PictureVerdict::kCancelled) return Cancelled();
  if (read.verdict != PictureVerdict::kAccepted) return Failed(ReasonOf(read, files));
  if (sink.Failed()) return ConsumerFailed(out);
  // A file that grew has had its extra rows dropped, and one that shrank has left the image short;
  // comparing the two readings catches both before End completes the image.
  if (SizeOf(read).height != picture.height || read.format != counted.format)
    return Failed("the picture changed while it was read");
  if (!out.End()) return ConsumerFailed(out);
  return Succeeded();
}

// ---- The viewer's screen -------------------------------------------------

// The screen of a mode, shown nowhere.
class ModePresenter final : public vekshow::Presenter {
 public:
  explicit ModePresenter(std::int16_t adapter) : adapter_(adapter) {}
  // Answers with the adapter of the wanted mode, so the screen's own detection settles on that
  // mode whatever machine this runs on.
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

// The screen as the viewer leaves it when the key wait begins.
struct ViewerScreen {
  explicit ViewerScreen(std::int16_t adapter) : presenter(adapter) {}
  // Declared in the order of need: the console takes the terminal, break key and process end, and
  // the screen takes the presenter and the console. Moving one up would hand out references to
  // members not yet built.
  ModePresenter presenter;
  NoTerminal terminal;
  vekshow::BreakKey breakKey;
  NoProcessEnd end;
  vekshow::Console console{terminal, breakKey, end};
  vekshow::Screen screen{presenter, console, end};
  vekshow::PixelCursor cursor;
};

Outcome MakeScreen(vekshow::FileSystem& files, const std::string& pictureName, const Options& options, RowConsumer& out,
                   const std::atomic<bool>& cancel) {
  const vekshow::ScreenMode& mode = options.screen != nullptr ? *options.screen : kDefaultScreen;
  auto viewer = std::make_unique<ViewerScreen>(mode.adapter);
  vekshow::Screen& screen = viewer->screen;
  std::int16_t adapter = 0;
  std::int16_t graphMode = 0;
  // Fills in the adapter and graph mode that MakePictureScreen is given below, so it has to run
  // first.
  screen.DetectGraph(adapter, graphMode);

  BoundedText name;
  // Unlike the plain readings, which open the picture as "VEK", the screen gets the real name,
  // since the caption is part of the image.
  vekshow::TakePictureName(pictureName.c_str(), name);
  auto service = std::make_unique<vekshow::BufferedFileService>(files);
  PictureOutcome read = vekshow::MakePictureScreen(screen, *service, name, adapter, graphMode, viewer->cursor, &cancel);
  if (read.verdict == PictureVerdict::kCancelled) return Cancelled();
  if (read.verdict != PictureVerdict::kAccepted) return Failed(ReasonOf(read, files));

  const vekshow::Framebuffer& frame = screen.Frame();
  RowShape shape;
  shape.width = static_cast<std::uint32_t>(frame.width);
  shape.height = static_cast<std::uint32_t>(frame.height);
  // The consumer gets either finished greys or colour numbers with a palette of 16 entries.
  // `greys` decides both the shape announced here and the bytes of the rows below, and the two
  // must agree.
  const bool greys = mode.pixels == vekshow::ScreenPixels::kGreys;
  if (greys) {
    shape.pixels = Pixels::kGreys;
  } else {
    shape.pixels = Pixels::kPalette;
    shape.palette = mode.palette;
    shape.colours = 16;
  }
  if (!out.Begin(shape)) return ConsumerFailed(out);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(frame.width));
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // The mask keeps the number inside the 16 palette entries. For a grey mode the low byte of
      // the entry is the grey, so an entry of 0xAAAAAA gives 170.
      const std::uint8_t colour = screen.PixelAt(x, y) & 15;
      row[static_cast<std::size_t>(x)] = greys ? static_cast<std::uint8_t>(mode.palette[colour] & 0xFF) : colour;
    }
    if (!out.Row(row.data())) return ConsumerFailed(out);
  }
  if (!out.End()) return ConsumerFailed(out);
  return Succeeded();
}

}  // namespace

Outcome MakePictureRows(vekshow::FileSystem& files, const std::string& pictureName, Target target,
                        const Options& options, RowConsumer& out, const std::atomic<bool>& cancel) {
  // Chosen by how the rows are made, not by the target itself, so a further output with one of
  // these row makings needs no new case.
  switch (OutputOf(target).rows) {
    case RowMaking::kScreen: return MakeScreen(files, pictureName, options, out, cancel);
    case RowMaking::kThumbnail:
      // MakeRows casts the size to unsigned, where a negative one would become huge, and a size of
      // 0 would leave no image.
      if (options.thumbnail < 1) return Failed("a thumbnail needs its size");
      return MakeRows(files, target, options, out, cancel);
    case RowMaking::kPictureLevels:
    case RowMaking::kPictureGreys: return MakeRows(files, target, options, out, cancel);
    case RowMaking::kVekRows: break;
  }
  return Failed("a VEK picture is made of images, not of VEK pictures");
}

bool FindsNoVekPicture(vekshow::FileSystem& files, const std::atomic<bool>& cancel) {
  vekshow::CountingSink none;
  Reading header(files, none, cancel);
  // Reads no further than the header. True is kept for a file that is not a VEK picture; a read
  // error, a bad format number or a cancel gives false, so false does not promise a picture that
  // can be converted.
  return !vekshow::ReadPictureHeader(header.reader) && header.reader.outcome.verdict == PictureVerdict::kNotVekFile;
}

bool PgmWriter::Put(const void* data, std::size_t size) {
  if (out_.Write(data, size)) return true;
  failure_ = out_.Failure();
  // The sink may have no reason to give; an empty text would leave the user with a failure that
  // says nothing.
  if (failure_.empty()) failure_ = "write failed";
  return false;
}

bool PgmWriter::Begin(const RowShape& shape) {
  if (shape.pixels != Pixels::kGreys) {
    failure_ = "a PGM picture holds greys";
    return false;
  }
  // Kept for Row, which is handed no length: at one byte a grey, a row is exactly `width_` bytes,
  // so Begin must come first.
  width_ = shape.width;
  // The header of a binary PGM: type, size and the value of white, each ended by a line feed. For
  // 320 x 200 it takes 15 bytes, and the pixels follow at once with no padding between rows.
  const std::string header = "P5\n" + std::to_string(shape.width) + " " + std::to_string(shape.height) + "\n255\n";
  return Put(header.data(), header.size());
}

bool PgmWriter::Row(const std::uint8_t* pixels) { return Put(pixels, width_); }

}  // namespace vekconv
