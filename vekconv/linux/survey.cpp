/*
 * Looks at the inputs of a run and makes the report and the contact sheet of them. Begin opens the
 * sheet, Look is called once a job with its index, from several threads if wanted, and End writes
 * the results after the last Look has returned. Records and cells are stored by index under a
 * mutex, so both outputs follow the order of the jobs however the Looks finish. Drain passes cells
 * on to the sheet as soon as those before them are there.
 */
#include "vekconv/linux/survey.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "vekconv/core/system_error.h"
#include "vekconv/linux/host_texts.h"
#include "vekconv/linux/pixel_sha256.h"

namespace vekconv {

namespace {

// An ordered object keeps the fields in the order FieldsOf gives them; a field without a value is
// written as null, not left out.
nlohmann::ordered_json JsonObjectOf(const std::vector<ReportField>& fields) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const ReportField& field : fields) {
    nlohmann::ordered_json& value = object[field.name];
    switch (field.kind) {
      case ReportField::Kind::kNone: value = nullptr; break;
      case ReportField::Kind::kText: value = field.text; break;
      case ReportField::Kind::kNumber: value = field.number; break;
      case ReportField::Kind::kFlag: value = field.flag; break;
    }
  }
  return object;
}

// Rounds down, also before 1970, where plain division rounds towards zero: -1500000000 ns give -1
// - 1 = -2 s.
std::int64_t WholeSeconds(std::int64_t nanoseconds) {
  return nanoseconds / 1000000000 - (nanoseconds % 1000000000 < 0 ? 1 : 0);
}

// lstat does not follow links, so a link to nothing still counts as a file in the way. An unset
// path and standard output never do.
bool Exists(const std::string& path) {
  struct stat status {};
  return !path.empty() && path != "-" && lstat(path.c_str(), &status) == 0;
}

}  // namespace

ReportKind ReportKindOf(const std::string& path) {
  if (path == "-" || HasExtension(path, ".csv")) return ReportKind::kCsv;
  if (HasExtension(path, ".json")) return ReportKind::kJson;
  return ReportKind::kNone;
}

std::string JsonOf(const std::vector<ReportRecord>& records, const ReportSummary& summary) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  nlohmann::ordered_json& files = document["files"] = nlohmann::ordered_json::array();
  for (const ReportRecord& record : records) files.push_back(JsonObjectOf(FieldsOf(record)));
  // Added only when `files` is no longer used: an ordered object keeps its members in a vector,
  // and a new one may move them.
  document["summary"] = JsonObjectOf(FieldsOf(summary));
  // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// 0 columns means the kind's own number. The layout is set even without a sheet, since Look hands
// it to CellOf for every job.
Survey::Survey(const RunSettings& settings, const std::atomic<bool>& cancel) : settings_(settings), cancel_(cancel) {
  if (SheetKindOf(settings.sheet) == SheetKind::kPaper) {
    layout_ = PaperSheetLayout(settings.columns > 0 ? settings.columns : kPaperSheetColumns);
  } else {
    layout_ = ImageSheetLayout(settings.columns > 0 ? settings.columns : kImageSheetColumns);
  }
}

Survey::~Survey() = default;

// Names the first output already there, the report before the sheet.
bool Survey::OutputsFree(const RunSettings& settings, std::string* reason) {
  if (settings.force) return true;
  for (const std::string* path : {&settings.report, &settings.sheet}) {
    if (!Exists(*path)) continue;
    *reason = *path + " exists (use --force to replace it)";
    return false;
  }
  return true;
}

// Without a sheet sheet_ stays null, which Look, Drain and End test. The file, sink, pages and
// sheet are made in this order because each is built on the one before.
bool Survey::Begin(std::size_t files, std::size_t slot, std::string* reason) {
  if (settings_.sheet.empty()) return true;
  if (!sheetFile_.Create(settings_.sheet, slot, reason)) return false;
  sheetSink_ = std::make_unique<FileSink>(sheetFile_.File());
  sheetPages_ = MakeSheetPages(SheetKindOf(settings_.sheet), *sheetSink_);
  sheet_ = std::make_unique<ContactSheet>(layout_, files, *sheetPages_);
  return true;
}

