#include "vekconv/linux/image_input.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "vekconv/core/code_page_text.h"
#include "vekconv/core/grey.h"
#include "vekconv/core/image_to_vek.h"
#include "vekconv/core/system_error.h"
#include "vekconv/linux/host_texts.h"
#include "vekconv/linux/png_report.h"

namespace vekconv {

namespace {

// An interlaced PNG arrives in seven passes over the whole picture, so it is
// held in memory; up to this many bytes of it.
constexpr std::uint64_t kMaxInterlacedBytes = std::uint64_t{1} << 30;

// A PNG reader keeps at most this many text chunks.
constexpr int kMaxNoteChunks = 8;

// The tallest picture: PNG's own limit, and plenty for PNM.
constexpr std::uint32_t kMaxImageHeight = 0x7FFFFFFF;

}  // namespace

namespace {

// A text chunk's keyword, and the rest behind its NUL.
bool SplitAtNul(std::string_view data, std::string_view& head, std::string_view& rest) {
  const std::size_t nul = data.find('\0');
  if (nul == std::string_view::npos) return false;
  head = data.substr(0, nul);
  rest = data.substr(nul + 1);
  return true;
}

// A tEXt, an iTXt (its text inflated by zlib where it is compressed, up to
// kMaxNoteBytes) or a tIME chunk of a PNG, as the PNG format lays
// them out. Any other, and one that does not read, is passed over.
void TakeNote(const png_unknown_chunk& chunk, PngNotes& notes) {
  const std::string_view name(reinterpret_cast<const char*>(chunk.name), 4);
  const std::string_view data(reinterpret_cast<const char*>(chunk.data), chunk.size);
  std::string_view keyword;
  std::string_view rest;
  if (name == "tIME" && chunk.size == 7) {
    const auto* t = chunk.data;
    notes.hasTime = true;
    notes.time = {t[0] << 8 | t[1], t[2], t[3], t[4], t[5], t[6]};
  } else if (name == "tEXt" && SplitAtNul(data, keyword, rest)) {
    // Latin-1: each byte is its own character.
    std::string text;
    for (char c : rest) AppendUtf8(text, static_cast<unsigned char>(c));
    notes.texts.push_back({std::string(keyword), text, false});
  } else if (name == "iTXt" && SplitAtNul(data, keyword, rest) && rest.size() >= 2) {
    const bool compressed = rest[0] != 0;
    std::string_view language;
    std::string_view translated;
    std::string_view text;
    if (!SplitAtNul(rest.substr(2), language, translated) || !SplitAtNul(translated, translated, text)) return;
    if (!compressed) {
      notes.texts.push_back({std::string(keyword), std::string(text), true});
      return;
    }
    std::string inflated(kMaxNoteBytes, '\0');
    uLongf size = static_cast<uLongf>(inflated.size());
    if (rest[1] != 0 ||
        uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                   static_cast<uLong>(text.size())) != Z_OK)
      return;
    inflated.resize(size);
    notes.texts.push_back({std::string(keyword), inflated, true});
  }
}

}  // namespace

struct ImageReader::Decoder {
  virtual ~Decoder() = default;
  virtual bool Open(ByteSource& source, std::string* error) = 0;
  virtual bool ReadRow(std::uint64_t* grey, std::string* error) = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t maxGrey = 1;
  PngNotes notes;
};

namespace {

// ---------------------------------------------------------------- PNG

class PngDecoder : public ImageReader::Decoder {
 public:
  ~PngDecoder() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }

