/*
 * Packs rows of one-byte values into PNG rows and has libpng write them to a ByteSink. Start makes
 * a fresh State and writes the header, each WriteRow packs one row into the State's buffer and
 * hands it on, and Finish ends the file once the row count equals the height. Every call into
 * libpng that may jump on an error runs in a State method with a setjmp of its own. The first
 * failure is kept in error_ and blocks all further writing until the next Start. PngRows maps the
 * shape of an image to one of the three kinds.
 */
#include "vekconv/linux/png_writer.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "vekconv/linux/png_report.h"

namespace vekconv {

// What one picture needs while it is written. It lives on the heap at a fixed address, since
// libpng holds pointers to it (for OnWrite) and to its report (for the error handlers).
struct PngWriter::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ByteSink* out = nullptr;
  Kind kind = Kind::kGrey8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rowsWritten = 0;
  // Set by the first failure and by Finish; only a new Start, with its new State, clears it.
  bool failed = false;
  PngReport report;
  // One packed row, sized in Start and filled anew by each WriteRow. As a member it keeps
  // WritePacked's setjmp frame free of owned memory.
  std::vector<std::uint8_t> packed;

  // Start can fail before png or info exists, so each is tested here.
  ~State() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }

  static void OnWrite(png_structp p, png_bytep data, std::size_t length) {
    auto* self = static_cast<State*>(png_get_io_ptr(p));
    if (self->out->Write(data, length)) return;
    // Stored before png_error, so that OnError finds a message already there and keeps the sink's
    // reason instead of "write failed".
    self->report.message = self->out->Failure();
    png_error(p, "write failed");
  }
  // Must be given although it does nothing: for a null flush function libpng uses its default,
  // which takes the io pointer for a FILE*.
  static void OnFlush(png_structp) {}

  // The setjmp frames hold nothing that owns memory, so a longjmp out of
  // libpng skips no destructor.
  bool WriteHeader(const png_color* colours, int count, png_text* texts, int textCount, const png_time* time) {
    // libpng jumps back here on an error. The jump is only valid while this frame is alive, so
    // WritePacked and WriteEnd each set their own.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, this, OnWrite, OnFlush);
    // A VEK picture may be millions of rows tall; libpng's own limit is a
    // million.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    int depth = kind == Kind::kGrey2 ? 2 : kind == Kind::kGrey8 ? 8 : 4;
    int type = kind == Kind::kPalette4 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
    // A width or height of 0 is refused by libpng here, which makes Start fail.
    png_set_IHDR(png, info, width, height, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (kind == Kind::kPalette4) png_set_PLTE(png, info, colours, count);
    // libpng copies the texts.
    if (textCount > 0) png_set_text(png, info, texts, textCount);
    if (time != nullptr) png_set_tIME(png, info, time);
    png_write_info(png, info);
    // Warnings about the header are done with; an error in a later row shall quote only those that
    // came after it.
    report.warnings.clear();
    return true;
  }

  bool WritePacked() {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, packed.data());
    return true;
  }

  bool WriteEnd() {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, nullptr);
    return true;
  }
};

PngWriter::PngWriter() : state_(nullptr) {}

PngWriter::~PngWriter() { delete state_; }

bool PngWriter::Start(ByteSink& out, std::uint32_t width, std::uint32_t height, Kind kind, const std::uint32_t* palette,
                      int colours, const PngNotes* notes) {
  // A writer can be started again: the picture before it is dropped, finished or not.
  delete state_;
  state_ = new State;
  error_.clear();
  State& s = *state_;
  s.out = &out;
  s.kind = kind;
  s.width = width;
  s.height = height;
  // Sets both the flag and the text, so that a WriteRow or Finish after a failed Start returns
  // false with Start's reason still in Error().
  auto fail = [&](const std::string& text) {
    s.failed = true;
    error_ = text;
    return false;
  };
  if (kind == Kind::kPalette4 && (palette == nullptr || colours < 1 || colours > 16)) {
    return fail("a 4-bit palette needs 1 to 16 colours");
  }
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.report, PngReport::OnError, PngReport::OnWarning);
  if (s.png == nullptr) return fail("libpng could not start");
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) return fail("libpng could not start");

  png_color entries[16] = {};
  for (int i = 0; kind == Kind::kPalette4 && i < colours; ++i) {
    // The casts keep the low 8 bits: 0x123456 gives red 0x12, green 0x34, blue 0x56.
    entries[i].red = static_cast<png_byte>(palette[i] >> 16);
    entries[i].green = static_cast<png_byte>(palette[i] >> 8);
    entries[i].blue = static_cast<png_byte>(palette[i]);
  }
  // Pixels in a packed byte; the division below rounds up. A width of 5 takes (5 + 4 - 1) / 4 = 2
  // bytes at 2 bits a pixel and (5 + 2 - 1) / 2 = 3 at 4 bits.
  int perByte = kind == Kind::kGrey2 ? 4 : kind == Kind::kGrey8 ? 1 : 2;
  s.packed.assign(
      (static_cast<std::size_t>(width) + static_cast<std::size_t>(perByte) - 1) / static_cast<std::size_t>(perByte), 0);
  // The notes as libpng takes them, made out here: the setjmp frame may
  // own no memory.
  std::vector<png_text> texts(notes != nullptr ? notes->texts.size() : 0);
  // The entries only point into `notes`, which has to stay unchanged until WriteHeader returns.
  // International notes become iTXt chunks, the others tEXt, both uncompressed.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const PngText& note = notes->texts[i];
    texts[i].compression = note.international ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(note.keyword.c_str());
    texts[i].text = const_cast<char*>(note.text.c_str());
    texts[i].text_length = note.text.size();
    texts[i].lang = const_cast<char*>("");
    texts[i].lang_key = const_cast<char*>("");
  }
  png_time time{};
  const bool timed = notes != nullptr && notes->hasTime;
  if (timed) {
    time.year = static_cast<png_uint_16>(notes->time.year);
    time.month = static_cast<png_byte>(notes->time.month);
    time.day = static_cast<png_byte>(notes->time.day);
    time.hour = static_cast<png_byte>(notes->time.hour);
    time.minute = static_cast<png_byte>(notes->time.minute);
    time.second = static_cast<png_byte>(notes->time.second);
  }
  if (!s.WriteHeader(entries, colours, texts.data(), static_cast<int>(texts.size()), timed ? &time : nullptr))
    return fail(s.report.message);
  return true;
}

