/*
 * Surveys files one at a time: each look fills a record that is kept for the CSV and the summary,
 * and draws a cell as well where a sheet was begun. The contact sheet's pages go through
 * PackedPages, which gathers grey rows and passes them to the sink in stretches. BeginSheet has to
 * come before the files whose cells are wanted, and EndSheet after the last of them. Without a
 * sheet the records still grow and the cell steps simply succeed.
 */
#include "web/page_survey.h"

#include <algorithm>
#include <atomic>

#include "platform/text/code_page_437.h"

namespace vekshow {

namespace {

const std::atomic<bool> kNever{false};

// A sheet's pages in 8-bit grey, handed on a stretch of rows at a time.
class PackedPages final : public vekconv::SheetPages {
 public:
  explicit PackedPages(PackedRowSink& out) : out_(out) {}

  bool BeginPage(std::uint32_t width, std::uint32_t height) override {
    PackedShape shape;
    shape.width = width;
    shape.height = height;
    shape.depth = 8;
    width_ = width;
    // The inner max keeps a width of 0 from dividing by zero; the outer one makes a row wider than
    // kRowStretchBytes, whose quotient is 0, a stretch of its own.
    stretchRows_ = std::max<std::size_t>(1, kRowStretchBytes / std::max<std::size_t>(1, width));
    stretch_.clear();
    stretch_.reserve(stretchRows_ * width);
    return out_.Begin(shape);
  }
  bool Row(const std::uint8_t* greys) override {
    stretch_.insert(stretch_.end(), greys, greys + width_);
    // The sink is asked only when the stretch is full, so its refusal shows at that row or at
    // EndPage, not before.
    return stretch_.size() < stretchRows_ * width_ || Flush();
  }
  bool EndPage() override { return Flush(); }
  std::string Failure() const override { return "the page took no more rows"; }

 private:
  bool Flush() {
    // Nothing is left at EndPage when the last row just filled a stretch. A width of 0 also ends
    // here, before the division by it.
    if (stretch_.empty()) return true;
    const auto count = static_cast<std::uint32_t>(stretch_.size() / width_);
    const bool taken = out_.Rows(stretch_.data(), stretch_.size(), count);
    stretch_.clear();
    return taken;
  }

  PackedRowSink& out_;
  std::size_t width_ = 0;
  std::size_t stretchRows_ = 1;
  std::vector<std::uint8_t> stretch_;
};

// The name as the viewer would be given it: the argument in code page 437.
std::string ViewerArgument(const std::u32string& name) {
  BoundedText argument;
  GivenCharacters spelling;
  TakeGivenName(name, argument, spelling);
  return std::string(reinterpret_cast<const char*>(argument.chars), argument.length);
}

vekconv::ReportRecord RecordOf(const SurveyedFile& surveyed) {
  vekconv::ReportRecord record;
  record.file = vekconv::WellFormedUtf8(surveyed.file);
  record.size = surveyed.size;
  record.hasTime = surveyed.hasTime;
  record.modified = surveyed.modified;
  return record;
}

}  // namespace

char32_t PageCodePage::CharacterOf(std::uint8_t byte) const { return UnicodeOfCodePage437(byte); }

int PageCodePage::ByteOf(char32_t character) const {
  const int byte = CodePage437OfUnicode(character);
  // Only the upper half counts: é gives 130, while A, at 65, gives -1.
  return byte >= 128 ? byte : -1;
}

PageSurvey::PageSurvey() = default;
PageSurvey::~PageSurvey() = default;

void PageSurvey::BeginSheet(std::uint32_t columns, std::size_t cells, PackedRowSink& out) {
  layout_ = vekconv::ImageSheetLayout(columns);
  // PackedPages keeps a reference to `out`, so the sink has to live until the sheet is ended.
  pages_ = std::make_unique<PackedPages>(out);
  sheet_ = std::make_unique<vekconv::ContactSheet>(layout_, cells, *pages_);
}

bool PageSurvey::AddCell(const vekconv::ReportRecord& record, const std::string& viewerName, HandedBytes* bytes) {
  if (sheet_ == nullptr) return true;
  std::unique_ptr<OneHandedFile> files;
  if (bytes != nullptr) files = std::make_unique<OneHandedFile>(*bytes);
  return sheet_->Add(vekconv::CellOf(record, viewerName.c_str(), layout_, files.get(), kNever));
}

bool PageSurvey::Look(const SurveyedFile& surveyed, HandedBytes& bytes, vekconv::PixelDigest* digest) {
  vekconv::ReportRecord record = RecordOf(surveyed);
  const std::string viewerName = ViewerArgument(surveyed.viewerName);
  OneHandedFile files(bytes);
  vekconv::LookAtPicture(files, viewerName.c_str(), digest, codePage_, kNever, record);
  // The cell is drawn from the filled record, so before the move below. The record is kept even
  // when drawing fails.
  const bool drawn = AddCell(record, viewerName, &bytes);
  records_.push_back(std::move(record));
  return drawn;
}

bool PageSurvey::LookAtRefused(const SurveyedFile& surveyed, const std::string& reason) {
  vekconv::ReportRecord record = RecordOf(surveyed);
  vekconv::RecordUnreadFile(reason, record);
  const bool drawn = AddCell(record, ViewerArgument(surveyed.viewerName), nullptr);
  records_.push_back(std::move(record));
  return drawn;
}

bool PageSurvey::EndSheet() { return sheet_ == nullptr || sheet_->Finish(); }

std::string PageSurvey::Csv() {
  // Grouped here and in Summary alike, so either may be asked first.
  vekconv::GroupDuplicates(records_);
  return vekconv::CsvOf(records_);
}

std::string PageSurvey::Summary() {
  vekconv::GroupDuplicates(records_);
  return vekconv::SummaryLine(vekconv::SummaryOf(records_));
}

}  // namespace vekshow
