/*
 * Turns the viewer's verdict on a picture into a ReportRecord, and a run's records into CSV, named
 * fields and a one-line summary. LookAtPicture judges the file, digests the pixels of a shown
 * picture if it is given a digest, and hands the results to RecordJudgement; RecordUnreadFile
 * fills the record of a file that was never judged. GroupDuplicates compares digests across
 * finished records, so it must run before SummaryOf and CsvOf, which read the groups it sets.
 */
#include "vekconv/core/report.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>

#include "picture/vek_format.h"
#include "platform/files/buffered_files.h"
#include "vekconv/core/picture_notes.h"
#include "vekconv/core/picture_rows.h"
#include "vekconv/core/system_error.h"

namespace vekconv {

namespace {

using vekshow::PictureVerdict;

// The summary's words for each kind, singular and plural.
struct Words {
  const char* one;
  const char* many;
};
// Indexed by the value of NotShown, so the entries must keep that enum's order; entry 0 stands for
// shown pictures, and SummaryLine skips it.
constexpr Words kNotShownWords[] = {
    {"shown", "shown"},
    {"not opened", "not opened"},
    {"not VEK file", "not VEK files"},
    {"bad format number", "bad format numbers"},
    {"cut short", "cut short"},
    {"read error", "read errors"},
    {"not unpacked", "not unpacked"},
};

// 4212 as "4,212".
std::string Grouped(std::size_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so a comma put in does not move the places still to come: 1234567
  // becomes 1234,567, then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string Counted(std::size_t count, const Words& words) {
  return Grouped(count) + " " + (count == 1 ? words.one : words.many);
}

std::string ExplanationOfFailure(vekshow::IoError error) {
  if (error == vekshow::kIoReadPastEnd)
    return "the file ends in the middle of the picture: it was cut short (read past the end of the file)";
  return "the file could not be read: " + SystemFailure("read", error);
}

// Makes the same test as ExplanationOfFailure, so that a record's kind and its words agree; the
// two must change together.
NotShown KindOfFailure(vekshow::IoError error) {
  return error == vekshow::kIoReadPastEnd ? NotShown::kCutShort : NotShown::kReadError;
}

// Adds the field in any case; one that is not present keeps its name and default kind, so lists
// made of different records have the same columns. The reference points into the vector and holds
// only until the next field is added.
ReportField& AddField(std::vector<ReportField>& fields, const char* name, bool present, ReportField::Kind kind) {
  ReportField& field = fields.emplace_back();
  field.name = name;
  if (present) field.kind = kind;
  return field;
}

void SetText(std::vector<ReportField>& fields, const char* name, bool present, std::string text) {
  ReportField& field = AddField(fields, name, present, ReportField::Kind::kText);
  if (present) field.text = std::move(text);
}

void SetNumber(std::vector<ReportField>& fields, const char* name, bool present, std::int64_t number) {
  AddField(fields, name, present, ReportField::Kind::kNumber).number = number;
}

void SetFlag(std::vector<ReportField>& fields, const char* name, bool flag) {
  AddField(fields, name, true, ReportField::Kind::kFlag).flag = flag;
}

// A text a spreadsheet opens as a formula when it starts so.
bool ReadsAsFormula(const std::string& text) {
  return !text.empty() &&
         (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' || text[0] == '\r');
}

void AppendCsvField(std::string& out, const ReportField& field) {
  switch (field.kind) {
    case ReportField::Kind::kNone: break;
    case ReportField::Kind::kNumber: out += std::to_string(field.number); break;
    case ReportField::Kind::kFlag: out += field.flag ? "true" : "false"; break;
    case ReportField::Kind::kText:
      out += '"';
      // The apostrophe makes a spreadsheet take the cell as text; with quotes doubled below, -a"b
      // is written as "'-a""b". Numbers do not come this way, so a negative one stays a number.
      if (ReadsAsFormula(field.text)) out += '\'';
      for (char c : field.text) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
      break;
  }
}

void AppendCsvLine(std::string& out, const std::vector<ReportField>& fields, bool names) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    if (names) {
      out += fields[i].name;
    } else {
      AppendCsvField(out, fields[i]);
    }
  }
  out += "\r\n";
}

}  // namespace

