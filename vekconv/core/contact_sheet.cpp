/*
 * Lays out a sheet, builds its cells and draws them as rows of grey pixels. CellOf makes a cell
 * from a report record, ContactSheet::Add gathers cells until a grid row is full, and DrawGridRow
 * then sends that row out line by line through one shared line buffer. Finish has to follow the
 * last Add, since it draws a partly filled row and completes the open page. The first failed write
 * sets a flag that makes later calls to Add and Finish return false.
 */
#include "vekconv/core/contact_sheet.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "picture/picture_name.h"
#include "platform/screen/font8x8.h"

namespace vekconv {

namespace {

constexpr std::uint8_t kPaper = 255;
constexpr std::uint8_t kInk = 0;
constexpr std::uint8_t kEmptyBox = 170;
constexpr std::uint32_t kGlyph = 8;
// 10 mm at 300 dots an inch.
constexpr std::uint32_t kPaperMargin = 118;

// Needs at least one column, or the unsigned subtraction wraps; both layout functions see to that.
// Eight columns of 128 with gaps of 8 give 1080.
std::uint32_t GridWidth(const SheetLayout& layout) {
  return layout.columns * layout.box + (layout.columns - 1) * layout.gap;
}

vekshow::BoundedText ExitNote(int exitCode, bool judged) {
  vekshow::BoundedText note = vekshow::MakeText("Exit ");
  if (judged) {
    vekshow::AppendDecimal(note, exitCode);
  } else {
    vekshow::AppendChar(note, '-');
  }
  return note;
}

}  // namespace

SheetLayout ImageSheetLayout(std::uint32_t columns) {
  SheetLayout layout;
  layout.columns = std::max(1u, columns);
  layout.pageWidth = 2 * layout.margin + GridWidth(layout);
  return layout;
}

SheetLayout PaperSheetLayout(std::uint32_t columns) {
  SheetLayout layout;
  layout.columns = std::max(1u, columns);
  layout.fontScale = 3;
  layout.gap = 24;
  layout.margin = kPaperMargin;
  layout.pageWidth = kPaperWidth;
  layout.pageHeight = kPaperHeight;
  const std::uint32_t room = kPaperWidth - 2 * kPaperMargin;
  const std::uint32_t gaps = (layout.columns - 1) * layout.gap;
  // Six columns leave (2244 - 120) / 6 = 354 pixels a box. The comparison keeps the subtraction
  // from wrapping when the gaps alone fill the page.
  layout.box = gaps < room ? std::max(1u, (room - gaps) / layout.columns) : 1;
  return layout;
}

std::uint32_t LabelCharacters(const SheetLayout& layout) { return layout.box / (kGlyph * layout.fontScale); }

vekshow::BoundedText SheetLabel(const char* given, std::uint32_t characters) {
  const char* last = given;
  for (const char* at = given; *at != '\0'; ++at)
    if (*at == '/' || *at == '\\') last = at + 1;
  vekshow::BoundedText name;
  vekshow::TakeNameArgument(last, name);
  vekshow::ResolvePictureName(name);
  // With room for 4 characters "PICTURE.VEK" becomes "PIC~"; with room for none the label is
  // empty.
  if (name.length > characters) {
    name.length = static_cast<std::uint8_t>(characters);
    if (characters > 0) name.chars[characters - 1] = '~';
  }
  return name;
}

bool CellRows::Begin(const RowShape& shape) {
  if (shape.pixels != Pixels::kGreys) return false;
  cell_.width = shape.width;
  cell_.height = shape.height;
  cell_.greys.clear();
  cell_.greys.reserve(static_cast<std::size_t>(shape.width) * shape.height);
  return true;
}

bool CellRows::Row(const std::uint8_t* pixels) {
  cell_.greys.insert(cell_.greys.end(), pixels, pixels + cell_.width);
  return true;
}

SheetCell CellOf(const ReportRecord& record, const char* viewerName, const SheetLayout& layout,
                 vekshow::FileSystem* files, const std::atomic<bool>& cancel) {
  SheetCell cell;
  cell.label = SheetLabel(viewerName, LabelCharacters(layout));
  cell.judged = record.judged;
  cell.exitCode = record.exitCode;
  cell.shown = record.judged && record.notShown == NotShown::kShown;
  if (!cell.shown || files == nullptr) return cell;
  Options thumbnail;
  thumbnail.thumbnail = static_cast<int>(layout.box);
  CellRows into(cell);
  // A failure can come after some rows have been taken in. Clearing the size along with the greys
  // leaves a shown cell of height 0, for which DrawCellLine draws nothing.
  if (!MakePictureRows(*files, viewerName, Target::kThumbnail, thumbnail, into, cancel).ok) {
    cell.width = cell.height = 0;
    cell.greys.clear();
  }
  return cell;
}

// Fixes the page size before a cell is seen, because BeginPage needs it; an image sheet must
// therefore not be given more cells than announced. 20 cells in 8 columns of 128 make 3 grid rows,
// 3 * 148 - 8 = 436 lines, and a page of 452 with its margins.
ContactSheet::ContactSheet(const SheetLayout& layout, std::size_t cells, SheetPages& out) : layout_(layout), out_(out) {
  width_ = layout.pageWidth;
  left_ = (width_ - std::min(width_, GridWidth(layout))) / 2;
  const std::uint32_t pitch = CellHeight() + layout.gap;
  if (layout.pageHeight == 0) {
    const std::size_t gridRows = (cells + layout.columns - 1) / layout.columns;
    const std::size_t rows = gridRows > 0 ? gridRows * std::size_t{pitch} - layout.gap : 0;
    height_ = static_cast<std::uint32_t>(std::size_t{2} * layout.margin + rows);
    gridRowsPerPage_ = std::numeric_limits<std::uint32_t>::max();
  } else {
    height_ = layout.pageHeight;
    // The last grid row needs no gap below it, so one gap is added to the room: (3508 - 236 + 24)
    // / 414 gives 7 grid rows with six columns.
    gridRowsPerPage_ = std::max(1u, (height_ - 2 * layout.margin + layout.gap) / pitch);
  }
  line_.assign(width_, kPaper);
}

std::uint32_t ContactSheet::CellHeight() const { return layout_.box + (4 + kGlyph) * layout_.fontScale; }

bool ContactSheet::Add(SheetCell cell) {
  if (failed_) return false;
  row_.push_back(std::move(cell));
  if (row_.size() == layout_.columns) return DrawGridRow();
  return true;
}

// Counts what it writes in rowsOnPage_, from which the blank rest of a page is worked out.
bool ContactSheet::PaperRows(std::uint32_t count) {
  std::fill(line_.begin(), line_.end(), kPaper);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!out_.Row(line_.data())) return false;
    ++rowsOnPage_;
  }
  return true;
}

