// SPDX-License-Identifier: MIT
#include "libvek/reading.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "app/verdict/viewer_verdict.h"
#include "libvek/picture_source.h"
#include "libvek/vek.h"
#include "picture/picture_name.h"
#include "picture/rows_from.h"
#include "picture/vek_format.h"
#include "platform/text/code_page_437.h"
#include "platform/text/utf8_text.h"

namespace vek {

using vekshow::BoundedText;
using vekshow::PictureOutcome;
using vekshow::PictureVerdict;

namespace {

int StatusOf(const PictureOutcome& outcome) {
  switch (outcome.verdict) {
    case PictureVerdict::kAccepted: return VEK_OK;
    case PictureVerdict::kNotVekFile: return VEK_NOT_VEK_FILE;
    case PictureVerdict::kBadFormat: return VEK_BAD_FORMAT;
    case PictureVerdict::kFileFailed: return outcome.error;
    case PictureVerdict::kCancelled: break;
  }
  return VEK_ERROR_CANCELLED;
}

Facts FactsOf(const PictureOutcome& outcome) {
  Facts facts;
  facts.status = StatusOf(outcome);
  facts.format = outcome.format;
  facts.rows = outcome.rowTexts - (outcome.terminated ? 1 : 0);
  facts.unbroken = outcome.unbroken;
  facts.terminated = outcome.terminated;
  facts.leadingLines = outcome.leadingLines;
  facts.leadingSize = outcome.markerStart;
  facts.outcome = outcome;
  return facts;
}

// The first bytes of a file, and whether the reader read past them: then
// what it decided depends on bytes it did not see.
class SniffedBytes final : public PictureSource {
 public:
  SniffedBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
  IoError Fetch(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    if (offset >= bytes_.Length()) readPast = true;
    return bytes_.Fetch(offset, buffer, count, got);
  }
  std::uint64_t Length() const override { return bytes_.Length(); }

  bool readPast = false;

 private:
  MemorySource bytes_;
};

}  // namespace

Facts CountPicture(Reading& reading, const std::atomic<bool>& cancel) {
  vekshow::CountingSink sink;
  vekshow::PictureReader reader(reading.service, reading.name, sink);
  reader.cancel = &cancel;
  return FactsOf(vekshow::ReadPicture(reader));
}

int SniffPicture(const std::uint8_t* data, std::size_t size, bool complete) {
  const bool whole = complete || size >= VEK_SNIFF_BYTES;
  SniffedBytes bytes(data, std::min<std::size_t>(size, VEK_SNIFF_BYTES));
  auto reading = std::make_unique<Reading>(bytes);
  vekshow::CountingSink sink;
  vekshow::PictureReader reader(reading->service, reading->name, sink);
  vekshow::ReadPictureHeader(reader);
  const PictureVerdict verdict = reader.outcome.verdict;
  if (verdict == PictureVerdict::kAccepted || verdict == PictureVerdict::kBadFormat) return VEK_SNIFF_PICTURE;
  if (bytes.readPast && !whole) return VEK_SNIFF_MORE;
  return reader.outcome.marked ? VEK_SNIFF_MARKER : VEK_SNIFF_NONE;
}

// ---- The rows ----------------------------------------------------------------

class RowDecoder final : public vekshow::RowSink {
 public:
  explicit RowDecoder(std::int16_t format) : format_(format) {}

  void TakeRow(const BoundedText& text, std::uint64_t row) override {
    (void)row;
    if (out == nullptr) return;
    if (greys)
      vekshow::DecodeRowGreys(text, format_, out);
    else
      vekshow::DecodeRow(text, format_, out);
  }

  std::uint8_t* out = nullptr;
  bool greys = true;

