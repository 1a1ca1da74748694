// The page's module, its part for the survey of the gallery and for
// archives read as folders: the report of vekconv --report and the sheet of
// vekconv --contact-sheet over the files the page hands in one by one (the
// pixels' SHA-256 filled by the page, through Module.page.digestAdd and
// digestEnd; the sheet's rows to the receiver of the call), and vekconv's
// rules of archives, asked member by member by the page's ZIP reading.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>

#include "module_calls.h"
#include "platform/text/code_page_437.h"
#include "vekconv/core/archive_rules.h"
#include "vekconv/core/contact_sheet.h"
#include "web/browser/browser_page.h"
#include "web/page_survey.h"

// clang-format off
EM_JS(void, vekshow_page_digest_add, (const std::uint8_t* bytes, int length), {
  Module.page.digestAdd(HEAPU8.subarray(bytes, bytes + length));
});
EM_JS(void, vekshow_page_digest_end, (std::uint8_t* digest), { HEAPU8.set(Module.page.digestEnd(), digest); });
// clang-format on

namespace vekshow {
namespace {

// The page's SHA-256, handed the levels a stretch at a time: one call of
// the page for each row would cost more than the hash.
class BrowserDigest final : public vekconv::PixelDigest {
 public:
  void Add(const std::uint8_t* bytes, std::size_t count) override {
    if (held_.size() + count > kStretch) Flush();
    if (count >= kStretch) {
      vekshow_page_digest_add(bytes, static_cast<int>(count));
      return;
    }
    held_.append(reinterpret_cast<const char*>(bytes), count);
  }
  std::string Finish() override {
    Flush();
    std::uint8_t digest[32] = {};
    vekshow_page_digest_end(digest);
    return vekconv::HexOfDigest(digest, sizeof digest);
  }

 private:
  static constexpr std::size_t kStretch = std::size_t{64} * 1024;
  void Flush() {
    if (!held_.empty())
      vekshow_page_digest_add(reinterpret_cast<const std::uint8_t*>(held_.data()), static_cast<int>(held_.size()));
    held_.clear();
  }
  std::string held_;
};

std::unique_ptr<PageSurvey> g_survey;
BrowserImageSink g_sheetRows;
std::string g_text;
std::string g_memberPath;
std::string g_names[2];

std::u32string FromUtf8(const char* text) {
  const std::string_view utf8(text);
  std::u32string out;
  for (std::size_t at = 0; at < utf8.size();) out += vekconv::NextUtf8(utf8, at);
  return out;
}

SurveyedFile Surveyed(const char* file, const char* viewerName, double size, int hasTime, double modified) {
  SurveyedFile surveyed;
  surveyed.file = file;
  surveyed.viewerName = FromUtf8(viewerName);
  surveyed.size = static_cast<std::uint64_t>(size);
  surveyed.hasTime = hasTime != 0;
  surveyed.modified = static_cast<std::int64_t>(modified);
  return surveyed;
}

const vekconv::ArchiveLimits kLimits;

}  // namespace
}  // namespace vekshow

using namespace vekshow;

