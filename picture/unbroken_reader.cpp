// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/unbroken_reader.h"

#include "picture/row_skip.h"
#include "picture/vek_format.h"

namespace vekshow {

namespace {

bool IsLineBreak(std::uint8_t byte) { return byte == kCr || byte == kLf; }

// The line skip tests nothing: a failure stays pending for the next
// tested operation.
bool UntestedAtEnd(PictureReader& reader) {
  bool atEnd = false;
  NoteIo(reader, reader.files.BytesAtEnd(atEnd));
  return atEnd;
}

void UntestedRead(PictureReader& reader, std::uint8_t& byte) { NoteIo(reader, reader.files.ReadByte(byte)); }

}  // namespace

// The byte reader starts where the accepted header line begins, so that
// one skip passes the header line and the line breaks behind it and the
// first chunk is the first byte of row data, whatever stands before the
// marker line.
bool EnterUnbrokenMode(PictureReader& reader) {
  FileService& files = reader.files;
  if (!CheckIo(reader, files.CloseText(), IoSite::UnbrokenTextClose)) return false;
  if (!CheckIo(reader, files.OpenBytes(reader.name), IoSite::ByteOpen)) return false;
  if (!CheckIo(reader, files.SeekBytes(reader.headerLineStart), IoSite::HeaderSeek)) return false;
  SkipRawLine(reader);
  reader.unbroken = true;
  return true;
}

void SkipRawLine(PictureReader& reader) {
  std::uint8_t byte = 0;
  UntestedRead(reader, byte);
  while (!IsLineBreak(byte) && !UntestedAtEnd(reader)) UntestedRead(reader, byte);

  UntestedRead(reader, byte);
  while (IsLineBreak(byte) && !UntestedAtEnd(reader)) UntestedRead(reader, byte);

  // Step back over the last byte read, normally the first of the next line.
  FileService& files = reader.files;
  std::uint64_t position = 0;
  NoteIo(reader, files.BytePosition(position));
  if (position > 0) NoteIo(reader, files.SeekBytes(position - 1));
}

// A chunk that lies wholly in the block at hand, with a byte behind it, is
// taken from it in one piece: the end test after each of its bytes would be
// false, so it is the chunk the bytes read one by one give, failures aside,
// and a failure pending or one the block stops short of is met by reading
// one by one.
bool TakeChunkAtHand(PictureReader& reader) {
  FileService& files = reader.files;
  const BufferedBlock block = files.Buffered(FileKind::kBytes);
  if (block.data == nullptr || block.Available() <= static_cast<std::size_t>(kChunkBytes) || reader.ioStatus != kIoOk)
    return false;
  const std::uint8_t* chunk = block.data + block.at;
  std::size_t stored = 0;
  // A block whose notes count no CR or LF holds whole chunks only.
  if (block.notes != nullptr && block.notes->breaks == 0)
    stored = kChunkBytes;
  else
    while (stored < static_cast<std::size_t>(kChunkBytes) && !IsLineBreak(chunk[stored])) ++stored;
  AssignBytes(reader.rowText, chunk, stored);
  // A line break ends the chunk early and is consumed with it.
  files.Consume(FileKind::kBytes, stored < static_cast<std::size_t>(kChunkBytes) ? stored + 1 : stored);
  return true;
}

bool ReadRawChunk(PictureReader& reader) {
  if (TakeChunkAtHand(reader)) return true;
  FileService& files = reader.files;
  ClearText(reader.rowText);
  int count = 0;
  for (;;) {
    std::uint8_t byte = 0;
    if (!CheckIo(reader, files.ReadByte(byte), IoSite::ChunkByteRead)) return false;
    ++count;
    if (!IsLineBreak(byte)) AppendChar(reader.rowText, byte);
    if (count == kChunkBytes) return true;
    bool atEnd = false;
    if (!TestBytesAtEnd(reader, IoSite::ChunkEndTest, atEnd)) return false;
    if (atEnd || IsLineBreak(byte)) return true;
  }
}

bool TestBytesAtEnd(PictureReader& reader, IoSite site, bool& atEnd) {
  atEnd = false;
  return CheckIo(reader, reader.files.BytesAtEnd(atEnd), site);
}

bool PassOverRowChunks(PictureReader& reader) {
  FileService& files = reader.files;
  for (;;) {
    if (Cancelled(reader)) return StopCancelled(reader);
    BufferedBlock block = files.Buffered(FileKind::kBytes);
    if (block.Available() > static_cast<std::size_t>(kChunkBytes) && reader.ioStatus == kIoOk) {
      ChunkRun run = SplitIntoChunks(block);
      files.Consume(FileKind::kBytes, run.bytes);
      reader.sink.PassOverRows(reader.rows, run.chunks);
      reader.rows += run.chunks;
      if (run.terminator) {
        AssignLiteral(reader.rowText, kTerminatorLine);
        return true;
      }
      if (run.chunks > 0) continue;
    }
    if (!ReadRawChunk(reader)) return false;
    reader.sink.PassOverRows(reader.rows, 1);
    ++reader.rows;
    bool atEnd = false;
    if (!TestBytesAtEnd(reader, IoSite::RowBytesEndTest, atEnd)) return false;
    reader.atEnd = atEnd;
    if (IsTerminator(reader.rowText) || reader.atEnd) return true;
  }
}

}  // namespace vekshow