 private:
  std::int16_t format_;
};

RowReading::RowReading(Reading& reading, const Facts& facts, const std::atomic<bool>& cancel)
    : reading_(reading), facts_(facts), cancel_(cancel), sink_(std::make_unique<RowDecoder>(facts.format)) {}

RowReading::~RowReading() = default;

int RowReading::Failed(Facts& failure) {
  failure = FactsOf(reader_->outcome);
  return failure.status;
}

// The header again, and the row source: a stream may have changed since it
// was counted.
int RowReading::Start(Facts& failure) {
  reader_ = std::make_unique<vekshow::PictureReader>(reading_.service, reading_.name, *sink_);
  reader_->cancel = &cancel_;
  started_ = true;
  if (!vekshow::ReadPictureHeader(*reader_) || !vekshow::ChooseRowSource(*reader_)) {
    more_ = false;
    return reader_->outcome.verdict == PictureVerdict::kFileFailed ? Failed(failure) : VEK_ERROR_CHANGED;
  }
  if (reader_->format != facts_.format || reader_->unbroken != facts_.unbroken) {
    more_ = false;
    return VEK_ERROR_CHANGED;
  }
  return VEK_OK;
}

int RowReading::Next(std::uint8_t* out, bool greys, Facts& failure) {
  if (next_ >= facts_.rows) return VEK_ERROR_STATE;
  if (cancel_.load(std::memory_order_relaxed)) return VEK_ERROR_CANCELLED;
  if (!started_) {
    const int status = Start(failure);
    if (status != VEK_OK) return status;
  }
  if (!more_) return VEK_ERROR_CHANGED;
  sink_->out = out;
  sink_->greys = greys;
  const bool read = vekshow::ReadNextRow(*reader_, more_);
  sink_->out = nullptr;
  if (!read) {
    more_ = false;
    return Failed(failure);
  }
  ++next_;
  // Rows that end before those counted (a terminator among them): another
  // picture than the one counted.
  if (!more_ && next_ - (vekshow::IsTerminator(reader_->rowText) ? 1 : 0) < facts_.rows) return VEK_ERROR_CHANGED;
  return VEK_OK;
}

std::uint64_t RowReading::WrongRows() const { return reader_ != nullptr ? reader_->outcome.wrongLengthRows : 0; }

// ---- A picture handed over a piece at a time ------------------------------

namespace {

// The step could not end with the bytes at hand.
constexpr int kWaiting = 1 << 20;

}  // namespace

FeedReading::FeedReading(const BoundedText& name, const std::atomic<bool>& cancel, bool greys, Limits limits,
                         FedRows& rows)
    : reading_(bytes_), cancel_(cancel), limits_(limits), rows_(rows), greys_(greys) {
  reading_.name = name;
}

FeedReading::~FeedReading() = default;

int FeedReading::Decide(int status) {
  decided_ = true;
  facts_.status = status;
  bytes_.Release();
  return status;
}

int FeedReading::Add(const std::uint8_t* data, std::size_t size) {
  if (decided_) return facts_.status;
  bytes_.Append(data, size);
  if (bytes_.Kept() >= stepAt_) {
    const int status = Step();
    if (status != kWaiting) return status;
    stepAt_ = 2 * bytes_.Kept();
  }
  if (limits_.kept != 0 && bytes_.Kept() > limits_.kept) {
    passed_ = Passed::kKept;
    return Decide(VEK_ERROR_LIMIT);
  }
  return VEK_OK;
}

int FeedReading::End() {
  if (decided_) return facts_.status;
  bytes_.ended = true;
  const int status = Step();
  return decided_ ? status : Decide(status);
}

int FeedReading::Step() {
  if (cancel_.load(std::memory_order_relaxed)) return Decide(VEK_ERROR_CANCELLED);
  bytes_.wanted = false;
  if (!headerRead_) {
    const int status = ReadFedHeader();
    if (!headerRead_) return status;
  }
  return ReadFedRows();
}

int FeedReading::ReadFedHeader() {
  vekshow::CountingSink sink;
  std::optional<vekshow::PictureReader> header;
  header.emplace(reading_.service, reading_.name, sink);
  header->cancel = &cancel_;
  bool read = vekshow::ReadPictureHeader(*header);
  if (bytes_.wanted) return kWaiting;
  if (read) {
    read = vekshow::ChooseRowSource(*header);
    if (bytes_.wanted) {
      // Unbroken rows are told by the line behind the header, longer than a
      // row. That line often runs to the end of the file, but the bytes still
      // to come can only lengthen it: once the bytes at hand make it longer,
      // the choice is made. The reader chooses again as if the file ended
      // here, and its choice of unbroken rows stands as long as the first row
      // it found starts before the last byte at hand (so the line breaks it
      // passed over behind the header ended within them too).
      bytes_.ended = true;
      bytes_.wanted = false;
      header.emplace(reading_.service, reading_.name, sink);
      header->cancel = &cancel_;
      read = vekshow::ReadPictureHeader(*header) && vekshow::ChooseRowSource(*header);
      bytes_.ended = false;
      if (!read || !header->unbroken || header->ioStatus != vekshow::kIoOk ||
          vekshow::NextRowOffset(*header) + 1 >= bytes_.Kept())
        return kWaiting;
    }
  }
  vekshow::PictureReader& reader = *header;
  reader.outcome.unbroken = reader.unbroken;
  facts_ = FactsOf(reader.outcome);
  if (!read) return Decide(facts_.status);
  headerRead_ = true;
  pendingIo_ = reader.ioStatus;
  const std::uint64_t width = static_cast<std::uint64_t>(vekshow::RowWidth(reader.format));
  maxRows_ = limits_.rows;
  if (limits_.pixels != 0 && (maxRows_ == 0 || limits_.pixels / width < maxRows_)) maxRows_ = limits_.pixels / width;
  decoder_ = std::make_unique<RowDecoder>(reader.format);
  decoder_->greys = greys_;
  row_.resize(static_cast<std::size_t>(width));
  bytes_.LetGo(vekshow::NextRowOffset(reader));
  return VEK_OK;
}

// From the first row not yet handed over, as the reader's own row loop
// reads the rows from there; the rows of the steps that end within the
// bytes at hand are handed over.
int FeedReading::ReadFedRows() {
  vekshow::PictureReader reader(reading_.service, reading_.name, *decoder_);
  reader.cancel = &cancel_;
  reader.format = facts_.format;
  reader.unbroken = facts_.unbroken;
  reader.outcome.format = facts_.format;
  reader.ioStatus = pendingIo_;
  vekshow::BufferedFileService& files = reading_.service;
  decoder_->out = row_.data();
  bool read = facts_.unbroken ? vekshow::CheckIo(reader, files.OpenBytes(reading_.name), vekshow::IoSite::RowsByteOpen)
                              : vekshow::CheckIo(reader, files.OpenText(reading_.name), vekshow::IoSite::RowsTextOpen);
  std::uint64_t taken = 0;
  for (bool more = true; read && more;) {
    if (cancel_.load(std::memory_order_relaxed)) return Decide(VEK_ERROR_CANCELLED);
    const std::uint64_t wrong = reader.outcome.wrongLengthRows;
    read = vekshow::ReadNextRow(reader, more);
    // The byte file's end test behind a row goes by the file's size: a row
    // that ends where the bytes at hand end may or may not be the last.
    if (read && !bytes_.ended && vekshow::NextRowOffset(reader) >= bytes_.Kept()) bytes_.wanted = true;
    if (bytes_.wanted) break;
    if (!read) break;
    pendingIo_ = vekshow::kIoOk;
    wrongRows_ += reader.outcome.wrongLengthRows - wrong;
    if (vekshow::IsTerminator(reader.rowText)) {
      facts_.terminated = true;
    } else {
      if (maxRows_ != 0 && facts_.rows >= maxRows_) {
        // The picture has one row more at least.
        passed_ = limits_.rows != 0 && facts_.rows >= limits_.rows ? Passed::kRows : Passed::kPixels;
        ++facts_.rows;
        return Decide(VEK_ERROR_LIMIT);
      }
      if (!rows_.TakeRow(facts_.rows, row_.data(), static_cast<std::uint32_t>(row_.size())))
        return Decide(VEK_ERROR_CANCELLED);
      ++facts_.rows;
    }
    taken = vekshow::NextRowOffset(reader);
  }
  if (!read && !bytes_.wanted) {
    facts_.outcome = reader.outcome;
    return Decide(StatusOf(reader.outcome));
  }
  if (!bytes_.wanted) return Decide(VEK_OK);
  bytes_.LetGo(taken);
  return kWaiting;
}

// ---- Names and messages ------------------------------------------------------

void TakePictureName(const char* utf8, BoundedText& name) {
  std::string cp437;
  const std::string_view text = utf8 != nullptr ? utf8 : "";
  for (std::size_t at = 0; at < text.size();) {
    const int byte = vekshow::CodePage437OfUnicode(vekshow::NextUtf8(text, at));
    // An argument ends at a NUL; a character code page 437 lacks is "?".
    cp437 += byte > 0 ? static_cast<char>(byte) : '?';
  }
  vekshow::TakeNameArgument(cp437.c_str(), name);
  vekshow::ResolvePictureName(name);
}

std::string ViewerLine(const Facts& facts, const BoundedText& name) {
  const vekshow::ViewerVerdict verdict = vekshow::VerdictOf(facts.outcome, name);
  return {reinterpret_cast<const char*>(verdict.line.chars), verdict.line.length};
}

std::string Utf8OfCodePage437(const std::string& text) {
  std::string out;
  for (char c : text) vekshow::AppendUtf8(out, vekshow::UnicodeOfCodePage437(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace vek
