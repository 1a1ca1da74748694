#include "picture/unbroken_reader.h"

namespace vekshow {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

bool IsLineBreak(std::uint8_t byte) { return byte == kCr || byte == kLf; }

// The line skip tests nothing: a failure stays pending for the next
// tested operation.
bool UntestedAtEnd(Viewer& viewer) {
  bool atEnd = false;
  NoteIo(viewer, viewer.platform.files.BytesAtEnd(atEnd));
  return atEnd;
}

void UntestedRead(Viewer& viewer, std::uint8_t& byte) { NoteIo(viewer, viewer.platform.files.ReadByte(byte)); }

}  // namespace

// The byte reader starts where the accepted header line begins, so that
// one skip passes the header line and the line breaks behind it and the
// first chunk is the first byte of row data, whatever stands before the
// marker line.
void EnterUnbrokenMode(Viewer& viewer) {
  FileService& files = viewer.platform.files;
  CheckIo(viewer, files.CloseText(), IoSite::UnbrokenTextClose);
  CheckIo(viewer, files.OpenBytes(viewer.pictureName), IoSite::ByteOpen);
  CheckIo(viewer, files.SeekBytes(viewer.headerLineStart), IoSite::HeaderSeek);
  SkipRawLine(viewer);
  viewer.unbroken = true;
}

void SkipRawLine(Viewer& viewer) {
  std::uint8_t byte = 0;
  UntestedRead(viewer, byte);
  while (!IsLineBreak(byte) && !UntestedAtEnd(viewer)) UntestedRead(viewer, byte);

  UntestedRead(viewer, byte);
  while (IsLineBreak(byte) && !UntestedAtEnd(viewer)) UntestedRead(viewer, byte);

  // Step back over the last byte read, normally the first of the next line.
  FileService& files = viewer.platform.files;
  std::uint64_t position = 0;
  NoteIo(viewer, files.BytePosition(position));
  if (position > 0) NoteIo(viewer, files.SeekBytes(position - 1));
}

void ReadRawChunk(Viewer& viewer) {
  FileService& files = viewer.platform.files;
  ClearText(viewer.rowText);
  int count = 0;
  for (;;) {
    std::uint8_t byte = 0;
    CheckIo(viewer, files.ReadByte(byte), IoSite::ChunkByteRead);
    ++count;
    if (!IsLineBreak(byte)) AppendChar(viewer.rowText, byte);
    if (count == kChunkBytes) return;
    if (TestBytesAtEnd(viewer, IoSite::ChunkEndTest)) return;
    if (IsLineBreak(byte)) return;
  }
}

bool TestBytesAtEnd(Viewer& viewer, IoSite site) {
  bool atEnd = false;
  CheckIo(viewer, viewer.platform.files.BytesAtEnd(atEnd), site);
  return atEnd;
}

}  // namespace vekshow
