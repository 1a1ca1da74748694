// A contact sheet: the pictures of a run in a grid, in the order of the
// run, each as vekconv's thumbnail of the cell's size, under its name as the
// viewer shows it, written in the viewer's 8x8 font. An image sheet is one
// page as tall as its cells need; a paper sheet has pages of A4 at 300 dpi.
// The sheet is grey: white paper, black names; a file that is not shown
// has a light grey box with its exit code ("Exit 2") in place of a picture.
//
// The cells are handed over in order and drawn one row of the grid at a
// time, so memory does not grow with the run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/bounded_text.h"
#include "vekconv/core/picture_rows.h"
#include "vekconv/core/report.h"

namespace vekconv {

struct SheetLayout {
  std::uint32_t columns = 8;
  std::uint32_t box = 128;      // a picture fits box x box (vekconv --thumbnail box)
  std::uint32_t fontScale = 1;  // the 8x8 font, each dot this many pixels square
  std::uint32_t gap = 8;        // between cells
  std::uint32_t margin = 8;     // around the grid
  std::uint32_t pageWidth = 0;
  std::uint32_t pageHeight = 0;  // 0: one page, as tall as its cells need
};

inline constexpr std::uint32_t kImageSheetColumns = 8;
inline constexpr std::uint32_t kPaperSheetColumns = 6;
// A4 at 300 dots an inch.
inline constexpr std::uint32_t kPaperWidth = 2480;
inline constexpr std::uint32_t kPaperHeight = 3508;
inline constexpr std::uint32_t kPaperDotsPerInch = 300;

// An image: cells of 128 (the thumbnails of the page's gallery), the font
// at its own size. Paper: the width of A4 shared by the columns, margins of
// 10 mm, the font three times its size.
SheetLayout ImageSheetLayout(std::uint32_t columns);
SheetLayout PaperSheetLayout(std::uint32_t columns);

// The characters of a name that fit under a cell.
std::uint32_t LabelCharacters(const SheetLayout& layout);

// The name under a picture's cell: the last part of the name it was given
// (behind the last slash or backslash), resolved as the viewer resolves it,
// code page 437 ("BILD.VEK"); cut to `characters`, its last one then "~".
vekshow::BoundedText SheetLabel(const char* given, std::uint32_t characters);

struct SheetCell {
  bool shown = false;
  // The thumbnail's greys, width x height; for a picture shown.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> greys;
  vekshow::BoundedText label;
  bool judged = false;  // the exit code is known
  int exitCode = 0;
};

// Takes a thumbnail's rows (vekconv's own, Target::kThumbnail) into a cell.
class CellRows final : public RowConsumer {
 public:
  explicit CellRows(SheetCell& cell) : cell_(cell) {}
  bool Begin(const RowShape& shape) override;
  bool Row(const std::uint8_t* pixels) override;
  bool End() override { return true; }
  std::string Failure() const override { return "a thumbnail holds greys"; }

 private:
  SheetCell& cell_;
};

// The cell of a file looked at for a report, under the name the viewer
// would be given (code page 437); a picture shown gets its thumbnail from
// `files` (a picture without rows has none: its box stays empty).
SheetCell CellOf(const ReportRecord& record, const char* viewerName, const SheetLayout& layout,
                 vekshow::FileSystem* files, const std::atomic<bool>& cancel);

// Where the pages of a sheet go, row by row, in 8-bit grey.
class SheetPages {
 public:
  virtual ~SheetPages() = default;
  virtual bool BeginPage(std::uint32_t width, std::uint32_t height) = 0;
  virtual bool Row(const std::uint8_t* greys) = 0;
  virtual bool EndPage() = 0;
  // After the last page.
  virtual bool EndSheet() { return true; }
  virtual std::string Failure() const = 0;
};

class ContactSheet {
 public:
  // A sheet of `cells` cells; an image sheet's height follows from them.
  ContactSheet(const SheetLayout& layout, std::size_t cells, SheetPages& out);

  // The next cell. False once the pages' writing failed.
  bool Add(SheetCell cell);
  // After the last cell: the rest of the last page.
  bool Finish();

  std::uint32_t PageWidth() const { return width_; }
  std::uint32_t PageHeight() const { return height_; }
  std::size_t Pages() const { return pages_; }

 private:
  std::uint32_t CellHeight() const;
  bool DrawGridRow();
  bool PaperRows(std::uint32_t count);
  void DrawCellLine(const SheetCell& cell, std::uint32_t y, std::uint8_t* line) const;
  void DrawText(const vekshow::BoundedText& text, std::uint32_t y, std::uint8_t ink, std::uint8_t* line) const;

  SheetLayout layout_;
  SheetPages& out_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t left_ = 0;  // where the grid starts
  std::uint32_t gridRowsPerPage_ = 0;
  std::size_t pages_ = 0;
  std::uint32_t gridRowsOnPage_ = 0;
  std::uint32_t rowsOnPage_ = 0;
  bool pageOpen_ = false;
  bool failed_ = false;
  std::vector<SheetCell> row_;
  std::vector<std::uint8_t> line_;
};

}  // namespace vekconv
