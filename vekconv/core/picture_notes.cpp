/*
 * Carries what a picture's file holds beside its pixels into PNG notes and back. KeepPicture fills
 * in the form and the leading bytes from the file, NotesOf turns the whole into text chunks and a
 * time, and KeptPictureOf reads those again. Since the notes may have been edited in between, the
 * way back checks them: the form must be complete, and the leading lines must still put the marker
 * line where they end.
 */
#include "vekconv/core/picture_notes.h"

#include <chrono>
#include <memory>
#include <sstream>

#include "picture/memory_picture.h"
#include "picture/vek_format.h"
#include "platform/files/buffered_files.h"

namespace vekconv {

namespace {

const PngText* FindText(const PngNotes& notes, const char* keyword) {
  for (const PngText& text : notes.texts)
    if (text.keyword == keyword) return &text;
  return nullptr;
}

// "format=3 rows=lines eop=yes": the words of the "vekconv" text.
std::string KeptWords(const KeptPicture& picture) {
  std::string words = "format=" + std::to_string(picture.format);
  words += picture.unbroken ? " rows=unbroken" : " rows=lines";
  words += picture.terminated ? " eop=yes" : " eop=no";
  if (!picture.leadingKept) words += " leading=dropped";
  return words;
}

// The words may come in any order, and a repeated one overrides the one before. Format, rows and
// terminator must all be present. On false, `picture` may already be partly changed, so the caller
// passes one it can throw away.
bool ReadKeptWords(const std::string& words, KeptPicture& picture) {
  std::istringstream in(words);
  std::string word;
  bool format = false;
  bool rows = false;
  bool eop = false;
  while (in >> word) {
    // Seven characters and exactly one digit: "format=3" is taken, while "format=12" and
    // "format=7" are passed over and so leave the format missing.
    if (word.rfind("format=", 0) == 0 && word.size() == 8 && word[7] >= '1' && word[7] <= '5') {
      picture.format = static_cast<std::int16_t>(word[7] - '0');
      format = true;
    } else if (word == "rows=lines" || word == "rows=unbroken") {
      picture.unbroken = word == "rows=unbroken";
      rows = true;
    } else if (word == "eop=yes" || word == "eop=no") {
      picture.terminated = word == "eop=yes";
      eop = true;
    } else if (word == "leading=dropped") {
      picture.leadingKept = false;
    }
    // Words of a later vekconv are passed over.
  }
  // Only format 5 has unbroken rows.
  if (picture.format != vekshow::kMaxFormat) picture.unbroken = false;
  return format && rows && eop;
}

// Whether a picture behind these leading lines would have its marker line
// where they end, as the reader finds it: a text edited elsewhere may hold
// a marker line, a Ctrl-Z, or end without a line break.
bool LeadToTheMarker(const std::string& leading) {
  // Builds a small picture in memory from the leading text, a marker line and a format 1 header,
  // and lets the real reader judge it. If the text holds a marker line of its own, the reader
  // finds that one first, and markerStart comes out smaller than the text's length.
  const std::string probe = leading + vekshow::kMarkerLine + "\r\n" + vekshow::kHeaderWord + "1\r\n";
  vekshow::PictureInMemory picture(probe.data(), probe.size());
  auto files = std::make_unique<vekshow::BufferedFileService>(picture);
  const vekshow::BoundedText name = vekshow::MakeText("VEK");
  vekshow::CountingSink none;
  vekshow::PictureReader reader(*files, name, none);
  return vekshow::ReadPictureHeader(reader) && reader.outcome.marked && reader.outcome.markerStart == leading.size();
}

}  // namespace

PngTime PngTimeOf(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds instant{std::chrono::seconds{seconds}};
  // floor, not a truncating cast, so that times before 1970 fall on the right day: -1 gives 31
  // December 1969, 23:59:59, rather than a negative clock on 1 January.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{instant - day};
  PngTime time;
  time.year = static_cast<int>(date.year());
  time.month = static_cast<int>(static_cast<unsigned>(date.month()));
  time.day = static_cast<int>(static_cast<unsigned>(date.day()));
  time.hour = static_cast<int>(clock.hours().count());
  time.minute = static_cast<int>(clock.minutes().count());
  time.second = static_cast<int>(clock.seconds().count());
  return time;
}

bool SecondsOf(const PngTime& time, std::int64_t& seconds) {
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                            day{static_cast<unsigned>(time.day)}};
  // PNG allows a leap second, 60.
  if (!date.ok() || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 60)
    return false;
  // The days' count may be 32 bits wide (as in the browser's library).
  const std::int64_t days = sys_days{date}.time_since_epoch().count();
  // Second 60 simply runs on into the next minute: 23:59:60 gives the same count as 00:00:00 on
  // the following day.
  seconds = days * 86400 + std::int64_t{time.hour} * 3600 + std::int64_t{time.minute} * 60 + time.second;
  return true;
}