void RecordJudgement(const vekshow::PictureJudgement& judgement, const vekshow::PictureOutcome* rowsRead,
                     const std::string& sha256, std::string_view looksLike, const CodePage437& codePage,
                     ReportRecord& record) {
  const vekshow::ViewerVerdict& verdict = judgement.verdict;
  const vekshow::PictureOutcome& outcome = judgement.outcome;
  record.judged = true;
  record.exitCode = verdict.exitCode;
  record.message = Utf8OfScreenText(
      std::string_view(reinterpret_cast<const char*>(verdict.line.chars), verdict.line.length), codePage);
  if (!judgement.opened) {
    // With no picture opened, the kind comes from where the viewer's line goes: on the console,
    // the file did not open; otherwise the exit code is the I/O error. The fields set further down
    // stay as they came, so the record should be a fresh one.
    if (verdict.goes == vekshow::VerdictLineGoes::kConsole) {
      record.notShown = NotShown::kNotOpened;
      record.explanation = "the file does not open (no such file, a directory, or no access)";
    } else {
      record.notShown = KindOfFailure(verdict.exitCode);
      record.explanation = ExplanationOfFailure(verdict.exitCode);
    }
    return;
  }
  record.marked = outcome.marked;
  record.leadingLines = outcome.leadingLines;
  // A bad format is kept so that the report can show the number the header gave; with other
  // verdicts the format counts only when it is valid.
  record.hasFormat = outcome.verdict == PictureVerdict::kBadFormat || vekshow::IsValidFormat(outcome.format);
  record.format = record.hasFormat ? outcome.format : std::int16_t{0};
  switch (outcome.verdict) {
    case PictureVerdict::kAccepted:
      record.notShown = NotShown::kShown;
      record.explanation = "shown: the viewer draws the picture and waits for a key";
      record.width = static_cast<std::uint32_t>(vekshow::RowWidth(outcome.format));
      record.rows = vekshow::PictureRows(outcome);
      record.unbroken = outcome.unbroken;
      // The digest reads the rows one by one, so its count is preferred to the judgement's when
      // there is one.
      record.wrongLengthRows = rowsRead != nullptr ? rowsRead->wrongLengthRows : outcome.wrongLengthRows;
      record.sha256 = sha256;
      break;
    case PictureVerdict::kNotVekFile:
      record.notShown = NotShown::kNotVekFile;
      {
        const std::string_view notVek = "not a VEK file";
        const std::string why = "no marker line //vkpic, nothing after it, or no SOP header line behind it";
        // What its first bytes show it to be, where they show something.
        if (looksLike.size() > notVek.size() && looksLike.substr(0, notVek.size()) == notVek) {
          record.explanation = std::string(looksLike) + " (" + why + ")";
        } else {
          record.explanation = std::string(notVek) + ": " + why;
        }
        break;
      }
    case PictureVerdict::kBadFormat:
      record.notShown = NotShown::kBadFormat;
      record.explanation =
          "the header names format " + std::to_string(outcome.format) + "; the viewer knows formats 1 to 5";
      break;
    case PictureVerdict::kFileFailed:
      record.notShown = KindOfFailure(outcome.error);
      record.explanation = ExplanationOfFailure(outcome.error);
      break;
    case PictureVerdict::kCancelled:
      record.notShown = NotShown::kReadError;
      record.explanation = "the reading was stopped";
      break;
  }
}

