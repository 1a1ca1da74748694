/*
 * Writes the pages of a contact sheet to a ByteSink, either as a PNG through PngWriter or as a PDF
 * through Cairo. A page is BeginPage, a Row for each line of greys from the top down, then
 * EndPage. The PDF kind gathers a page in an image surface in memory and paints it onto the
 * document in EndPage; EndSheet must follow the last page to complete the document. After a false
 * return Failure() gives the reason.
 */
#include "vekconv/linux/sheet_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <malloc.h>

#include <vector>

#include "vekconv/core/outputs.h"
#include "vekconv/linux/png_writer.h"

namespace vekconv {

namespace {

// A page goes straight through to the PNG writer. Each BeginPage starts a PNG of its own in `out`,
// so the sheet has to be a single page.
class ImagePages final : public SheetPages {
 public:
  explicit ImagePages(ByteSink& out) : out_(out) {}

  bool BeginPage(std::uint32_t width, std::uint32_t height) override {
    return png_.Start(out_, width, height, PngWriter::Kind::kGrey8);
  }
  bool Row(const std::uint8_t* greys) override { return png_.WriteRow(greys); }
  bool EndPage() override { return png_.Finish(); }
  std::string Failure() const override { return png_.Error(); }

 private:
  ByteSink& out_;
  PngWriter png_;
};

// A4 in PDF's points, 72 an inch.
constexpr double kPointsPerDot = 72.0 / kPaperDotsPerInch;

// Owns one PDF surface for the whole document and one image surface for the page being filled.
class PaperPages final : public SheetPages {
 public:
  explicit PaperPages(ByteSink& out) : out_(out) {}
  // Destroying a PDF surface that was not finished finishes it, which can still call OnWrite;
  // `out` must therefore be alive here.
  ~PaperPages() override {
    DropPage();
    if (pdf_ != nullptr) cairo_surface_destroy(pdf_);
  }
  // Cairo holds `this` for OnWrite and both surfaces are destroyed here, so a copy would destroy
  // them twice.
  PaperPages(const PaperPages&) = delete;
  PaperPages& operator=(const PaperPages&) = delete;

  bool BeginPage(std::uint32_t width, std::uint32_t height) override {
    if (pdf_ == nullptr) {
      // Made with the first page, whose size in points the document keeps for the pages after it.
      // At 300 dots an inch, 2480 dots are 595.2 points.
      pdf_ = cairo_pdf_surface_create_for_stream(OnWrite, this, width * kPointsPerDot, height * kPointsPerDot);
      if (!Works(cairo_surface_status(pdf_))) return false;
    }
    // Frees a page that was begun but never reached EndPage.
    DropPage();
    page_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
    if (!Works(cairo_surface_status(page_))) return false;
    stride_ = static_cast<std::size_t>(cairo_image_surface_get_stride(page_));
    width_ = width;
    row_ = 0;
    // Cairo asks for a flush before its pixels are written directly, and for
    // cairo_surface_mark_dirty afterwards, which EndPage calls.
    cairo_surface_flush(page_);
    return true;
  }

  bool Row(const std::uint8_t* greys) override {
    // Rows are stride_ bytes apart, which may be more than the pixels take. Needs a page begun
    // with success, and no more rows than its height.
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(page_) + row_++ * stride_);
    // Puts the grey into red, green and blue alike: 0x80 becomes 0x808080.
    for (std::uint32_t x = 0; x < width_; ++x) pixels[x] = 0x010101u * greys[x];
    return true;
  }

  bool EndPage() override {
    cairo_surface_mark_dirty(page_);
    cairo_t* cr = cairo_create(pdf_);
    // One unit is now one dot, so the image's pixels land on the paper at the sheet's resolution.
    cairo_scale(cr, kPointsPerDot, kPointsPerDot);
    cairo_set_source_surface(cr, page_, 0, 0);
    // Dot for dot: a viewer shows the cells' pixels as they are.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_show_page(cr);
    // Read before the context is destroyed, but judged only after the page is freed, so that a
    // failure frees it too.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    DropPage();
    // A page is tens of megabytes, made and given back page after page: the
    // memory goes back to the system at once, or a long sheet would keep
    // the freed pages of every thread that drew one.
    malloc_trim(0);
    if (!Works(status)) return false;
    cairo_surface_flush(pdf_);
    return Works(cairo_surface_status(pdf_));
  }

  std::string Failure() const override { return failure_; }

  // The document's end.
  bool EndSheet() override {
    // Without a page there is no document, and nothing is written.
    if (pdf_ == nullptr) return true;
    // Writes the rest of the document through OnWrite, so the sink can still fail here.
    cairo_surface_finish(pdf_);
    return Works(cairo_surface_status(pdf_));
  }

 private:
  static cairo_status_t OnWrite(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PaperPages*>(closure);
    if (self->out_.Write(data, length)) return CAIRO_STATUS_SUCCESS;
    self->failure_ = self->out_.Failure();
    return CAIRO_STATUS_WRITE_ERROR;
  }

  bool Works(cairo_status_t status) {
    if (status == CAIRO_STATUS_SUCCESS) return true;
    // The first reason stays: the sink's own text, stored by OnWrite, says more than Cairo's
    // general write error.
    if (failure_.empty()) failure_ = cairo_status_to_string(status);
    return false;
  }

  void DropPage() {
    if (page_ != nullptr) cairo_surface_destroy(page_);
    page_ = nullptr;
  }

  ByteSink& out_;
  cairo_surface_t* pdf_ = nullptr;
  cairo_surface_t* page_ = nullptr;
  std::size_t stride_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t row_ = 0;
  std::string failure_;
};

}  // namespace

SheetKind SheetKindOf(const std::string& path) {
  if (HasExtension(path, ".pdf")) return SheetKind::kPaper;
  if (HasExtension(path, ".png")) return SheetKind::kImage;
  return SheetKind::kNone;
}

// Kinds other than kPaper, kNone included, give an image.
std::unique_ptr<SheetPages> MakeSheetPages(SheetKind kind, ByteSink& out) {
  if (kind == SheetKind::kPaper) return std::make_unique<PaperPages>(out);
  return std::make_unique<ImagePages>(out);
}

}  // namespace vekconv