  bool Open(ByteSource& source, std::string* error) override {
    source_ = &source;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &report_, PngReport::OnError, PngReport::OnWarning);
    if (png_ == nullptr) return Fail("libpng could not start", error);
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return Fail("libpng could not start", error);
    if (!ReadHeader()) return Fail(nullptr, error);
    TakeNotes();
    if (channels_ < 1 || channels_ > 4 || (depth_ != 8 && depth_ != 16)) {
      return Fail("unexpected PNG layout after expansion", error);
    }
    if (width > kMaxImageWidth) {
      return Fail((std::to_string(width) + " pixels wide; vekconv reads pictures up to " +
                   std::to_string(kMaxImageWidth) + " pixels wide")
                      .c_str(),
                  error);
    }
    maxGrey = WhiteOf(channels_, depth_ == 16 ? 65535 : 255);
    if (passes_ > 1) {
      std::uint64_t bytes = static_cast<std::uint64_t>(rowBytes_) * height;
      if (bytes > kMaxInterlacedBytes) {
        return Fail("interlaced PNG too large to hold in memory (save it without interlacing)", error);
      }
      // Not cleared: the pages are taken only as libpng fills their rows, so
      // a header that promises a large picture over little data costs
      // little.
      image_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
    } else {
      row_.resize(rowBytes_);
    }
    return true;
  }

  bool ReadRow(std::uint64_t* grey, std::string* error) override {
    if (failed_) return Fail(nullptr, error);
    const std::uint8_t* samples = nullptr;
    if (passes_ > 1) {
      if (nextRow_ == 0 && !ReadWholeImage()) return Fail(nullptr, error);
      samples = image_.get() + static_cast<std::size_t>(nextRow_) * rowBytes_;
    } else {
      if (!ReadOneRow()) return Fail(nullptr, error);
      samples = row_.data();
    }
    ++nextRow_;
    SamplesToGrey(samples, width, channels_, depth_ == 16, grey);
    return true;
  }

 private:
  static void OnRead(png_structp png, png_bytep data, std::size_t length) {
    auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
    if (self->source_->Read(data, length) == length) return;
    if (self->source_->Error() != 0) {
      self->report_.message = SystemFailure("read", self->source_->Error());
      png_error(png, "read error");
    }
    png_error(png, "PNG file cut short");
  }

  // The setjmp frames: nothing in them owns memory, so a longjmp out of
  // libpng skips no destructor.
  bool ReadHeader() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, this, OnRead);
    png_set_user_limits(png_, kMaxImageWidth, kMaxImageHeight);
    // Only the pixels count: every chunk beyond the header, the palette,
    // its transparency and the data is passed over unread, so a chunk that
    // claims a gigabyte costs no memory.
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // But for the notes a VEK picture's PNG keeps of it: kept as they
    // stand, each only up to the size a picture's leading lines take, and
    // only a few of them (libpng passes over a longer one unread).
    static const png_byte kNoteChunks[] = "tEXt\0iTXt\0tIME";
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, kNoteChunks, 3);
    png_set_chunk_malloc_max(png_, kMaxNoteBytes);
    png_set_chunk_cache_max(png_, kMaxNoteChunks);
    png_read_info(png_, info_);
    report_.warnings.clear();
    // Palette to RGB, grey of 1, 2 or 4 bits to 8 bits, tRNS to alpha;
    // 16-bit samples stay 16 bits. No gamma: the stored values count.
    png_set_expand(png_);
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    width = png_get_image_width(png_, info_);
    height = png_get_image_height(png_, info_);
    channels_ = png_get_channels(png_, info_);
    depth_ = png_get_bit_depth(png_, info_);
    rowBytes_ = png_get_rowbytes(png_, info_);
    return true;
  }

  void TakeNotes() {
    png_unknown_chunkp chunks = nullptr;
    const int count = png_get_unknown_chunks(png_, info_, &chunks);
    for (int i = 0; i < count; ++i) TakeNote(chunks[i], notes);
  }

  bool ReadOneRow() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, row_.data(), nullptr);
    return true;
  }

  bool ReadWholeImage() {
    rows_.resize(height);
    for (std::uint32_t y = 0; y < height; ++y) rows_[y] = image_.get() + static_cast<std::size_t>(y) * rowBytes_;
    return ReadAllRows();
  }

  bool ReadAllRows() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows_.data());
    return true;
  }

  bool Fail(const char* text, std::string* error) {
    failed_ = true;
    if (text != nullptr) report_.message = text;
    *error = report_.message.empty() ? "unreadable PNG file" : report_.message;
    return false;
  }

  ByteSource* source_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngReport report_;
  int passes_ = 1;
  int channels_ = 0;
  int depth_ = 0;
  std::size_t rowBytes_ = 0;
  std::uint32_t nextRow_ = 0;
  bool failed_ = false;
  std::vector<std::uint8_t> row_;
  std::unique_ptr<std::uint8_t[]> image_;
  std::vector<png_bytep> rows_;
};

// ---------------------------------------------------------------- PNM

