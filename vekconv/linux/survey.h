// The survey of a run: the report of every file (--report, CSV or JSON by
// its extension, "-" for CSV on standard output) and the contact sheet
// (--contact-sheet, PNG or PDF). Each worker looks at the files it takes
// as the viewer does (JudgePicture), digests the pixels of a picture shown
// and makes its thumbnail; the sheet is drawn in the files' order as they
// come in, and the report is written once the run is done, with its
// duplicates grouped.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vekconv/core/contact_sheet.h"
#include "vekconv/core/report.h"
#include "vekconv/linux/file_sink.h"
#include "vekconv/linux/output_file.h"
#include "vekconv/linux/plan.h"
#include "vekconv/linux/sheet_pages.h"

namespace vekconv {

// What became of a job's conversion, for its record.
struct ConversionNote {
  std::string output;   // made, or left as it was (-n)
  std::string failure;  // why it failed
};

// The report's form by the name of its file: JSON for .json, CSV for .csv
// and for standard output, none for any other name.
enum class ReportKind : std::uint8_t { kNone, kCsv, kJson };
ReportKind ReportKindOf(const std::string& path);

// The report and the sheet as JSON and text: the records' fields (report.h)
// under "files", the summary's under "summary".
std::string JsonOf(const std::vector<ReportRecord>& records, const ReportSummary& summary);

class Survey {
 public:
  Survey(const RunSettings& settings, const std::atomic<bool>& cancel);
  ~Survey();
  Survey(const Survey&) = delete;
  Survey& operator=(const Survey&) = delete;

  // Before anything is read: false with `reason` when the report or the
  // sheet is there already and --force is not given.
  static bool OutputsFree(const RunSettings& settings, std::string* reason);

  // Opens the sheet's output, for the cells of `files` jobs (all but
  // kNoFile: the whole plan); `slot` is the temporary slot it may take
  // (output_file.h). False with `reason`.
  bool Begin(std::size_t files, std::size_t slot, std::string* reason);

  // Looks at `job`, the run's job `index`; from any worker, once for each
  // job.
  void Look(std::size_t index, const PlannedJob& job, const ConversionNote& conversion);

  // After the last job: the sheet finished and the report written. False
  // with `reason`.
  bool End(std::string* reason);
  // "vekconv: 4,212 pictures, ...": once End has grouped the duplicates.
  const std::string& Summary() const { return summary_; }

 private:
  void Drain();

  const RunSettings& settings_;
  const std::atomic<bool>& cancel_;
  SheetLayout layout_;

  // By the jobs' numbers, as they are looked at.
  std::mutex mutex_;
  std::vector<ReportRecord> records_;
  std::vector<SheetCell> cells_;
  std::vector<bool> looked_;
  std::vector<bool> noFile_;
  std::size_t next_ = 0;  // the next job whose cell goes on the sheet

  OutputFile sheetFile_;
  std::unique_ptr<FileSink> sheetSink_;
  std::unique_ptr<SheetPages> sheetPages_;
  std::unique_ptr<ContactSheet> sheet_;
  bool sheetFailed_ = false;
  std::string sheetFailure_;
  std::string summary_;
};

}  // namespace vekconv
