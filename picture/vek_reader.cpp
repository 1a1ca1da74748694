// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/vek_reader.h"

#include "picture/row_skip.h"
#include "picture/unbroken_reader.h"

namespace vekshow {

namespace {

bool TestTextEnd(PictureReader& reader, IoSite site, bool& atEnd) {
  atEnd = false;
  return CheckIo(reader, reader.files.TextAtEnd(atEnd), site);
}

// The header line begins with SOP in any mix of case.
bool HeaderHasSop(const BoundedText& line) {
  // A shorter line has no three characters to copy.
  if (line.length < 3) return false;
  BoundedText start;
  AssignBytes(start, line.chars, 3);
  UpcaseText(start, start);
  return TextEquals(start, kHeaderWord);
}

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Below what the sink shows, a row only counts and may end the picture; the
// rows are read in bulk there, with the same result.
bool PassOverRowLines(PictureReader& reader) {
  // SkipLines leaves the last line in rowText, where EndRows looks for the terminator, so its
  // terminator flag need not be passed on.
  LineSkip skip = SkipLines(reader.files, reader.rowText, reader.cancel);
  // Counted before the stop is looked at, so lines read ahead of a failure or cancel are still
  // reported.
  reader.sink.PassOverRows(reader.rows, skip.lines);
  reader.rows += skip.lines;
  if (skip.cancelled) return StopCancelled(reader);
  if (skip.error != kIoOk)
    return FailAt(reader, skip.error, skip.endTestFailed ? IoSite::RowEndTest : IoSite::RowLineRead);
  reader.atEnd = skip.atEnd;
  return true;
}

}  // namespace

bool ReadTextLine(PictureReader& reader, IoSite site) {
  return CheckIo(reader, reader.files.ReadLine(reader.rowText), site);
}

// True does not mean found: it is also returned when the file ends without a marker, with
// outcome.marked not set here. ReadPictureHeader's end test then gives kNotVekFile, as it does for
// a marker on the last line.
bool FindMarkerLine(PictureReader& reader) {
  for (std::uint64_t lines = 0;; ++lines) {
    if (Cancelled(reader)) return StopCancelled(reader);
    // Taken before the read, which moves the offset on. A marker on the third line has two leading
    // lines.
    const std::uint64_t start = reader.files.TextOffset();
    if (!ReadTextLine(reader, IoSite::MarkerLineRead)) return false;
    if (TextEquals(reader.rowText, kMarkerLine)) {
      reader.outcome.marked = true;
      reader.outcome.markerStart = start;
      reader.outcome.leadingLines = lines;
      return true;
    }
    bool atEnd = false;
    if (!TestTextEnd(reader, IoSite::MarkerEndTest, atEnd)) return false;
    if (atEnd) return true;
  }
}

// Spaces, an optional sign, then decimal digits or "$" and hex digits, to
// the end of the text. Worked in unsigned 32 bits, so every overflow is
// seen before it happens.
bool ParseFormatNumber(const BoundedText& text, std::int32_t& value) {
  // Every refusal leaves 0 here, which ReadPictureHeader relies on.
  value = 0;
  int pos = 0;
  while (pos < text.length && text.chars[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.length && (text.chars[pos] == '+' || text.chars[pos] == '-')) {
    negative = text.chars[pos] == '-';
    ++pos;
  }
  std::uint32_t magnitude = 0;
  if (pos < text.length && text.chars[pos] == '$') {
    ++pos;
    if (pos == text.length) return false;
    for (; pos < text.length; ++pos) {
      int digit = HexDigitValue(text.chars[pos]);
      // Above 0x0FFFFFFF the top hex digit is in use and the shift would lose it. Leading zeros
      // are free, and $FFFFFFFF passes and becomes -1.
      if (digit < 0 || magnitude > 0x0FFFFFFFu) return false;
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(digit);
    }
  } else {
    if (pos == text.length) return false;
    // The negative range reaches one further, to -2147483648.
    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; pos < text.length; ++pos) {
      unsigned char c = text.chars[pos];
      if (c < '0' || c > '9') return false;
      std::uint32_t digit = c - '0';
      // With limit 2147483647 and magnitude 214748364, a digit 7 gives (limit - 7) / 10 =
      // 214748364 and passes; a digit 8 gives 214748363 and is refused.
      if (magnitude > (limit - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  // Negated while unsigned, where wrapping is defined, so that magnitude 0x80000000 works too.
  value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  return true;
}

bool ReadPictureHeader(PictureReader& reader) {
  FileService& files = reader.files;
  if (!CheckIo(reader, files.OpenText(reader.name), IoSite::HeaderOpen)) return false;
  if (!FindMarkerLine(reader)) return false;
  bool atEnd = false;
  if (!TestTextEnd(reader, IoSite::HeaderEndTest, atEnd)) return false;
  if (atEnd) return Decide(reader, PictureVerdict::kNotVekFile);

  // Noted before the line is read, because EnterUnbrokenMode seeks the byte file to this place and
  // skips the header line from there.
  reader.headerLineStart = files.TextOffset();
  if (!ReadTextLine(reader, IoSite::HeaderLineRead)) return false;
  if (!HeaderHasSop(reader.rowText)) return Decide(reader, PictureVerdict::kNotVekFile);

  BoundedText numberText;
  if (reader.rowText.length > 3) AssignBytes(numberText, reader.rowText.chars + 3, reader.rowText.length - 3u);
  std::int32_t number = 0;
  // The result can be ignored: a refused text, such as one with a space behind the digit, leaves
  // 0, which IsValidFormat rejects.
  ParseFormatNumber(numberText, number);
  // Only the low 16 bits count, so 65541 (0x10005) is taken as format 5.
  reader.format = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(number)));
  reader.outcome.format = reader.format;
  if (!IsValidFormat(reader.format)) return Decide(reader, PictureVerdict::kBadFormat);
  return true;
}

// On success the open file stands at the first row. Formats 1 to 4 are there already; format 5
// must read a line to learn its form, and a line of exactly 80 characters still counts as a row on
// a line.
bool ChooseRowSource(PictureReader& reader) {
  if (reader.format != kMaxFormat) return true;
  if (!ReadTextLine(reader, IoSite::ProbeLineRead)) return false;
  if (reader.rowText.length > kUnbrokenProbeLength) return EnterUnbrokenMode(reader);
  // Rows stand on lines: start again so the probe line is read as the
  // first row.
  FileService& files = reader.files;
  if (!CheckIo(reader, files.CloseText(), IoSite::ProbeClose)) return false;
  if (!CheckIo(reader, files.OpenText(reader.name), IoSite::ReopenText)) return false;
  if (!FindMarkerLine(reader)) return false;
  // Passes the header line, already checked, so the next read gives the first row.
  return ReadTextLine(reader, IoSite::HeaderReread);
}

bool ReadRows(PictureReader& reader) {
  reader.sink.BeginRows(reader.format);
  for (bool more = true; more;) {
    if (Cancelled(reader)) return StopCancelled(reader);
    // Asked before each row. Once true, the rest is passed over in one call that runs to the
    // terminator, the end of the file or a stop, so the loop ends behind it.
    if (reader.sink.HidesRowsFrom(reader.rows)) {
      const std::uint64_t from = reader.rows;
      const bool read = reader.unbroken ? PassOverRowChunks(reader) : PassOverRowLines(reader);
      // Set before the result is tested, so a failed or cancelled pass still reports its rows.
      reader.outcome.rowTextsPassedOver = reader.rows - from;
      if (!read) return false;
      break;
    }
    if (!ReadNextRow(reader, more)) return false;
  }
  return EndRows(reader);
}

bool ReadNextRow(PictureReader& reader, bool& more) {
  if (!(reader.unbroken ? ReadRawChunk(reader) : ReadTextLine(reader, IoSite::RowLineRead))) return false;
  // The terminator is handed over and counted like any row. The sink gets the row's number before
  // the increment, and the file already stands behind the row, as NextRowOffset needs.
  reader.sink.TakeRow(reader.rowText, reader.rows);
  ++reader.rows;
  // In format 3, for example, any text not 48 characters long counts as wrong, except the
  // terminator.
  if (reader.rowText.length != RowLength(reader.format) && !IsTerminator(reader.rowText))
    ++reader.outcome.wrongLengthRows;
  bool atEnd = false;
  if (!(reader.unbroken ? TestBytesAtEnd(reader, IoSite::RowBytesEndTest, atEnd)
                        : TestTextEnd(reader, IoSite::RowEndTest, atEnd)))
    return false;
  reader.atEnd = atEnd;
  more = !IsTerminator(reader.rowText) && !reader.atEnd;
  return true;
}

// Call it while rowText still holds the last row read, since terminated is judged from it.
bool EndRows(PictureReader& reader) {
  reader.outcome.terminated = IsTerminator(reader.rowText);
  if (reader.unbroken) return CheckIo(reader, reader.files.CloseBytes(), IoSite::ByteClose);
  return CheckIo(reader, reader.files.CloseText(), IoSite::TextClose);
}

// The first step to return false keeps the later ones from running. The row form and count are
// copied on every path, so a failed reading still tells how far it came.
PictureOutcome ReadPicture(PictureReader& reader) {
  if (ReadPictureHeader(reader) && ChooseRowSource(reader) && ReadRows(reader))
    reader.outcome.verdict = PictureVerdict::kAccepted;
  reader.outcome.unbroken = reader.unbroken;
  reader.outcome.rowTexts = reader.rows;
  return reader.outcome;
}

}  // namespace vekshow
