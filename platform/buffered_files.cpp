#include "platform/buffered_files.h"

#include <algorithm>

namespace vekshow {

// ---- Both files ------------------------------------------------------------

IoError BufferedFileService::OpenFile(FileBuffer& file, const BoundedText& name) {
  int handle = -1;
  IoError error = files_.Open(name, handle);
  if (error != kIoOk) return error;
  file.open = true;
  file.handle = handle;
  file.readsAhead = files_.ReadsAtOffsets(handle);
  file.fileOffset = 0;
  file.bufferOffset = 0;
  file.fill = 0;
  file.marked = false;
  file.buffer = file.block;
  file.pendingError = kIoOk;
  file.pendingErrorAt = 0;
  return kIoOk;
}

IoError BufferedFileService::CloseFile(FileBuffer& file, AheadUser user) {
  if (!file.open) return kIoFileNotOpen;
  LeaveReadAhead(user);
  file.open = false;
  return files_.Close(file.handle);
}

// The blocks read ahead are the one file's that reads ahead, for as long as
// its buffer is one of them.
bool BufferedFileService::MayReadAhead(AheadUser user) const {
  return aheadUser_ == AheadUser::kNone || (aheadUser_ == user && !ahead_.Active());
}

void BufferedFileService::LeaveReadAhead(AheadUser user) {
  if (aheadUser_ != user) return;
  ahead_.Stop();
  aheadUser_ = AheadUser::kNone;
}

bool BufferedFileService::TakeBlockReadAhead(FileBuffer& file, IoError& error) {
  error = kIoOk;
  ReadAhead::Block block = ahead_.Next();
  file.buffer = block.data;
  if (block.error != kIoOk && block.got == 0) {
    ahead_.Stop();
    error = block.error;
    return false;
  }
  if (!block.filled) {
    ahead_.Stop();  // nothing was read ahead there: it is read here
    return false;
  }
  file.fill = block.got;
  file.marked = true;
  file.ctrlZ = block.ctrlZ;
  file.crs = block.crs;
  file.lfs = block.lfs;
  file.pendingError = block.error;
  file.pendingErrorAt = file.bufferOffset + block.got;
  return true;
}

// The file system seeks only when the block does not follow on from the
// last one read.
IoError BufferedFileService::ReadOwnBlock(FileBuffer& file, std::size_t want) {
  file.buffer = file.block;
  if (file.fileOffset != file.bufferOffset) {
    IoError error = files_.Seek(file.handle, file.bufferOffset);
    if (error != kIoOk) return error;
    file.fileOffset = file.bufferOffset;
  }
  std::size_t got = 0;
  IoError error = files_.Read(file.handle, file.buffer, want, got);
  if (error != kIoOk) return error;
  file.fileOffset += got;
  file.fill = got;
  return kIoOk;
}

void BufferedFileService::Mark(FileBuffer& file) {
  if (file.marked) return;
  file.ctrlZ = marker_(file.buffer, file.fill, file.ownCrs, file.ownLfs);
  file.crs = file.ownCrs;
  file.lfs = file.ownLfs;
  file.marked = true;
}

void BufferedFileService::UseByteScan(ByteScan scan) { marker_ = ChooseBlockMarker(scan); }

BufferedBlock BufferedFileService::Buffered(FileKind kind) {
  BufferedBlock block;
  if (kind == FileKind::kText) {
    if (!text_.open) return block;
    Mark(text_);
    block.at = textPos_;
    block.end = textLimit_;
    block.fill = text_.fill;
    block.data = text_.buffer;
    block.crs = text_.crs;
    block.lfs = text_.lfs;
    return block;
  }
  if (!bytes_.open || !InByteBuffer(bytePosition_)) return block;
  Mark(bytes_);
  block.at = static_cast<std::size_t>(bytePosition_ - bytes_.bufferOffset);
  block.end = bytes_.fill;
  block.fill = bytes_.fill;
  block.data = bytes_.buffer;
  block.crs = bytes_.crs;
  block.lfs = bytes_.lfs;
  return block;
}

void BufferedFileService::Consume(FileKind kind, std::size_t count) {
  BufferedBlock block = Buffered(kind);
  std::size_t taken = std::min(count, block.Available());
  if (kind == FileKind::kText)
    textPos_ += taken;
  else
    bytePosition_ += taken;
}

// ---- The text file ---------------------------------------------------------

IoError BufferedFileService::OpenText(const BoundedText& name) {
  if (text_.open) {
    IoError error = CloseText();
    if (error != kIoOk) return error;
  }
  IoError error = OpenFile(text_, name);
  if (error != kIoOk) return error;
  textPos_ = 0;
  textLimit_ = 0;
  return kIoOk;
}

// Reads the next block once the buffer is used up. The first Ctrl-Z of a
// block is looked for once, here or by the worker that read it ahead, so
// that the line scan only has to look for CR, up to that point. Reading
// ahead starts once a whole block has been used, and stops behind the
// block where the data end, or with a Ctrl-Z, or that failed: from there
// on the blocks are read here again, as far as anything is read at all.
IoError BufferedFileService::RefillText() {
  bool whole = text_.fill == kBufferSize;
  text_.bufferOffset += text_.fill;
  textPos_ = 0;
  textLimit_ = 0;
  text_.fill = 0;
  text_.marked = false;
  if (text_.pendingError != kIoOk) {
    IoError error = text_.pendingError;
    text_.pendingError = kIoOk;
    return error;
  }
  if (whole && text_.readsAhead && MayReadAhead(AheadUser::kText) &&
      ahead_.Start(text_.handle, text_.bufferOffset, ReadAhead::kNoEnd, marker_, true))
    aheadUser_ = AheadUser::kText;
  if (aheadUser_ == AheadUser::kText && ahead_.Active()) {
    IoError error = kIoOk;
    if (TakeBlockReadAhead(text_, error)) {
      textLimit_ = text_.ctrlZ;
      if (text_.fill < kBufferSize || textLimit_ < text_.fill) ahead_.Stop();
      return kIoOk;
    }
    if (error != kIoOk) return error;
  }
  if (aheadUser_ == AheadUser::kText) aheadUser_ = AheadUser::kNone;
  IoError error = ReadOwnBlock(text_, kBufferSize);
  if (error != kIoOk) return error;
  textLimit_ = static_cast<std::size_t>(FindFirst(text_.buffer, text_.fill, kCtrlZ) - text_.buffer);
  return kIoOk;
}

// The part of a line beyond 255 characters is scanned like the rest and
// simply not stored, so a long line ends exactly as a short one does. In a
// marked block the CR is found by its mark.
IoError BufferedFileService::ReadLine(BoundedText& line) {
  ClearText(line);
  if (!text_.open) return kIoFileNotOpen;
  for (;;) {
    if (textPos_ == text_.fill) {
      IoError error = RefillText();
      if (error != kIoOk) return error;
      if (text_.fill == 0) return kIoOk;  // the end of the file ends the line
    }
    if (textPos_ == textLimit_) return kIoOk;  // in front of Ctrl-Z
    const unsigned char* start = text_.buffer + textPos_;
    std::size_t span = textLimit_ - textPos_;
    std::size_t length = 0;
    if (text_.marked) {
      length = FindMarked(text_.crs, textPos_, textLimit_) - textPos_;
      StoreSpan(line, start, length);
    } else {
      length = ScanLine(line, start, span);
    }
    if (length == span) {
      textPos_ = textLimit_;
      continue;
    }
    textPos_ += length + 1;
    if (textPos_ == text_.fill) {
      IoError error = RefillText();
      if (error != kIoOk) return error;
    }
    if (textPos_ < textLimit_ && text_.buffer[textPos_] == kLf) ++textPos_;
    return kIoOk;
  }
}

IoError BufferedFileService::TextAtEnd(bool& atEnd) {
  if (!text_.open) return kIoFileNotOpen;
  if (textPos_ == text_.fill) {
    IoError error = RefillText();
    if (error != kIoOk) return error;
  }
  atEnd = textPos_ == textLimit_;
  return kIoOk;
}

std::uint64_t BufferedFileService::TextOffset() {
  if (!text_.open) return 0;
  return text_.bufferOffset + textPos_;
}

IoError BufferedFileService::CloseText() { return CloseFile(text_, AheadUser::kText); }

// ---- The byte file ---------------------------------------------------------

IoError BufferedFileService::OpenBytes(const BoundedText& name) {
  if (bytes_.open) {
    IoError error = CloseBytes();
    if (error != kIoOk) return error;
  }
  IoError error = OpenFile(bytes_, name);
  if (error != kIoOk) return error;
  std::uint64_t size = 0;
  error = files_.Size(bytes_.handle, size);
  if (error != kIoOk) {
    bytes_.open = false;
    files_.Close(bytes_.handle);
    return error;
  }
  byteSize_ = size;
  bytePosition_ = 0;
  return kIoOk;
}

bool BufferedFileService::InByteBuffer(std::uint64_t position) const {
  return position >= bytes_.bufferOffset && position - bytes_.bufferOffset < bytes_.fill;
}

// Reads the block from `position` on. Once a whole block has been used and
// the next follows on from it, the blocks are read ahead, until a seek
// elsewhere or a block that fails or falls short.
IoError BufferedFileService::FillBytesAt(std::uint64_t position) {
  bool follows = bytes_.fill == kBufferSize && position == bytes_.bufferOffset + bytes_.fill;
  bytes_.bufferOffset = position;
  bytes_.fill = 0;
  bytes_.marked = false;
  if (aheadUser_ == AheadUser::kBytes && ahead_.Active() && ahead_.NextOffset() != position) ahead_.Stop();
  if (follows && bytes_.readsAhead && byteSize_ - position > kBufferSize && MayReadAhead(AheadUser::kBytes) &&
      ahead_.Start(bytes_.handle, position, byteSize_, marker_, false))
    aheadUser_ = AheadUser::kBytes;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, byteSize_ - position));
  if (aheadUser_ == AheadUser::kBytes && ahead_.Active()) {
    IoError error = kIoOk;
    if (TakeBlockReadAhead(bytes_, error)) {
      if (bytes_.fill == 0) byteSize_ = position;  // cut short: the data end here
      if (bytes_.fill < want) ahead_.Stop();
      return kIoOk;
    }
    if (error != kIoOk) return error;
  }
  if (bytes_.pendingError != kIoOk) {
    IoError error = bytes_.pendingError;
    bytes_.pendingError = kIoOk;
    if (position == bytes_.pendingErrorAt) return error;
  }
  if (aheadUser_ == AheadUser::kBytes) aheadUser_ = AheadUser::kNone;
  IoError error = ReadOwnBlock(bytes_, want);
  if (error != kIoOk) return error;
  if (bytes_.fill == 0) byteSize_ = position;  // cut short: the data end here
  return kIoOk;
}

