// A report of every file vekconv takes: the viewer's verdict on it (from
// the viewer's own run, JudgePicture), what the picture is, and which files
// hold the same pixels. The rules of the report stand here for every front
// end: its records and their fields, the words of the verdicts, the
// grouping of duplicates, the summary line, and the CSV.
//
// Duplicates are pictures of the same width and number of rows whose
// levels are equal row for row: the SHA-256 of the levels, one byte (0 to
// 3) a pixel, each row as wide as the format (a row of a wrong length is a
// black row, as the viewer leaves it), top to bottom. Leading lines, line
// ends, the form of the rows and the terminator do not count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdict/viewer_verdict.h"
#include "vekconv/core/code_page_text.h"
#include "vekconv/core/pixel_digest.h"

namespace vekconv {

// Why a file is not shown, for the summary.
enum class NotShown : std::uint8_t {
  kShown,
  kNotOpened,    // the viewer's "nicht vorhanden": the file does not open
  kNotVekFile,   // exit code 2
  kBadFormat,    // exit code 3
  kCutShort,     // runtime error 100: the file ends inside the picture
  kReadError,    // another runtime error
  kNotUnpacked,  // a member of an archive that was not unpacked; the viewer never saw it
};

struct ReportRecord {
  std::string file;  // UTF-8: a path, or ARCHIVE:MEMBER
  NotShown notShown = NotShown::kShown;
  bool judged = false;  // the viewer's verdict is known
  int exitCode = 0;
  std::string message;  // the viewer's line, UTF-8; empty when it is shown
  std::string explanation;
  // What the reading found: the format number as the header gave it (0
  // without a header), and for a picture that is shown its width, rows,
  // their form and those of a wrong length.
  std::int16_t format = 0;
  bool hasFormat = false;
  std::uint32_t width = 0;
  std::uint64_t rows = 0;
  bool unbroken = false;
  std::uint64_t wrongLengthRows = 0;
  bool marked = false;  // the marker line was found
  std::uint64_t leadingLines = 0;
  std::uint64_t size = 0;
  bool hasTime = false;
  std::int64_t modified = 0;  // seconds since 1970, UTC
  std::string sha256;         // hex, of a picture that is shown
  // Filled by GroupDuplicates: the group's number (from 1, in the order of
  // their first files) and its first file; 0 for a picture like no other.
  std::size_t group = 0;
  std::string duplicateOf;
  // The conversion, when the run converts: the output made (or left), or
  // why it failed.
  bool converting = false;
  std::string output;
  std::string failure;
};

// The record of a file the viewer judged. `rowsRead` is the reading that
// looked at every row (for the rows of a wrong length) and `sha256` the
// digest of its levels, both for a picture that is shown; `looksLike` what
// the file's first bytes show ("not a VEK file: it is a PNG image").
void RecordJudgement(const vekshow::PictureJudgement& judgement, const vekshow::PictureOutcome* rowsRead,
                     const std::string& sha256, std::string_view looksLike, const CodePage437& codePage,
                     ReportRecord& record);

// Looks at the picture that `files` opens (the one file, whatever name the
// viewer asks for) as every front end's report does: the viewer's verdict
// on it given `viewerName` (code page 437) by JudgePicture, the digest of
// the levels of a picture shown (none without `digest`), and what the first
// bytes show of a file that is no VEK file. The record's file, size and
// time are the front end's.
void LookAtPicture(vekshow::FileSystem& files, const char* viewerName, PixelDigest* digest, const CodePage437& codePage,
                   const std::atomic<bool>& cancel, ReportRecord& record);

// The record of a file the viewer never saw, for `reason`.
void RecordUnreadFile(std::string_view reason, ReportRecord& record);

// Numbers the groups of duplicates among the records, in their order.
void GroupDuplicates(std::vector<ReportRecord>& records);

struct ReportSummary {
  std::size_t pictures = 0;
  std::size_t shown = 0;
  std::size_t notShown[7] = {};  // by NotShown
  std::size_t duplicates = 0;    // files with the pixels of an earlier one
  std::size_t groups = 0;
};

ReportSummary SummaryOf(const std::vector<ReportRecord>& records);

// "vekconv: 4,212 pictures, 4,180 shown, 32 not shown (27 not VEK files,
// 5 bad format numbers), 118 duplicates in 51 groups".
std::string SummaryLine(const ReportSummary& summary);

// A field of a record or of the summary: its name (the CSV's column, the
// JSON's key) and value, or none.
struct ReportField {
  enum class Kind : std::uint8_t { kNone, kText, kNumber, kFlag };
  const char* name = "";
  Kind kind = Kind::kNone;
  std::string text;
  std::int64_t number = 0;
  bool flag = false;
};

std::vector<ReportField> FieldsOf(const ReportRecord& record);
std::vector<ReportField> FieldsOf(const ReportSummary& summary);

// "2024-05-01T12:34:56Z".
std::string IsoTime(std::int64_t seconds);

// The records as CSV (RFC 4180): a line of the field names, then a line for
// each record, lines ended by CR LF. Every text is quoted, its quotes
// doubled. A text that a spreadsheet would take for a formula (one that
// starts with "=", "+", "-", "@", a tab or a CR) gets a "'" in front.
std::string CsvOf(const std::vector<ReportRecord>& records);

}  // namespace vekconv