extern "C" {

// A survey begun afresh, with a sheet of `cells` cells in `columns`
// columns where `columns` is over 0 (its rows go to the receiver of the
// call, through to vekshow_survey_end).
EMSCRIPTEN_KEEPALIVE void vekshow_survey_begin(int columns, double cells) {
  g_survey = std::make_unique<PageSurvey>();
  if (columns > 0)
    g_survey->BeginSheet(static_cast<std::uint32_t>(columns), static_cast<std::size_t>(cells), g_sheetRows);
}
// vekconv's number of columns of a sheet in PNG.
EMSCRIPTEN_KEEPALIVE int vekshow_sheet_columns() { return static_cast<int>(vekconv::kImageSheetColumns); }

// Looks at `file`: the report names it `name`, the viewer would be given
// `viewerName` (both UTF-8); its size and time (seconds since 1970, where
// `hasTime`); its pixels digested where `digest` is 1. Gives 1, or 0 with
// the failure's words.
EMSCRIPTEN_KEEPALIVE int vekshow_survey_look(int file, const char* name, const char* viewerName, double size,
                                             int hasTime, double modified, int digest) {
  return Guarded([&] {
    BrowserBytes bytes(file);
    BrowserDigest digested;
    ModuleFailure() = "the sheet's rows could not go on";
    return g_survey->Look(Surveyed(name, viewerName, size, hasTime, modified), bytes,
                          digest != 0 ? &digested : nullptr);
  });
}
// A member of an archive that was not unpacked, for `reason`.
EMSCRIPTEN_KEEPALIVE int vekshow_survey_refused(const char* name, const char* viewerName, const char* reason) {
  return Guarded([&] { return g_survey->LookAtRefused(Surveyed(name, viewerName, 0, 0, 0), reason); });
}
// After the last file: the rest of the sheet.
EMSCRIPTEN_KEEPALIVE int vekshow_survey_end() {
  return Guarded([&] {
    ModuleFailure() = "the sheet's rows could not go on";
    return g_survey->EndSheet();
  });
}
// The report as CSV, and its summary line; their length in bytes
// (vekshow_survey_text_length).
EMSCRIPTEN_KEEPALIVE const char* vekshow_survey_csv() {
  g_text = g_survey->Csv();
  return g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* vekshow_survey_summary() {
  g_text = g_survey->Summary();
  return g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE int vekshow_survey_text_length() { return static_cast<int>(g_text.size()); }

// Which limit a member's next `more` unpacked bytes pass, `member` of its
// own so far and `total` of the run's: 0 none, 1 the member's, 2 the total.
EMSCRIPTEN_KEEPALIVE int vekshow_limit_passed(double member, double total, double more) {
  return static_cast<int>(vekconv::LimitPassedBy(static_cast<std::uint64_t>(member), static_cast<std::uint64_t>(total),
                                                 static_cast<std::uint64_t>(more), kLimits));
}

// Whether vekconv reads the file at `path` as an archive: one handed in
// by itself (`named`), with its first bytes, or one of a folder (`path`
// below the folder).
EMSCRIPTEN_KEEPALIVE int vekshow_reads_as_archive(const char* path, int named, const std::uint8_t* head, int size) {
  return vekconv::ReadsAsArchive(path, named != 0, head, static_cast<std::size_t>(size)) ? 1 : 0;
}

// The step vekconv takes with a member named `raw` (UTF-8) of `type`
// (MemberType's number) and the size its header gives, in an archive
// `depth` deep: 0 passed over, 1 refused, 2 a picture, 3 an archive. The
// member's path (vekshow_member_path) or why it is refused
// (vekshow_failure).
EMSCRIPTEN_KEEPALIVE int vekshow_member_step(const char* raw, int type, double size, int depth) {
  std::string& why = ModuleFailure();
  if (!vekconv::TakeMemberPath(raw, g_memberPath, why)) return static_cast<int>(vekconv::MemberStep::kRefuse);
  return static_cast<int>(vekconv::StepOfMember(g_memberPath, static_cast<vekconv::MemberType>(type), true,
                                                static_cast<std::uint64_t>(size), depth, kLimits, false, why));
}
EMSCRIPTEN_KEEPALIVE const char* vekshow_member_path() { return g_memberPath.c_str(); }

// vekconv's words while archives are read: 0 a member past the limit of
// one, 1 the members past the limit in total at `what` (a member's path), 2
// a member damaged, 3 an archive not read at all, 4 one not read to its
// end, each for `what`.
EMSCRIPTEN_KEEPALIVE const char* vekshow_archive_words(int which, const char* what) {
  switch (which) {
    case 0: g_text = vekconv::TooBigMember(kLimits); break;
    case 1: g_text = vekconv::TotalReached(kLimits, what); break;
    case 2: g_text = vekconv::DamagedMember(what); break;
    case 3: g_text = vekconv::UnreadableArchive(what); break;
    default: g_text = vekconv::DamagedArchive(what); break;
  }
  return g_text.c_str();
}

// The names of an archive's members: shown in the lines and the report,
// and the folder the viewer would find them in (vekshow_archive_viewer);
// of the archive at `path`, or, where `outerShown` is not empty, of the
// member at `path` of that archive.
EMSCRIPTEN_KEEPALIVE const char* vekshow_archive_names(const char* outerShown, const char* outerViewer,
                                                       const char* path) {
  const vekconv::ArchiveNames names = outerShown[0] == '\0'
                                          ? vekconv::NamesOfArchive(path)
                                          : vekconv::NamesOfInnerArchive({outerShown, outerViewer}, path);
  g_names[0] = names.shown;
  g_names[1] = names.viewer;
  return g_names[0].c_str();
}
EMSCRIPTEN_KEEPALIVE const char* vekshow_archive_viewer() { return g_names[1].c_str(); }

// A code page 437 byte as a Unicode character: ZIP's names without its
// UTF-8 flag, as DOS wrote them.
EMSCRIPTEN_KEEPALIVE int vekshow_code_page_437(int byte) {
  return static_cast<int>(UnicodeOfCodePage437(static_cast<std::uint8_t>(byte)));
}

}  // extern "C"