void Survey::Look(std::size_t index, const PlannedJob& job, const ConversionNote& conversion) {
  ReportRecord record;
  // A job without a file keeps a blank record. It still takes up its index, or Drain would wait
  // for it forever; noFile_ keeps it out of both outputs.
  if (job.kind != InputKind::kNoFile) {
    record.file = FileNameToUtf8(job.input);
    record.size = job.size;
    record.hasTime = job.hasTime;
    record.modified = WholeSeconds(job.modifiedNs);
    record.converting = settings_.Converts();
    record.output = FileNameToUtf8(conversion.output);
    record.failure = conversion.failure;
  }
  const std::string viewerName = CodePage437NameOf(job.viewerName);
  if (job.kind == InputKind::kRefused) RecordUnreadFile(job.failure, record);
  std::unique_ptr<vekshow::FileSystem> files;
  if (job.kind == InputKind::kPath || job.kind == InputKind::kMember) {
    Job source;
    source.input = job.input;
    if (job.kind == InputKind::kMember) {
      source.store = job.store;
      source.bytes = job.bytes;
    }
    files = FilesOf(source);
    Sha256Digest digest;
    LookAtPicture(*files, viewerName.c_str(), &digest, HostCodePage437(), cancel_, record);
    // Nothing is stored for a cancelled look, so Drain goes no further than this index.
    if (cancel_.load()) return;
  }
  SheetCell cell = CellOf(record, viewerName.c_str(), layout_, sheet_ != nullptr ? files.get() : nullptr, cancel_);
  // Taken only now, so that the reading and drawing above run side by side and only the storing
  // waits.
  std::lock_guard<std::mutex> lock(mutex_);
  // Looks may end out of order: if index 5 comes first, the lists grow to 6 and 0 to 4 stay marked
  // as not looked at.
  if (index >= looked_.size()) {
    records_.resize(index + 1);
    cells_.resize(index + 1);
    looked_.resize(index + 1, false);
    noFile_.resize(index + 1, false);
  }
  records_[index] = std::move(record);
  cells_[index] = std::move(cell);
  looked_[index] = true;
  noFile_[index] = job.kind == InputKind::kNoFile;
  Drain();
}

// Needs mutex_ held. With 0 and 2 looked at it adds 0 and stops at 1; once 1 is there, it adds 1
// and 2. After a failure of the sheet it still moves on but adds nothing.
void Survey::Drain() {
  for (; next_ < looked_.size() && looked_[next_]; ++next_) {
    if (sheet_ == nullptr || sheetFailed_ || noFile_[next_]) continue;
    if (!sheet_->Add(std::move(cells_[next_]))) {
      sheetFailed_ = true;
      sheetFailure_ = settings_.sheet + ": " + sheetPages_->Failure();
    }
    // Lets go of what the cell held, so that a long run does not keep the cells already on the
    // sheet.
    cells_[next_] = SheetCell{};
  }
}

// Can run only once, since it moves the records out, and takes no lock, so no Look may still be
// running.
bool Survey::End(std::string* reason) {
  std::vector<ReportRecord> records;
  records.reserve(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (!noFile_[i]) records.push_back(std::move(records_[i]));
  GroupDuplicates(records);
  const ReportSummary summary = SummaryOf(records);
  // Set before anything is written, so the summary is there even if an output fails.
  summary_ = SummaryLine(summary);

  if (sheet_ != nullptr) {
    if (!sheetFailed_ && !sheet_->Finish()) {
      sheetFailed_ = true;
      sheetFailure_ = settings_.sheet + ": " + sheetPages_->Failure();
    }
    if (sheetFailed_) {
      // A sheet that failed is given up and never committed, and the report is not written either.
      sheetFile_.Abandon();
      *reason = sheetFailure_;
      return false;
    }
    // The sheet is committed before the report, so it stays if the report then fails.
    if (!sheetFile_.Commit(settings_.force, reason)) return false;
  }
  if (settings_.report.empty()) return true;
  const std::string text =
      ReportKindOf(settings_.report) == ReportKind::kJson ? JsonOf(records, summary) : CsvOf(records);
  if (settings_.report == "-") {
    // Cleared so that an old error is not reported; a failure that sets none is given as EIO. The
    // flush brings out errors that the buffer would hide.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    *reason = "standard output: " + SystemFailure("write", errno != 0 ? errno : EIO);
    return false;
  }
  OutputFile file;
  if (!file.Create(settings_.report, 0, reason)) return false;
  if (std::fwrite(text.data(), 1, text.size(), file.File()) != text.size()) {
    *reason = settings_.report + ": " + SystemFailure("write", errno != 0 ? errno : EIO);
    return false;
  }
  return file.Commit(settings_.force, reason);
}

}  // namespace vekconv