bool ContactSheet::DrawGridRow() {
  // A page is begun only when a grid row is there to go on it, so a run that exactly fills a page
  // leaves no empty one behind.
  if (!pageOpen_) {
    if (!out_.BeginPage(width_, height_) || !PaperRows(layout_.margin)) return !(failed_ = true);
    pageOpen_ = true;
    ++pages_;
  } else if (!PaperRows(layout_.gap)) {
    return !(failed_ = true);
  }
  for (std::uint32_t y = 0; y < CellHeight(); ++y) {
    std::fill(line_.begin(), line_.end(), kPaper);
    for (std::size_t i = 0; i < row_.size(); ++i)
      DrawCellLine(row_[i], y, line_.data() + left_ + i * (layout_.box + layout_.gap));
    if (!out_.Row(line_.data())) return !(failed_ = true);
    ++rowsOnPage_;
  }
  row_.clear();
  if (++gridRowsOnPage_ == gridRowsPerPage_) {
    if (!PaperRows(height_ - rowsOnPage_) || !out_.EndPage()) return !(failed_ = true);
    pageOpen_ = false;
    gridRowsOnPage_ = 0;
    rowsOnPage_ = 0;
  }
  return true;
}

void ContactSheet::DrawText(const vekshow::BoundedText& text, std::uint32_t y, std::uint8_t ink,
                            std::uint8_t* line) const {
  const std::uint32_t scale = layout_.fontScale;
  const std::uint32_t fits = std::min<std::uint32_t>(text.length, LabelCharacters(layout_));
  // Centres the text: 8 characters at scale 1 take 64 of 128 pixels and start at 32. `fits` keeps
  // the subtraction from going below zero.
  const std::uint32_t left = (layout_.box - fits * kGlyph * scale) / 2;
  // Each font row serves `scale` lines in turn, and its highest bit is the leftmost dot. Callers
  // pass y below 8 * scale.
  const std::uint32_t glyphRow = y / scale;
  for (std::uint32_t i = 0; i < fits; ++i) {
    const unsigned char bits = vekshow::kFont8x8[text.chars[i]][glyphRow];
    for (std::uint32_t col = 0; col < kGlyph; ++col) {
      if ((bits & (0x80u >> col)) == 0) continue;
      std::memset(line + left + (std::size_t{i} * kGlyph + col) * scale, ink, scale);
    }
  }
}

void ContactSheet::DrawCellLine(const SheetCell& cell, std::uint32_t y, std::uint8_t* line) const {
  const std::uint32_t box = layout_.box;
  const std::uint32_t scale = layout_.fontScale;
  const std::uint32_t labelTop = box + 4 * scale;
  // From the top a cell is the box, a blank strip of 4 * scale lines, then the label.
  if (y >= labelTop) return DrawText(cell.label, y - labelTop, kInk, line);
  if (y >= box) return;
  if (!cell.shown) {
    std::memset(line, kEmptyBox, box);
    const std::uint32_t noteTop = (box - std::min(box, kGlyph * scale)) / 2;
    if (y >= noteTop && y < noteTop + kGlyph * scale)
      DrawText(ExitNote(cell.exitCode, cell.judged), y - noteTop, kInk, line);
    return;
  }
  const std::uint32_t top = (box - std::min(box, cell.height)) / 2;
  if (y < top || y >= top + cell.height) return;
  const std::uint32_t width = std::min(box, cell.width);
  std::memcpy(line + (box - width) / 2, cell.greys.data() + static_cast<std::size_t>(y - top) * cell.width, width);
}

bool ContactSheet::Finish() {
  if (failed_) return false;
  if (!row_.empty() && !DrawGridRow()) return false;
  // A run without cells still gets one blank page.
  if (!pageOpen_ && pages_ == 0) {
    if (!out_.BeginPage(width_, height_)) return !(failed_ = true);
    pageOpen_ = true;
    ++pages_;
  }
  if (pageOpen_) {
    if (!PaperRows(height_ - rowsOnPage_) || !out_.EndPage()) return !(failed_ = true);
    pageOpen_ = false;
  }
  return out_.EndSheet() || !(failed_ = true);
}

}  // namespace vekconv
