#include "picture/unbroken_reader.h"

#include <cstring>

#include "picture/vek_reader.h"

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

// The first `byte` in [from, to), or `to`.
const std::uint8_t* FindByte(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t byte) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(to - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : to;
}

struct BulkChunks {
  std::size_t bytes = 0;
  std::uint64_t chunks = 0;
  bool terminator = false;
};

// Splits the bytes at hand into chunks as ReadRawChunk would. Only chunks
// with at least one byte behind them are taken, so the end test after each
// of them is false. A whole chunk of 80 bytes is never "eop"; only a chunk
// ended early by a line break can be. The first `breakFree` bytes are known
// to hold no line break.
BulkChunks SplitIntoChunks(const std::uint8_t* bytes, std::size_t count, std::size_t breakFree) {
  BulkChunks bulk;
  const std::uint8_t* p = bytes;
  const std::uint8_t* end = bytes + count;
  // The next CR and the next LF, each looked for again only once passed.
  const std::uint8_t* nextCr = FindByte(p + breakFree, end, kCr);
  const std::uint8_t* nextLf = FindByte(p + breakFree, end, kLf);
  while (end - p > kChunkBytes) {
    if (nextCr < p) nextCr = FindByte(p, end, kCr);
    if (nextLf < p) nextLf = FindByte(p, end, kLf);
    const std::uint8_t* lineBreak = nextCr < nextLf ? nextCr : nextLf;
    if (lineBreak - p >= kChunkBytes) {
      // Whole chunks up to the line break, as many as lie before the last byte.
      auto whole = static_cast<std::size_t>(lineBreak - p) / kChunkBytes;
      auto room = static_cast<std::size_t>(end - p - 1) / kChunkBytes;
      if (whole > room) whole = room;
      p += whole * kChunkBytes;
      bulk.chunks += whole;
      continue;
    }
    // A chunk ended by the line break, which it consumes.
    bool eop = lineBreak - p == 3 && p[0] == 'e' && p[1] == 'o' && p[2] == 'p';
    p = lineBreak + 1;
    ++bulk.chunks;
    if (eop) {
      bulk.terminator = true;
      break;
    }
  }
  bulk.bytes = static_cast<std::size_t>(p - bytes);
  return bulk;
}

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

void SkipChunksBelowScreen(Viewer& viewer) {
  FileService& files = viewer.platform.files;
  for (;;) {
    const std::uint8_t* bytes = nullptr;
    std::size_t count = files.BufferedBytes(bytes);
    if (count > static_cast<std::size_t>(kChunkBytes) && viewer.ioStatus == kIoOk) {
      BulkChunks bulk = SplitIntoChunks(bytes, count, files.BufferedBytesWithoutLineBreak());
      files.ConsumeBuffered(bulk.bytes);
      AdvanceRowCursor(viewer, bulk.chunks);
      if (bulk.terminator) return;
      if (bulk.chunks > 0) continue;
    }
    ReadRawChunk(viewer);
    AdvanceRowCursor(viewer, 1);
    viewer.atEnd = TestBytesAtEnd(viewer, IoSite::RowBytesEndTest);
    if (TextEquals(viewer.rowText, kTerminatorLine) || viewer.atEnd) return;
  }
}

}  // namespace vekshow
