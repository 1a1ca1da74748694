// SPDX-License-Identifier: MIT
// The C interface (vek.h) over the picture core's reading (reading.h) and
// the picture's sources (picture_source.h). Nothing here throws: every
// call answers with a status.
#include "libvek/vek.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "libvek/picture_source.h"
#include "libvek/reading.h"

// Keeps one handle's state and reads a picture through it in either of two ways. Opening memory or
// a stream counts the rows in a first reading, and the row calls then take them from a second one;
// feeding hands each row to the host's callback as its bytes come. Both ways begin with
// ClosePicture, so a handle holds one picture at a time. Outcomes worth a message pass through
// SetStatus, which keeps the status and the texts that vek_message gives out.
struct vek_picture {
  std::uint64_t maxRows = 0;
  std::uint64_t maxPixels = 0;
  std::uint64_t maxBytes = 0;
  vekshow::BoundedText name;
  std::atomic<bool> cancel{false};

  // The picture: its bytes, the file services over them, what the first
  // reading found, and the reading of its rows.
  std::unique_ptr<vek::PictureSource> source;
  // Built over `*source`, so it must go before the source does; members are destroyed from the
  // last to the first, which is why it stands below.
  std::unique_ptr<vek::Reading> reading;
  // `rows` keeps a reference to these facts, so they are replaced only while no row reading
  // exists.
  vek::Facts facts;
  // True once a counted picture has passed its limits. A feed leaves it false, so the row calls
  // answer VEK_ERROR_STATE during one.
  bool open = false;
  std::unique_ptr<vek::RowReading> rows;
  // -1 until the last row has been read, since a count over part of the rows would mislead.
  std::int64_t wrongRows = -1;
  // A picture handed over in pieces, and where its rows go.
  std::unique_ptr<vek::FeedReading> feed;
  std::unique_ptr<vek::FedRows> fedRows;
  // Which limit a picture was refused by.
  enum class Limit : std::uint8_t { kNone, kRows, kPixels, kBytes } limit = Limit::kNone;

  // The last status and its texts.
  int status = VEK_OK;
  std::string viewerLine;
  std::string viewerLineUtf8;
  std::string english;
};