// `values` must hold a full width of bytes. After a failure the call returns false and leaves the
// first error as it was.
bool PngWriter::WriteRow(const std::uint8_t* values) {
  if (state_ == nullptr) {
    error_ = "no picture started";
    return false;
  }
  State& s = *state_;
  if (s.failed) return false;
  if (s.rowsWritten >= s.height) {
    s.failed = true;
    error_ = "more rows than the picture's height";
    return false;
  }
  // PNG packs pixels of fewer than 8 bits from the high bits down.
  std::uint8_t* packed = s.packed.data();
  const std::uint32_t width = s.width;
  std::uint32_t x = 0;
  switch (s.kind) {
    case Kind::kGrey8: std::copy(values, values + width, packed); break;
    case Kind::kGrey2:
      // Four pixels to a byte: 3, 0, 1, 2 become 11 00 01 10, that is 0xC6. Higher bits of a value
      // are masked off, so they cannot spill into its neighbours.
      for (; x + 4 <= width; x += 4) {
        *packed++ = static_cast<std::uint8_t>((values[x] & 3u) << 6 | (values[x + 1] & 3u) << 4 |
                                              (values[x + 2] & 3u) << 2 | (values[x + 3] & 3u));
      }
      if (x < width) {
        unsigned last = 0;
        // One to three pixels are left, so shift runs through 6, 4 and 2 at most and the unused
        // low bits stay 0.
        for (unsigned shift = 6; x < width; ++x, shift -= 2) last |= (values[x] & 3u) << shift;
        *packed = static_cast<std::uint8_t>(last);
      }
      break;
    case Kind::kPalette4:
      // Two pixels to a byte: 10 and 5 become 0xA5. With an odd width the last pixel takes the
      // high half and the low half is 0.
      for (; x + 2 <= width; x += 2)
        *packed++ = static_cast<std::uint8_t>((values[x] & 15u) << 4 | (values[x + 1] & 15u));
      if (x < width) *packed = static_cast<std::uint8_t>((values[x] & 15u) << 4);
      break;
  }
  if (!s.WritePacked()) {
    s.failed = true;
    error_ = s.report.message;
    return false;
  }
  ++s.rowsWritten;
  return true;
}

// The picture is closed whatever the outcome: another WriteRow or Finish returns false until the
// next Start.
bool PngWriter::Finish() {
  if (state_ == nullptr) {
    error_ = "no picture started";
    return false;
  }
  State& s = *state_;
  if (s.failed) return false;
  s.failed = true;  // nothing more can be written either way
  if (s.rowsWritten != s.height) {
    error_ = "only " + std::to_string(s.rowsWritten) + " of " + std::to_string(s.height) + " rows written";
    return false;
  }
  if (!s.WriteEnd()) {
    error_ = s.report.message;
    return false;
  }
  return true;
}

// Only levels can carry notes, and only when notesOf is set and the shape has its picture. When
// notesOf returns false, nothing is started.
bool PngRows::Begin(const RowShape& shape) {
  switch (shape.pixels) {
    case Pixels::kLevels: {
      PngNotes notes;
      if (notesOf && shape.picture != nullptr) {
        if (!notesOf(shape, notes)) return false;
        // `notes` may end with this block, because Start writes the header before it returns.
        return png_.Start(out_, shape.width, shape.height, PngWriter::Kind::kGrey2, nullptr, 0, &notes);
      }
      return png_.Start(out_, shape.width, shape.height, PngWriter::Kind::kGrey2);
    }
    case Pixels::kGreys: return png_.Start(out_, shape.width, shape.height, PngWriter::Kind::kGrey8);
    case Pixels::kPalette:
      return png_.Start(out_, shape.width, shape.height, PngWriter::Kind::kPalette4, shape.palette, shape.colours);
  }
  return false;
}

}  // namespace vekconv
