#include "web/picture_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "picture/level_rows.h"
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

// The bytes of a file from `offset` on, behind a made-up start.
class SplicedBytes final : public HandedBytes {
 public:
  SplicedBytes(std::string start, HandedBytes& rest, std::uint64_t offset)
      : start_(std::move(start)), rest_(rest), offset_(offset) {}
  std::uint64_t Size() override {
    std::uint64_t size = rest_.Size();
    return start_.size() + (size > offset_ ? size - offset_ : 0);
  }
  std::size_t CopyAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t copied = 0;
    if (offset < start_.size()) {
      copied = std::min<std::size_t>(count, start_.size() - static_cast<std::size_t>(offset));
      std::memcpy(out, start_.data() + offset, copied);
    }
    if (copied < count) {
      std::uint64_t from = offset + copied - start_.size();
      copied += rest_.CopyAt(offset_ + from, out + copied, count - copied);
    }
    return copied;
  }

 private:
  std::string start_;
  HandedBytes& rest_;
  std::uint64_t offset_;
};

bool IsFullChunk(const BoundedText& text) {
  return text.length == kChunkBytes && std::memchr(text.chars, kCtrlZ, text.length) == nullptr;
}

}  // namespace

// Notes where rows start while the picture is read the first time. A row
// on a line starts behind the line before it: the file's offset just after
// that line was read. An unbroken row (a chunk) is noted only where the
// made-up start reads on into unbroken rows again: where the chunk and the
// byte behind it hold no CR, LF or Ctrl-Z, so that the text line from
// there is longer than a format-5 row.
class NotingSink final : public RowSink {
 public:
  NotingSink(PictureIndex& index, FileService& files) : index_(index), files_(files) {}
  void Watch(const PictureReader& reader) { reader_ = &reader; }

  void TakeRow(const BoundedText& text, std::uint64_t row) override {
    if (!reader_->unbroken) {
      if ((row + 1) % PictureIndex::kRowsPerNote == 0) index_.notes_.push_back({row + 1, files_.TextOffset()});
      return;
    }
    std::uint64_t end = 0;
    files_.BytePosition(end);
    if (haveBefore_ && IsFullChunk(before_) && text.length > 0 && text.chars[0] != kCtrlZ &&
        (index_.notes_.empty() || row - 1 >= index_.notes_.back().row + PictureIndex::kRowsPerNote))
      index_.notes_.push_back({row - 1, beforeStart_});
    before_ = text;
    beforeStart_ = start_;
    haveBefore_ = true;
    start_ = end;
  }
  // The first chunk starts where the byte file stands after the skip.
  void BeginRows(std::int16_t) override {
    if (reader_->unbroken) files_.BytePosition(start_);
  }

 private:
  PictureIndex& index_;
  FileService& files_;
  const PictureReader* reader_ = nullptr;
  BoundedText before_;
  std::uint64_t beforeStart_ = 0;
  std::uint64_t start_ = 0;
  bool haveBefore_ = false;
};

PictureIndex::PictureIndex(HandedBytes& bytes) : bytes_(bytes) {
  OneFile one(bytes);
  NotingSink noting(*this, *one.files);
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

  // The last note at or before the range; none: the file from its start.
  const RowStart* note = nullptr;
  auto after = std::upper_bound(notes_.begin(), notes_.end(), first,
                                [](std::uint64_t row, const RowStart& n) { return row < n.row; });
  if (after != notes_.begin()) note = &*(after - 1);

  std::unique_ptr<SplicedBytes> spliced;
  HandedBytes* source = &bytes_;
  std::uint64_t skip = first;
  if (note != nullptr) {
    std::string start = "//vkpic\r\nSOP" + std::to_string(outcome_.format) + "\r\n";
    skip = first - note->row;
    // Format 5 on lines: an empty probe line keeps the rows on lines; it is
    // read as a row of its own in front of them.
    if (outcome_.format == kMaxFormat && !outcome_.unbroken) {
      start += "\r\n";
      ++skip;
    }
    spliced = std::make_unique<SplicedBytes>(start, bytes_, note->offset);
    source = spliced.get();
  }
  std::atomic<bool> stop{false};
  RangeSink sink(skip, count, Width(), levels, stop);
  OneFile one(*source);
  PictureReader reader(*one.files, kFileName, sink);
  reader.cancel = &stop;
  PictureOutcome read = ReadPicture(reader);
  if (read.verdict != PictureVerdict::kAccepted && read.verdict != PictureVerdict::kCancelled) return false;
  return sink.Taken() == count;
}

}  // namespace vekshow