namespace {

using vek::Facts;

constexpr const char* kVersion = "1.0.0";

// The one explanation of the limit that was passed.
std::string LimitText(const vek_picture& p) {
  const Facts& f = p.facts;
  std::string what;
  switch (p.limit) {
    case vek_picture::Limit::kRows:
      // A feed stops at the first row too many, so there the count is a lower bound: with a limit
      // of 100 it says 101 rows, however many would follow.
      what = std::to_string(f.rows) + " rows, over the limit of " + std::to_string(p.maxRows);
      break;
    case vek_picture::Limit::kPixels:
      what = std::to_string(vekshow::RowWidth(f.format)) + " x " + std::to_string(f.rows) +
             " pixels, over the limit of " + std::to_string(p.maxPixels);
      break;
    default: what = "more bytes than the limit of " + std::to_string(p.maxBytes); break;
  }
  return "the picture is too big: " + what;
}

std::string ReadFailureText(const Facts& f) {
  const vekshow::IoError error = f.outcome.error;
  std::string text = "a read of the picture failed with error " + std::to_string(error);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  // Null for a number glibc does not know; the text then ends with the bare number.
  const char* description = strerrordesc_np(error);
  if (description != nullptr) text += std::string(" (") + description + ")";
#endif
  return text;
}

// `failure` is separate from the handle's facts because a failing row reading has an outcome of
// its own, while the facts of the count must stay as they are.
std::string EnglishOf(const vek_picture& p, int status, const Facts& failure) {
  switch (status) {
    case VEK_NOT_VEK_FILE:
      return "not a VEK file: no marker line //vkpic, nothing after it, or no SOP header line behind it";
    case VEK_BAD_FORMAT:
      return "bad format number " + std::to_string(failure.format) + ": VEK pictures are of format 1 to 5";
    case VEK_READ_PAST_END: return "the file ends in the middle of the picture's data (read past the end)";
    case VEK_ERROR_LIMIT: return LimitText(p);
    default: break;
  }
  // A positive status without a case above is taken as the reader's own error number, which
  // StatusOf passes on unchanged.
  if (status > 0) return ReadFailureText(failure);
  return vek_status_text(status);
}

// Rebuilds all three texts, so pointers vek_message gave out earlier no longer hold. The viewer's
// line stays empty for a status of zero or below.
int SetStatus(vek_picture& p, int status, const Facts& failure) {
  p.status = status;
  p.viewerLine = status > 0 ? vek::ViewerLine(failure, p.name) : std::string();
  p.viewerLineUtf8 = vek::Utf8OfCodePage437(p.viewerLine);
  p.english = EnglishOf(p, status, failure);
  return status;
}

int SetStatus(vek_picture& p, int status) { return SetStatus(p, status, p.facts); }

// Users go before what they refer to: the feed before its row target, the row reading before the
// file services, those before the source. The limits and the name are the caller's settings and
// stay.
void ClosePicture(vek_picture& p) {
  p.feed.reset();
  p.fedRows.reset();
  p.rows.reset();
  p.reading.reset();
  p.source.reset();
  p.facts = Facts();
  p.open = false;
  p.wrongRows = -1;
  p.limit = vek_picture::Limit::kNone;
  // A cancel asked for before this point does not reach the next picture.
  p.cancel.store(false);
  SetStatus(p, VEK_OK);
}

vek_picture::Limit LimitPassed(const vek_picture& p) {
  const Facts& f = p.facts;
  const std::uint64_t width = static_cast<std::uint64_t>(vekshow::RowWidth(f.format));
  if (p.maxRows != 0 && f.rows > p.maxRows) return vek_picture::Limit::kRows;
  // Dividing avoids the overflow that rows times width could meet, and gives the same answer. Were
  // the width 300, a limit of 1000 pixels would give 1000 / 300 = 3: three rows (900) pass, four
  // (1200) do not.
  if (p.maxPixels != 0 && f.rows > p.maxPixels / width) return vek_picture::Limit::kPixels;
  return vek_picture::Limit::kNone;
}

int Refuse(vek_picture& p, vek_picture::Limit limit) {
  p.limit = limit;
  return SetStatus(p, VEK_ERROR_LIMIT);
}

// The first reading, over the source now in place.
int CountRows(vek_picture& p) {
  p.reading = std::make_unique<vek::Reading>(*p.source);
  p.facts = vek::CountPicture(*p.reading, p.cancel);
  if (p.facts.status != VEK_OK) return SetStatus(p, p.facts.status);
  // A refused picture keeps its facts and its source, so its size and its leading text can still
  // be asked for; only its rows cannot.
  if (const auto limit = LimitPassed(p); limit != vek_picture::Limit::kNone) return Refuse(p, limit);
  p.open = true;
  // Without rows no row call ever gets to the end, where this count is otherwise set.
  if (p.facts.rows == 0) p.wrongRows = 0;
  return VEK_OK;
}

// Turns memory running out inside `call` into a status, so that this exception does not cross into
// C callers. A null handle has nowhere to keep a status; it is only returned.
template <typename Call>
int Guarded(vek_picture* p, Call call) {
  if (p == nullptr) return VEK_ERROR_ARGUMENT;
  try {
    return call(*p);
  } catch (const std::bad_alloc&) {
    return SetStatus(*p, VEK_ERROR_MEMORY);
  }
}

int ReadRow(vek_picture& p, std::uint8_t* row, int pixels) {
  if (!p.open) return SetStatus(p, VEK_ERROR_STATE);
  if (row == nullptr || (pixels != VEK_GREYS && pixels != VEK_LEVELS)) return SetStatus(p, VEK_ERROR_ARGUMENT);
  // Made at the first row asked for, then kept, so each call goes on where the last one stopped.
  if (p.rows == nullptr) p.rows = std::make_unique<vek::RowReading>(*p.reading, p.facts, p.cancel);
  // Next fills this in only when the reader itself failed; for a cancelled or changed reading the
  // counted facts serve.
  Facts failure = p.facts;
  const int status = p.rows->Next(row, pixels == VEK_GREYS, failure);
  if (status != VEK_OK) return SetStatus(p, status, failure);
  // Equal only after the last counted row: of 200 rows, once the 200th is out.
  if (p.rows->NextRow() == p.facts.rows) p.wrongRows = static_cast<std::int64_t>(p.rows->WrongRows());
  return VEK_OK;
}

// The host's callback as the feed's rows.
class CallbackRows final : public vek::FedRows {
 public:
  CallbackRows(vek_row_fn take, void* user) : take_(take), user_(user) {}
  bool TakeRow(std::uint64_t row, const std::uint8_t* pixels, std::uint32_t width) override {
    // Any answer but 0 stops the feed for good with VEK_ERROR_CANCELLED. `pixels` is the feed's
    // one row buffer, overwritten by the next row, so the host must copy what it wants to keep.
    return take_(user_, row, pixels, width) == 0;
  }

