// The survey of the gallery, as vekconv's of its inputs: the report of
// every file (the records, their duplicates, the summary line and the CSV
// of vekconv's core, report.h) and the contact sheet (contact_sheet.h),
// whose rows go on to the page's PNG encoder a stretch at a time. Each file
// is looked at as vekconv looks at the file it is given: the one file,
// whatever name the viewer asks for, given the name vekconv's viewer would
// be given (its path, or for a member of an archive its path in the folder
// the archive unpacks as).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vekconv/core/code_page_text.h"
#include "vekconv/core/contact_sheet.h"
#include "vekconv/core/pixel_digest.h"
#include "vekconv/core/report.h"
#include "web/host/handed_files.h"
#include "web/page_outputs.h"

namespace vekshow {

// Code page 437 by the page's table.
class PageCodePage final : public vekconv::CodePage437 {
 public:
  char32_t CharacterOf(std::uint8_t byte) const override;
  int ByteOf(char32_t character) const override;
};

// A file of the survey as the page has it: the report's name for it
// (UTF-8, a path or ARCHIVE:MEMBER), the name the viewer would be given,
// its size and time.
struct SurveyedFile {
  std::string file;
  std::u32string viewerName;
  std::uint64_t size = 0;
  bool hasTime = false;
  std::int64_t modified = 0;  // seconds since 1970, UTC
};

class PageSurvey {
 public:
  PageSurvey();
  ~PageSurvey();
  PageSurvey(const PageSurvey&) = delete;
  PageSurvey& operator=(const PageSurvey&) = delete;

  // A sheet of `cells` cells in `columns` columns, its rows to `out`.
  void BeginSheet(std::uint32_t columns, std::size_t cells, PackedRowSink& out);

  // Looks at a handed-in file: its record, its pixels' digest where
  // `digest` is given, and its cell where a sheet is begun. False once the
  // sheet's rows could not go on.
  bool Look(const SurveyedFile& surveyed, HandedBytes& bytes, vekconv::PixelDigest* digest);
  // A member of an archive that was not unpacked, for `reason`.
  bool LookAtRefused(const SurveyedFile& surveyed, const std::string& reason);

  // After the last file: the rest of the sheet.
  bool EndSheet();

  // The report: the records with their duplicates grouped, as CSV; the
  // summary line.
  std::string Csv();
  std::string Summary();

 private:
  bool AddCell(const vekconv::ReportRecord& record, const std::string& viewerName, HandedBytes* bytes);

  PageCodePage codePage_;
  std::vector<vekconv::ReportRecord> records_;
  vekconv::SheetLayout layout_;
  std::unique_ptr<vekconv::SheetPages> pages_;
  std::unique_ptr<vekconv::ContactSheet> sheet_;
};

}  // namespace vekshow
