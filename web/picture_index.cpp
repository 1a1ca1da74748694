#include "web/picture_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "picture/level_rows.h"
#include "picture/rows_from.h"
#include "picture/vek_format.h"
#include "platform/files/buffered_files.h"

namespace vekshow {

namespace {

const BoundedText kFileName = MakeText("P");

// The file services over one handed-in file, for one reading.
struct OneFile {
  explicit OneFile(HandedBytes& bytes) {
    fileSystem.Hand(U"P", bytes);
    files->UseCores(1);
  }
  HandedFileSystem fileSystem;
  std::unique_ptr<BufferedFileService> files = std::make_unique<BufferedFileService>(fileSystem);
};

}  // namespace

// Notes where rows start while the picture is read the first time: the
// first row, and every so many rows the one behind the row taken.
class NotingSink final : public RowSink {
 public:
  explicit NotingSink(PictureIndex& index) : index_(index) {}
  void Watch(PictureReader& reader) { reader_ = &reader; }

  void BeginRows(std::int16_t) override { index_.notes_.push_back({0, NextRowOffset(*reader_)}); }
  void TakeRow(const BoundedText&, std::uint64_t row) override {
    if ((row + 1) % PictureIndex::kRowsPerNote == 0) index_.notes_.push_back({row + 1, NextRowOffset(*reader_)});
  }

 private:
  PictureIndex& index_;
  PictureReader* reader_ = nullptr;
};

PictureIndex::PictureIndex(HandedBytes& bytes) : bytes_(bytes) {
  OneFile one(bytes);
  NotingSink noting(*this);
  PictureReader reader(*one.files, kFileName, noting);
  noting.Watch(reader);
  outcome_ = ReadPicture(reader);
  if (Accepted()) height_ = PictureRows(outcome_);
}

int PictureIndex::Width() const { return Accepted() ? RowWidth(outcome_.format) : 0; }

namespace {

// The levels of the rows of a range; the reading stops behind it.
class RangeSink final : public LevelRowSink {
 public:
  RangeSink(std::uint64_t skip, std::uint64_t count, int width, std::uint8_t* levels, std::atomic<bool>& stop)
      : skip_(skip), count_(count), width_(width), levels_(levels), stop_(stop) {}
  std::uint64_t Taken() const { return taken_; }

 private:
  void TakeLevels(const std::uint8_t* levels, std::uint64_t row) override {
    if (row < skip_) return;
    std::uint64_t at = row - skip_;
    if (at >= count_) return;
    std::memcpy(levels_ + at * static_cast<std::uint64_t>(width_), levels, static_cast<std::size_t>(width_));
    ++taken_;
    if (at + 1 == count_) stop_.store(true, std::memory_order_relaxed);
  }

  std::uint64_t skip_;
  std::uint64_t count_;
  int width_;
  std::uint8_t* levels_;
  std::atomic<bool>& stop_;
  std::uint64_t taken_ = 0;
};

}  // namespace

bool PictureIndex::ReadRows(std::uint64_t first, std::uint64_t count, std::uint8_t* levels) {
  if (!Accepted() || first >= height_) return count == 0;
  count = std::min(count, height_ - first);
  if (count == 0) return true;

  // The last note at or before the range: the first row has one.
  auto after = std::upper_bound(notes_.begin(), notes_.end(), first,
                                [](std::uint64_t row, const RowStart& n) { return row < n.row; });
  if (after == notes_.begin()) return false;
  const RowStart& note = *(after - 1);
  std::atomic<bool> stop{false};
  RangeSink sink(first - note.row, count, Width(), levels, stop);
  HandedFileSystem fileSystem;
  fileSystem.Hand(U"P", bytes_);
  PictureOutcome read =
      ReadRowsFrom(fileSystem, kFileName, {outcome_.format, outcome_.unbroken}, note.offset, sink, &stop);
  if (read.verdict != PictureVerdict::kAccepted && read.verdict != PictureVerdict::kCancelled) return false;
  return sink.Taken() == count;
}

}  // namespace vekshow