 private:
  vek_row_fn take_;
  void* user_;
};

// The feed's facts are the handle's after every piece.
int AfterFeed(vek_picture& p, int status) {
  p.facts = p.feed->facts();
  if (status == VEK_ERROR_LIMIT) {
    using Passed = vek::FeedReading::Passed;
    const Passed passed = p.feed->LimitPassed();
    // In a feed the byte limit bounds the bytes waiting for the rest of a step, not the picture:
    // with a limit of 1000, a far longer picture passes if no more than 1000 bytes are left
    // waiting after a piece.
    return Refuse(p, passed == Passed::kRows     ? vek_picture::Limit::kRows
                     : passed == Passed::kPixels ? vek_picture::Limit::kPixels
                                                 : vek_picture::Limit::kBytes);
  }
  return status == VEK_OK ? VEK_OK : SetStatus(p, status);
}

}  // namespace

extern "C" {

const char* vek_version(void) { return kVersion; }

const char* vek_status_text(int status) {
  switch (status) {
    case VEK_OK: return "the picture reads as the viewer shows it";
    case VEK_NOT_VEK_FILE: return "not a VEK file";
    case VEK_BAD_FORMAT: return "bad format number";
    case VEK_READ_PAST_END: return "the file ends in the middle of the picture's data";
    case VEK_ERROR_LIMIT: return "the picture is over a limit";
    case VEK_ERROR_MEMORY: return "out of memory";
    case VEK_ERROR_ARGUMENT: return "a bad argument";
    case VEK_ERROR_STATE: return "no picture is open, or every row has been read";
    case VEK_ERROR_CHANGED: return "the stream gave another picture when read again";
    case VEK_ERROR_CANCELLED: return "the reading was cancelled";
    default: break;
  }
  return status > 0 ? "a read of the picture failed" : "an unknown status";
}

int vek_sniff(const void* data, size_t size, int complete) {
  // Null with a size of 0 is an empty beginning and goes on to the reader.
  if (data == nullptr && size > 0) return VEK_SNIFF_NONE;
  try {
    return vek::SniffPicture(static_cast<const std::uint8_t*>(data), size, complete != 0);
  } catch (const std::bad_alloc&) {
    // Nothing was learned about the bytes, so the answer stays undecided.
    return VEK_SNIFF_MORE;
  }
}

vek_picture* vek_new(void) {
  vek_picture* p = new (std::nothrow) vek_picture;
  if (p == nullptr) return nullptr;
  try {
    // A null name counts as empty text and is resolved like any other. This builds strings, so it
    // can run out of memory even though the handle itself was allocated.
    vek::TakePictureName(nullptr, p->name);
  } catch (const std::bad_alloc&) {
    delete p;
    return nullptr;
  }
  return p;
}

void vek_free(vek_picture* picture) { delete picture; }

int vek_set_limits(vek_picture* picture, uint64_t max_rows, uint64_t max_pixels, uint64_t max_bytes) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    // 0 means no limit. The values are applied when a picture is opened, and copied when a feed
    // begins, so a running feed keeps those it started with.
    p.maxRows = max_rows;
    p.maxPixels = max_pixels;
    p.maxBytes = max_bytes;
    return VEK_OK;
  });
}

int vek_set_name(vek_picture* picture, const char* name_utf8) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    // Texts already made keep the old name; the next failure's line uses the new one.
    vek::TakePictureName(name_utf8, p.name);
    return VEK_OK;
  });
}