IoError BufferedFileService::ReadByte(std::uint8_t& byte) {
  if (!bytes_.open) return kIoFileNotOpen;
  if (bytePosition_ >= byteSize_) return kIoReadPastEnd;
  if (!InByteBuffer(bytePosition_)) {
    IoError error = FillBytesAt(bytePosition_);
    if (error != kIoOk) return error;
    if (bytePosition_ >= byteSize_) return kIoReadPastEnd;
  }
  byte = bytes_.buffer[bytePosition_ - bytes_.bufferOffset];
  ++bytePosition_;
  return kIoOk;
}

IoError BufferedFileService::BytesAtEnd(bool& atEnd) {
  if (!bytes_.open) return kIoFileNotOpen;
  atEnd = bytePosition_ >= byteSize_;
  return kIoOk;
}

IoError BufferedFileService::BytePosition(std::uint64_t& position) {
  if (!bytes_.open) return kIoFileNotOpen;
  position = bytePosition_;
  return kIoOk;
}

// A seek into the buffer, or to where the next block starts anyway, costs
// the file system nothing; any other is passed on at once, as a reader
// without a buffer would.
IoError BufferedFileService::SeekBytes(std::uint64_t position) {
  if (!bytes_.open) return kIoFileNotOpen;
  if (!InByteBuffer(position) && position != bytes_.fileOffset) {
    IoError error = files_.Seek(bytes_.handle, position);
    if (error != kIoOk) return error;
    bytes_.fileOffset = position;
  }
  bytePosition_ = position;
  return kIoOk;
}

IoError BufferedFileService::CloseBytes() { return CloseFile(bytes_, AheadUser::kBytes); }

}  // namespace vekshow