// A null digest saves the second reading of a shown picture; its record then has no sha256 and
// joins no group.
void LookAtPicture(vekshow::FileSystem& files, const char* viewerName, PixelDigest* digest, const CodePage437& codePage,
                   const std::atomic<bool>& cancel, ReportRecord& record) {
  // Big (its buffers): on the heap, one for each look at a time.
  auto service = std::make_unique<vekshow::BufferedFileService>(files);
  const vekshow::PictureJudgement judgement = vekshow::JudgePicture(*service, viewerName, &cancel);
  // The viewer leaves a refused picture open, as it ends there.
  service->CloseText();
  service->CloseBytes();
  // A cancelled judgement may rest on half a reading, so the record is left untouched.
  if (cancel.load()) return;
  const bool shown = judgement.opened && judgement.outcome.verdict == PictureVerdict::kAccepted;
  vekshow::PictureOutcome rows;
  std::string sha256;
  if (shown && digest != nullptr) {
    rows = DigestPicture(files, *digest, cancel);
    // Finish is called even after a failed reading, because it also starts the digest afresh;
    // otherwise these bytes would run into the next picture's hash.
    sha256 = digest->Finish();
    // The hash of a partial reading does not stand for the whole picture, so it is dropped, and
    // GroupDuplicates passes over the record.
    if (rows.verdict != PictureVerdict::kAccepted) sha256.clear();
  }
  std::string looksLike;
  if (judgement.outcome.verdict == PictureVerdict::kNotVekFile) looksLike = NotAVekFileAt(files);
  RecordJudgement(judgement, shown && digest != nullptr ? &rows : nullptr, sha256, looksLike, codePage, record);
}

// With judged false, FieldsOf marks exit_code and message as not present.
void RecordUnreadFile(std::string_view reason, ReportRecord& record) {
  record.judged = false;
  record.notShown = NotShown::kNotUnpacked;
  record.explanation = std::string(reason);
}

// The first pass collects shown records with the same pixels, the second numbers the groups of two
// files or more. With digests p, q, q, p, r and equal sizes, p becomes group 1 and q group 2; the
// third record names the second's file, the fourth the first's, and the fifth stays in group 0.
// Old results are cleared on the way, so it can run again.
void GroupDuplicates(std::vector<ReportRecord>& records) {
  using PixelsKey = std::tuple<std::uint32_t, std::uint64_t, std::string>;
  struct Group {
    std::size_t first;
    std::size_t files = 0;
    std::size_t number = 0;
  };
  // A map's nodes stay put as it grows, so the pointers kept in `of` remain valid.
  std::map<PixelsKey, Group> groups;
  std::vector<Group*> of(records.size(), nullptr);
  for (std::size_t i = 0; i < records.size(); ++i) {
    ReportRecord& record = records[i];
    record.group = 0;
    record.duplicateOf.clear();
    if (record.notShown != NotShown::kShown || record.sha256.empty()) continue;
    // Width and rows belong to the key because the digest is given bytes without row ends:
    // pictures of 4 by 2 and 2 by 4 pixels could hash alike. try_emplace keeps a Group already
    // there, so `first` stays the lowest index.
    Group& group = groups.try_emplace(PixelsKey{record.width, record.rows, record.sha256}, Group{i}).first->second;
    ++group.files;
    of[i] = &group;
  }
  // Numbered in the order of their first files.
  std::size_t numbered = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    Group* group = of[i];
    if (group == nullptr || group->files < 2) continue;
    if (group->number == 0) group->number = ++numbered;
    records[i].group = group->number;
    if (group->first != i) records[i].duplicateOf = records[group->first].file;
  }
}

// The first file of a group is no duplicate: three equal pictures make two duplicates in one
// group.
ReportSummary SummaryOf(const std::vector<ReportRecord>& records) {
  ReportSummary summary;
  summary.pictures = records.size();
  for (const ReportRecord& record : records) {
    ++summary.notShown[static_cast<std::size_t>(record.notShown)];
    if (record.notShown == NotShown::kShown) ++summary.shown;
    if (!record.duplicateOf.empty()) ++summary.duplicates;
    // Group numbers run from 1 without gaps, so the highest is also how many there are.
    if (record.group > summary.groups) summary.groups = record.group;
  }
  return summary;
}