int vek_open_memory(vek_picture* picture, const void* data, size_t size) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    ClosePicture(p);
    if (data == nullptr && size > 0) return SetStatus(p, VEK_ERROR_ARGUMENT);
    if (p.maxBytes != 0 && size > p.maxBytes) return Refuse(p, vek_picture::Limit::kBytes);
    // The source points at the caller's bytes without copying them: they must stay in place and
    // unchanged until the handle is freed or takes another picture.
    p.source = std::make_unique<vek::MemorySource>(static_cast<const std::uint8_t*>(data), size);
    return CountRows(p);
  });
}

int vek_open_stream(vek_picture* picture, vek_read_fn read, vek_seek_fn seek, void* user) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    ClosePicture(p);
    if (read == nullptr) return SetStatus(p, VEK_ERROR_ARGUMENT);
    if (seek != nullptr) {
      auto stream = std::make_unique<vek::SeekingStream>(read, seek, user);
      // A stream that seeks is read again for the rows, so its callbacks and `user` must stay
      // usable as long as the picture is open. If it cannot seek after all, it was not moved, and
      // the way below can still read it from its start.
      if (stream->Measure()) {
        if (p.maxBytes != 0 && stream->Length() > p.maxBytes) return Refuse(p, vek_picture::Limit::kBytes);
        p.source = std::move(stream);
        return CountRows(p);
      }
    }
    // The count and the rows are two readings, so a stream that cannot go back has to be held in
    // memory whole.
    auto kept = std::make_unique<vek::KeptStream>();
    const int status = kept->Keep(read, user, p.maxBytes);
    if (status == VEK_ERROR_LIMIT) return Refuse(p, vek_picture::Limit::kBytes);
    if (status != VEK_OK) return SetStatus(p, status);
    p.source = std::move(kept);
    return CountRows(p);
  });
}

int vek_status(const vek_picture* picture) { return picture != nullptr ? picture->status : VEK_ERROR_ARGUMENT; }

int vek_format(const vek_picture* picture) { return picture != nullptr ? picture->facts.format : 0; }

uint32_t vek_width(const vek_picture* picture) {
  // The format number may be one the reader refused, so a width is worked out only after the
  // header was accepted: by the count, or by the feed.
  if (picture == nullptr || !(picture->open || (picture->feed != nullptr && picture->feed->HeaderRead()))) return 0;
  return static_cast<uint32_t>(vekshow::RowWidth(picture->facts.format));
}

uint64_t vek_rows(const vek_picture* picture) { return picture != nullptr ? picture->facts.rows : 0; }

int vek_unbroken(const vek_picture* picture) { return picture != nullptr && picture->facts.unbroken ? 1 : 0; }

int vek_terminated(const vek_picture* picture) { return picture != nullptr && picture->facts.terminated ? 1 : 0; }

uint64_t vek_leading_lines(const vek_picture* picture) { return picture != nullptr ? picture->facts.leadingLines : 0; }

uint64_t vek_leading_size(const vek_picture* picture) { return picture != nullptr ? picture->facts.leadingSize : 0; }

int vek_leading_text(vek_picture* picture, void* buffer, size_t size) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    // There is no source during a feed, nor after a refusal by the byte limit.
    if (p.source == nullptr) return SetStatus(p, VEK_ERROR_STATE);
    // Copies the smaller of the two sizes and adds no NUL: with 120 leading bytes and room for 50,
    // the first 50 are copied.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, p.facts.leadingSize));
    if (buffer == nullptr && want > 0) return SetStatus(p, VEK_ERROR_ARGUMENT);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t done = 0; done < want;) {
      std::size_t got = 0;
      const vekshow::IoError error = p.source->Fetch(done, out + done, want - done, got);
      // The first reading found these bytes, so an end here counts as a read past the end; going
      // on with nothing gained would loop forever.
      if (error != vekshow::kIoOk || got == 0) {
        // The leading lines are what the viewer's marker search reads.
        Facts failure = p.facts;
        failure.outcome.verdict = vekshow::PictureVerdict::kFileFailed;
        failure.outcome.error = error != vekshow::kIoOk ? error : vekshow::kIoReadPastEnd;
        failure.outcome.site = vekshow::IoSite::MarkerLineRead;
        return SetStatus(p, failure.outcome.error, failure);
      }
      done += got;
    }
    return VEK_OK;
  });
}

int64_t vek_wrong_rows(const vek_picture* picture) { return picture != nullptr ? picture->wrongRows : -1; }

