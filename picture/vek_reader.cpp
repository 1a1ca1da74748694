#include "picture/vek_reader.h"

#include "app/run_sequence.h"
#include "picture/io_check.h"
#include "picture/unbroken_reader.h"
#include "render/row_painter.h"

namespace vekshow {

namespace {

bool TestTextEnd(Viewer& viewer, IoSite site) {
  bool atEnd = false;
  CheckIo(viewer, viewer.platform.files.TextAtEnd(atEnd), site);
  return atEnd;
}

// The header line begins with SOP in any mix of case.
bool HeaderHasSop(const BoundedText& line) {
  static const char kSop[] = "SOP";
  for (int i = 0; i < 3; ++i) {
    if (i >= line.length) return false;
    unsigned char c = line.chars[i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - ('a' - 'A'));
    if (c != static_cast<unsigned char>(kSop[i])) return false;
  }
  return true;
}

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Below the screen a row only moves the cursor down and may end the
// picture; the lines are read in bulk there, with the same result.
void SkipRowLinesBelowScreen(Viewer& viewer) {
  LineSkip skip = viewer.platform.files.SkipLines(viewer.rowText);
  AdvanceRowCursor(viewer, skip.lines);
  if (skip.error != kIoOk)
    ReportIoError(viewer, skip.error, skip.endTestFailed ? IoSite::RowEndTest : IoSite::RowLineRead);
  viewer.atEnd = skip.atEnd;
}

}  // namespace

void AdvanceRowCursor(Viewer& viewer, std::uint64_t rows) {
  viewer.cursor.x = 0;
  // Held at the largest row rather than wrapping round to the top: rows of
  // very tall pictures stay below the screen.
  std::uint64_t y = static_cast<std::uint64_t>(viewer.cursor.y) + rows;
  viewer.cursor.y = static_cast<std::int16_t>(y < INT16_MAX ? y : INT16_MAX);
}

void ReadTextLine(Viewer& viewer, IoSite site) {
  CheckIo(viewer, viewer.platform.files.ReadLine(viewer.rowText), site);
}

void FindMarkerLine(Viewer& viewer) {
  for (;;) {
    ReadTextLine(viewer, IoSite::MarkerLineRead);
    if (TextEquals(viewer.rowText, kMarkerLine)) return;
    if (TestTextEnd(viewer, IoSite::MarkerEndTest)) return;
  }
}

// Spaces, an optional sign, then decimal digits or "$" and hex digits, to
// the end of the text. Worked in unsigned 32 bits, so every overflow is
// seen before it happens.
bool ParseFormatNumber(const BoundedText& text, std::int32_t& value) {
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
      if (digit < 0 || magnitude > 0x0FFFFFFFu) return false;
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(digit);
    }
  } else {
    if (pos == text.length) return false;
    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; pos < text.length; ++pos) {
      unsigned char c = text.chars[pos];
      if (c < '0' || c > '9') return false;
      std::uint32_t digit = c - '0';
      if (magnitude > (limit - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  return true;
}

void ReadPictureHeader(Viewer& viewer) {
  FileService& files = viewer.platform.files;
  CheckIo(viewer, files.OpenText(viewer.pictureName), IoSite::HeaderOpen);
  FindMarkerLine(viewer);
  if (TestTextEnd(viewer, IoSite::HeaderEndTest)) ExitNotVekFile(viewer);

  viewer.headerLineStart = files.TextOffset();
  ReadTextLine(viewer, IoSite::HeaderLineRead);
  if (!HeaderHasSop(viewer.rowText)) ExitNotVekFile(viewer);

  BoundedText numberText;
  if (viewer.rowText.length > 3) AssignBytes(numberText, viewer.rowText.chars + 3, viewer.rowText.length - 3u);
  std::int32_t number = 0;
  ParseFormatNumber(numberText, number);
  viewer.format = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(number)));
  if (viewer.format < 1 || viewer.format > 5) ExitBadFormat(viewer);
}

void ChooseRowSource(Viewer& viewer) {
  if (viewer.format != 5) return;
  ReadTextLine(viewer, IoSite::ProbeLineRead);
  if (viewer.rowText.length > kUnbrokenProbeLength) {
    EnterUnbrokenMode(viewer);
    return;
  }
  // Rows stand on lines: start again so the probe line is read as the
  // first row.
  FileService& files = viewer.platform.files;
  CheckIo(viewer, files.CloseText(), IoSite::ProbeClose);
  CheckIo(viewer, files.OpenText(viewer.pictureName), IoSite::ReopenText);
  FindMarkerLine(viewer);
  ReadTextLine(viewer, IoSite::HeaderReread);
}

void ReadRows(Viewer& viewer) {
  GraphicsDisplay& graph = viewer.platform.graph;
  for (;;) {
    if (graph.RowIsClipped(viewer.cursor.y)) {
      if (viewer.unbroken)
        SkipChunksBelowScreen(viewer);
      else
        SkipRowLinesBelowScreen(viewer);
      break;
    }
    if (viewer.unbroken)
      ReadRawChunk(viewer);
    else
      ReadTextLine(viewer, IoSite::RowLineRead);
    PaintRow(viewer, viewer.rowText, viewer.format);
    AdvanceRowCursor(viewer, 1);
    viewer.atEnd =
        viewer.unbroken ? TestBytesAtEnd(viewer, IoSite::RowBytesEndTest) : TestTextEnd(viewer, IoSite::RowEndTest);
    if (TextEquals(viewer.rowText, kTerminatorLine) || viewer.atEnd) break;
  }
  if (viewer.unbroken)
    CheckIo(viewer, viewer.platform.files.CloseBytes(), IoSite::ByteClose);
  else
    CheckIo(viewer, viewer.platform.files.CloseText(), IoSite::TextClose);
}

void ReadPicture(Viewer& viewer) {
  ReadPictureHeader(viewer);
  ChooseRowSource(viewer);
  ReadRows(viewer);
}

}  // namespace vekshow
