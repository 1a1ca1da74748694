// What the PNG of a VEK picture keeps of the file beside its pixels, so
// that the picture made of it again is the same file but for the row
// characters: the leading lines, the format number, the form of the rows,
// the terminator, the file's name and its modification time.
//
// They stand in the PNG's text chunks and its tIME, in front of the
// image data (so that a reader meets them before the first row):
//   iTXt "Title"        the picture file's own name, UTF-8;
//   iTXt "Description"  the leading lines, UTF-8 by the rules of
//                       code_page_text.h (CR LF as LF, every other byte a
//                       character of its own), left out when there are none;
//   tEXt "vekconv"      "format=N rows=lines|unbroken eop=yes|no", and
//                       " leading=dropped" where the leading lines were
//                       longer than kMaxKeptLeading and are not kept;
//   tIME                the file's modification time, UTC.
// A PNG without the "vekconv" text is no PNG of vekconv's: nothing of its
// texts is taken for a VEK picture's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/vek_reader.h"
#include "platform/files/files.h"
#include "vekconv/core/code_page_text.h"

namespace vekconv {

inline constexpr const char* kKeptKeyword = "vekconv";
inline constexpr const char* kTitleKeyword = "Title";
inline constexpr const char* kDescriptionKeyword = "Description";

// Leading lines up to this many bytes are kept (as UTF-8 they take at most
// three times as many); a PNG reader takes text chunks of up to
// kMaxNoteBytes.
inline constexpr std::size_t kMaxKeptLeading = std::size_t{256} * 1024;
inline constexpr std::size_t kMaxNoteBytes = std::size_t{1} << 20;

// A PNG text chunk: iTXt (UTF-8, uncompressed) when `international`, else
// tEXt (Latin-1).
struct PngText {
  std::string keyword;
  std::string text;
  bool international = false;
};

// A time as PNG's tIME holds it, UTC.
struct PngTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

PngTime PngTimeOf(std::int64_t seconds);
// False for a time that names no instant (month 13, hour 25).
bool SecondsOf(const PngTime& time, std::int64_t& seconds);

struct PngNotes {
  std::vector<PngText> texts;
  bool hasTime = false;
  PngTime time;
};

// What is kept of a VEK picture.
struct KeptPicture {
  std::int16_t format = 1;
  bool unbroken = false;
  bool terminated = true;
  // The file's bytes in front of the marker line, exactly; false when they
  // were too long to keep.
  bool leadingKept = true;
  std::string leading;
  std::string title;  // UTF-8
  bool hasTime = false;
  std::int64_t modified = 0;  // seconds since 1970, UTC
};

PngNotes NotesOf(const KeptPicture& picture, const CodePage437& codePage);

// The picture that a PNG's notes keep; false when they are not vekconv's
// (no "vekconv" text, or one that does not read).
bool KeptPictureOf(const PngNotes& notes, const CodePage437& codePage, KeptPicture& picture);

// What is kept of the picture that `files` opens, read as `reading` tells
// (format, form of the rows, terminator, where the marker line starts): the
// leading lines are read from the file. False when they cannot be read.
bool KeepPicture(vekshow::FileSystem& files, const vekshow::PictureOutcome& reading, KeptPicture& picture);

}  // namespace vekconv