int vek_read_row(vek_picture* picture, uint8_t* row, int pixels) {
  return Guarded(picture, [&](vek_picture& p) -> int { return ReadRow(p, row, pixels); });
}

uint64_t vek_next_row(const vek_picture* picture) {
  return picture != nullptr && picture->rows != nullptr ? picture->rows->NextRow() : 0;
}

int vek_rewind(vek_picture* picture) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    if (!p.open) return SetStatus(p, VEK_ERROR_STATE);
    // The next row call starts again at the header. This is also the way on after a failed or
    // cancelled row reading, which gives no more rows.
    p.rows.reset();
    p.cancel.store(false);
    return SetStatus(p, VEK_OK);
  });
}

int vek_read_all(vek_picture* picture, uint8_t* pixels, size_t stride, int pixel_kind) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    if (!p.open) return SetStatus(p, VEK_ERROR_STATE);
    const std::size_t width = static_cast<std::size_t>(vekshow::RowWidth(p.facts.format));
    if ((pixels == nullptr && p.facts.rows > 0) || stride < width) return SetStatus(p, VEK_ERROR_ARGUMENT);
    // Starts from the first row whatever was read before. Afterwards all rows are taken, and
    // vek_read_row needs a vek_rewind first. The cancel flag is not cleared, so an earlier cancel
    // stops this at its first row.
    p.rows.reset();
    for (std::uint64_t y = 0; y < p.facts.rows; ++y) {
      // Rows start `stride` bytes apart and fill only the picture's width; the bytes between are
      // left alone.
      const int status = ReadRow(p, pixels + y * stride, pixel_kind);
      // ReadRow has already set the status; the rows before this one stay in the caller's buffer.
      if (status != VEK_OK) return status;
    }
    return SetStatus(p, VEK_OK);
  });
}

int vek_feed_begin(vek_picture* picture, int pixel_kind, vek_row_fn take_row, void* user) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    ClosePicture(p);
    if (take_row == nullptr || (pixel_kind != VEK_GREYS && pixel_kind != VEK_LEVELS))
      return SetStatus(p, VEK_ERROR_ARGUMENT);
    // Made before the feed, which keeps a reference to it.
    p.fedRows = std::make_unique<CallbackRows>(take_row, user);
    p.feed =
        std::make_unique<vek::FeedReading>(p.name, p.cancel, pixel_kind == VEK_GREYS,
                                           vek::FeedReading::Limits{p.maxRows, p.maxPixels, p.maxBytes}, *p.fedRows);
    return VEK_OK;
  });
}

int vek_feed(vek_picture* picture, const void* data, size_t size) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    if (p.feed == nullptr) return SetStatus(p, VEK_ERROR_STATE);
    if (data == nullptr && size > 0) return SetStatus(p, VEK_ERROR_ARGUMENT);
    // The host's callback runs inside this call, for no row or for many. It must not open, feed or
    // free this handle, since the feed is still at work beneath it.
    const int status = p.feed->Add(static_cast<const std::uint8_t*>(data), size);
    return AfterFeed(p, status);
  });
}

int vek_feed_end(vek_picture* picture) {
  return Guarded(picture, [&](vek_picture& p) -> int {
    if (p.feed == nullptr) return SetStatus(p, VEK_ERROR_STATE);
    const int status = p.feed->End();
    // The feed stays after its end, so the width can still be asked for and further pieces get the
    // same verdict.
    if (status == VEK_OK) p.wrongRows = static_cast<std::int64_t>(p.feed->WrongRows());
    return AfterFeed(p, status);
  });
}

void vek_cancel(vek_picture* picture) {
  // Only stores an atomic flag, so another thread or the row callback may call it during a
  // reading. The reading notices it between rows and sets the status itself; the flag stays set
  // until a rewind or the next opening or feed.
  if (picture != nullptr) picture->cancel.store(true);
}

const char* vek_message(const vek_picture* picture, int text) {
  if (picture == nullptr) return "";
  switch (text) {
    // Points into the handle: good until the next call that sets a status, or until the handle is
    // freed.
    case VEK_TEXT_CP437: return picture->viewerLine.c_str();
    case VEK_TEXT_UTF8: return picture->viewerLineUtf8.c_str();
    case VEK_TEXT_ENGLISH: return picture->english.c_str();
    default: break;
  }
  return "";
}

}  // extern "C"