class PnmDecoder : public ImageReader::Decoder {
 public:
  bool Open(ByteSource& source, std::string* error) override {
    source_ = &source;
    int p = source.Get();
    int kind = source.Get();
    if (p != 'P' || (kind != '2' && kind != '3' && kind != '5' && kind != '6')) {
      return Fail("not a PGM or PPM picture", error);
    }
    ascii_ = kind == '2' || kind == '3';
    channels_ = kind == '3' || kind == '6' ? 3 : 1;
    std::uint64_t w = 0, h = 0, m = 0;
    int after = 0;
    if (!ReadNumber(&w, "width", error, &after) || !ReadNumber(&h, "height", error, &after) ||
        !ReadNumber(&m, "maximum value", error, &after)) {
      return false;
    }
    if (w == 0 || h == 0) {
      return Fail(("empty picture (" + std::to_string(w) + "x" + std::to_string(h) + ")").c_str(), error);
    }
    if (w > kMaxImageWidth) {
      return Fail((std::to_string(w) + " pixels wide; vekconv reads pictures up to " + std::to_string(kMaxImageWidth) +
                   " pixels wide")
                      .c_str(),
                  error);
    }
    if (h > kMaxImageHeight) return Fail((std::to_string(h) + " rows are too many").c_str(), error);
    if (m < 1 || m > 65535) {
      return Fail(("maximum value " + std::to_string(m) + " outside 1 to 65535").c_str(), error);
    }
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    maxSample_ = static_cast<std::uint32_t>(m);
    maxGrey = WhiteOf(channels_, maxSample_);
    if (!ascii_) {
      // Exactly one white space character ends the header of a binary picture.
      if (!IsPnmSpace(after)) return Fail(source.Error() ? nullptr : "header not ended by white space", error);
      bytes_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels_) * (maxSample_ > 255 ? 2 : 1));
    }
    samples_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels_));
    return true;
  }

  bool ReadRow(std::uint64_t* grey, std::string* error) override {
    if (ascii_) {
      for (auto& s : samples_) {
        std::uint64_t value = 0;
        int after = 0;
        if (!ReadNumber(&value, "pixel value", error, &after)) return false;
        if (value > maxSample_) return Fail("pixel value above the maximum value", error);
        s = static_cast<std::uint16_t>(value);
      }
    } else {
      if (source_->Read(bytes_.data(), bytes_.size()) != bytes_.size()) return Fail("pixel data cut short", error);
      bool wide = maxSample_ > 255;
      for (std::size_t i = 0; i < samples_.size(); ++i) {
        std::uint32_t value = wide ? (std::uint32_t{bytes_[2 * i]} << 8 | bytes_[2 * i + 1]) : bytes_[i];
        if (value > maxSample_) return Fail("pixel value above the maximum value", error);
        samples_[i] = static_cast<std::uint16_t>(value);
      }
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint16_t* s = samples_.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels_);
      grey[x] = channels_ == 1 ? s[0] : LumaThousandths(s[0], s[1], s[2]);
    }
    return true;
  }

 private:
  // A decimal number after white space and '#' comments. `after` is the
  // character that ended it (taken from the source), -1 at the end.
  bool ReadNumber(std::uint64_t* value, const char* what, std::string* error, int* after) {
    int c = source_->Get();
    for (;;) {
      if (c == '#') {
        while (c != '\n' && c != '\r' && c >= 0) c = source_->Get();
      } else if (IsPnmSpace(c)) {
        c = source_->Get();
      } else {
        break;
      }
    }
    if (c < '0' || c > '9') {
      if (c < 0)
        return Fail(source_->Error() ? nullptr : (std::string(what) + " missing (file cut short)").c_str(), error);
      return Fail((std::string(what) + " missing").c_str(), error);
    }
    std::uint64_t n = 0;
    while (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > 0xFFFFFFFFu) return Fail((std::string(what) + " too large").c_str(), error);
      c = source_->Get();
    }
    *after = c;
    // The character after a number is white space or a comment.
    if (c == '#') {
      while (c != '\n' && c != '\r' && c >= 0) c = source_->Get();
    } else if (c >= 0 && !IsPnmSpace(c)) {
      return Fail((std::string("bad character after the ") + what).c_str(), error);
    }
    *value = n;
    return true;
  }

  bool Fail(const char* text, std::string* error) {
    if (text == nullptr || source_->Error() != 0) {
      *error = SystemFailure("read", source_->Error());
    } else {
      *error = text;
    }
    return false;
  }

  ByteSource* source_ = nullptr;
  bool ascii_ = false;
  int channels_ = 1;
  std::uint32_t maxSample_ = 255;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint16_t> samples_;
};

}  // namespace

ImageReader::ImageReader() = default;
ImageReader::~ImageReader() = default;

bool ImageReader::Open(ByteSource& source) {
  const std::uint8_t* head = nullptr;
  std::size_t got = source.Peek(&head, kImageSignatureSize);
  switch (DetectImage(head, got)) {
    case ImageType::kPng: decoder_ = std::make_unique<PngDecoder>(); break;
    case ImageType::kPnm: decoder_ = std::make_unique<PnmDecoder>(); break;
    case ImageType::kNone:
      error_ = source.Error() != 0 ? SystemFailure("read", source.Error()) : "not a PNG or PNM picture";
      return false;
  }
  if (!decoder_->Open(source, &error_)) {
    decoder_.reset();
    return false;
  }
  return true;
}

std::uint32_t ImageReader::Width() const { return decoder_ ? decoder_->width : 0; }
std::uint32_t ImageReader::Height() const { return decoder_ ? decoder_->height : 0; }
std::uint64_t ImageReader::MaxGrey() const { return decoder_ ? decoder_->maxGrey : 1; }

const PngNotes& ImageReader::Notes() const {
  static const PngNotes kNone;
  return decoder_ ? decoder_->notes : kNone;
}

bool ImageReader::ReadRow(std::uint64_t* grey) {
  if (!decoder_) return false;
  return decoder_->ReadRow(grey, &error_);
}

Outcome EncodeImageBytes(ByteSource& in, ByteSink& out, const Options& options, const std::atomic<bool>& cancel) {
  ImageReader reader;
  Outcome outcome;
  if (!reader.Open(in)) {
    outcome.reason = reader.Error();
  } else {
    KeptPicture kept;
    if (KeptPictureOf(reader.Notes(), HostCodePage437(), kept)) {
      outcome = EncodeImage(reader, out, WithKeptPicture(options, kept, reader.Width()), cancel);
      outcome.hasKeptTime = kept.hasTime;
      outcome.keptTime = kept.modified;
    } else {
      outcome = EncodeImage(reader, out, options, cancel);
    }
  }
  outcome.bytesRead = in.BytesTaken();
  return outcome;
}

}  // namespace vekconv