PngNotes NotesOf(const KeptPicture& picture, const CodePage437& codePage) {
  PngNotes notes;
  if (!picture.title.empty()) notes.texts.push_back({kTitleKeyword, WellFormedUtf8(picture.title), true});
  if (picture.leadingKept && !picture.leading.empty())
    notes.texts.push_back({kDescriptionKeyword, Utf8OfFileText(picture.leading, codePage), true});
  // Written even when there is no title, leading text or time, because KeptPictureOf takes nothing
  // from notes without it.
  notes.texts.push_back({kKeptKeyword, KeptWords(picture), false});
  notes.hasTime = picture.hasTime;
  if (picture.hasTime) notes.time = PngTimeOf(picture.modified);
  return notes;
}

bool KeptPictureOf(const PngNotes& notes, const CodePage437& codePage, KeptPicture& picture) {
  const PngText* kept = FindText(notes, kKeptKeyword);
  if (kept == nullptr) return false;
  // Everything is gathered in a local picture and moved out at the end, so the caller's `picture`
  // stays as it was when the answer is false.
  KeptPicture read;
  if (!ReadKeptWords(kept->text, read)) return false;
  if (const PngText* title = FindText(notes, kTitleKeyword)) read.title = WellFormedUtf8(title->text);
  if (const PngText* leading = FindText(notes, kDescriptionKeyword))
    read.leading = FileTextOfUtf8(leading->text, codePage);
  // Leading text that would mislead the reader is dropped, not treated as an error: the format,
  // rows and terminator are still worth having.
  if (read.leadingKept && !LeadToTheMarker(read.leading)) {
    read.leadingKept = false;
    read.leading.clear();
  }
  // An impossible time costs only the time; the rest of the notes still counts.
  read.hasTime = notes.hasTime && SecondsOf(notes.time, read.modified);
  picture = std::move(read);
  return true;
}

bool KeepPicture(vekshow::FileSystem& files, const vekshow::PictureOutcome& reading, KeptPicture& picture) {
  picture.format = reading.format;
  picture.unbroken = reading.unbroken;
  picture.terminated = reading.terminated;
  picture.leading.clear();
  // Leading lines that are too long still make a success, with leadingKept telling that they are
  // absent. The limit is tested before the resize, so it also bounds the memory taken. Title and
  // time are not touched here.
  picture.leadingKept = reading.markerStart <= kMaxKeptLeading;
  if (!picture.leadingKept || reading.markerStart == 0) return true;
  int handle = -1;
  if (files.Open(vekshow::MakeText("VEK"), handle) != vekshow::kIoOk) return false;
  picture.leading.resize(static_cast<std::size_t>(reading.markerStart));
  std::size_t got = 0;
  bool ok = true;
  while (ok && got < picture.leading.size()) {
    std::size_t n = 0;
    // A read may give fewer bytes than asked for, hence the loop. Zero bytes before the marker's
    // position means the file is now shorter than when it was read, and counts as a failure.
    ok = files.Read(handle, picture.leading.data() + got, picture.leading.size() - got, n) == vekshow::kIoOk && n > 0;
    got += n;
  }
  // Close stands first in the condition so that the handle is closed after a failed read too.
  ok = files.Close(handle) == vekshow::kIoOk && ok;
  return ok;
}

}  // namespace vekconv