// Gives, for example, "vekconv: 1,200 pictures, 1,198 shown, 2 not shown (1 not VEK file, 1 cut
// short), 3 duplicates in 1 group". Reasons with a count of 0 are left out, and so are the
// brackets when no reason remains.
std::string SummaryLine(const ReportSummary& summary) {
  std::string line = "vekconv: " + Counted(summary.pictures, {"picture", "pictures"}) + ", " + Grouped(summary.shown) +
                     " shown, " + Grouped(summary.pictures - summary.shown) + " not shown";
  std::string reasons;
  for (std::size_t kind = 1; kind < std::size(kNotShownWords); ++kind) {
    if (summary.notShown[kind] == 0) continue;
    if (!reasons.empty()) reasons += ", ";
    reasons += Counted(summary.notShown[kind], kNotShownWords[kind]);
  }
  if (!reasons.empty()) line += " (" + reasons + ")";
  line += ", " + Counted(summary.duplicates, {"duplicate", "duplicates"});
  if (summary.groups > 0) line += " in " + Counted(summary.groups, {"group", "groups"});
  return line;
}

// The order here is the order of the CSV columns. A value that does not apply is marked not
// present but still added, or the later columns would shift against the header line.
std::vector<ReportField> FieldsOf(const ReportRecord& record) {
  std::vector<ReportField> fields;
  const bool shown = record.notShown == NotShown::kShown;
  SetText(fields, "file", true, record.file);
  SetFlag(fields, "shown", shown);
  SetNumber(fields, "exit_code", record.judged, record.exitCode);
  SetText(fields, "message", record.judged, record.message);
  SetText(fields, "explanation", true, record.explanation);
  SetNumber(fields, "format", record.hasFormat, record.format);
  SetNumber(fields, "width", shown, record.width);
  SetNumber(fields, "rows", shown, static_cast<std::int64_t>(record.rows));
  SetText(fields, "row_form", shown, record.unbroken ? "unbroken" : "lines");
  SetNumber(fields, "wrong_length_rows", shown, static_cast<std::int64_t>(record.wrongLengthRows));
  SetNumber(fields, "leading_lines", record.marked, static_cast<std::int64_t>(record.leadingLines));
  SetNumber(fields, "size", true, static_cast<std::int64_t>(record.size));
  SetText(fields, "modified", record.hasTime, IsoTime(record.modified));
  SetText(fields, "sha256", shown && !record.sha256.empty(), record.sha256);
  SetNumber(fields, "duplicate_group", record.group > 0, static_cast<std::int64_t>(record.group));
  SetText(fields, "duplicate_of", !record.duplicateOf.empty(), record.duplicateOf);
  SetText(fields, "output", record.converting && !record.output.empty(), record.output);
  SetText(fields, "failure", record.converting && !record.failure.empty(), record.failure);
  return fields;
}

std::vector<ReportField> FieldsOf(const ReportSummary& summary) {
  std::vector<ReportField> fields;
  SetNumber(fields, "pictures", true, static_cast<std::int64_t>(summary.pictures));
  SetNumber(fields, "shown", true, static_cast<std::int64_t>(summary.shown));
  SetNumber(fields, "not_shown", true, static_cast<std::int64_t>(summary.pictures - summary.shown));
  static constexpr const char* kKeys[] = {nullptr,     "not_opened",  "not_vek_files", "bad_format_numbers",
                                          "cut_short", "read_errors", "not_unpacked"};
  // Starts past the null key that stands for shown pictures. Counts of 0 are listed too, unlike in
  // SummaryLine, so the keys are the same for any summary.
  for (std::size_t kind = 1; kind < std::size(kKeys); ++kind)
    SetNumber(fields, kKeys[kind], true, static_cast<std::int64_t>(summary.notShown[kind]));
  SetNumber(fields, "duplicates", true, static_cast<std::int64_t>(summary.duplicates));
  SetNumber(fields, "duplicate_groups", true, static_cast<std::int64_t>(summary.groups));
  SetText(fields, "line", true, SummaryLine(summary));
  return fields;
}

std::string IsoTime(std::int64_t seconds) {
  const PngTime time = PngTimeOf(seconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

std::string CsvOf(const std::vector<ReportRecord>& records) {
  std::string out;
  // A default record can supply the names because FieldsOf adds the same fields for any record;
  // with no records, the CSV is this header line alone.
  AppendCsvLine(out, FieldsOf(ReportRecord{}), true);
  for (const ReportRecord& record : records) AppendCsvLine(out, FieldsOf(record), false);
  return out;
}

}  // namespace vekconv
