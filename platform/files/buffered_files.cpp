// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "platform/files/buffered_files.h"

#include <algorithm>

namespace vekshow {

// ---- Both files ------------------------------------------------------------

// A file of the kind already open is closed first; when that close fails,
// nothing is opened.
IoError BufferedFileService::OpenFile(FileBuffer& file, AheadUser user, const BoundedText& name) {
  if (file.open) {
    IoError error = CloseFile(file, user);
    if (error != kIoOk) return error;
  }
  int handle = -1;
  IoError error = files_.Open(name, handle);
  if (error != kIoOk) return error;
  file.open = true;
  file.handle = handle;
  file.readsAhead = files_.ReadsAtOffsets(handle);
  file.fileOffset = 0;
  file.bufferOffset = 0;
  file.fill = 0;
  file.notes = nullptr;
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
  file.notes = block.notes;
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

const BlockNotes* BufferedFileService::Note(FileBuffer& file, FileKind kind) {
  if (file.notes == nullptr) {
    (kind == FileKind::kText ? textNoter_ : byteNoter_)(file.buffer, file.fill, file.ownNotes);
    file.notes = &file.ownNotes;
  }
  return file.notes;
}

void BufferedFileService::UseByteScan(ByteScan scan) {
  textNoter_ = ChooseBlockNoter(scan, FileKind::kText);
  byteNoter_ = ChooseBlockNoter(scan, FileKind::kBytes);
  ahead_.UseByteScan(scan);
}

namespace {

// The notes of a stretch without any line break.
const BlockNotes kNoBreaks{};

}  // namespace

void BufferedFileService::NoteSight(std::uint64_t from, std::uint64_t to) {
  if (!textStamped_) return;
  if (sight_.valid && sight_.to == from && sight_.stamp == textStamp_) {
    sight_.to = to;
    return;
  }
  sight_ = Sight{true, from, to, textStamp_};
}

BufferedBlock BufferedFileService::Buffered(FileKind kind) {
  BufferedBlock block;
  if (kind == FileKind::kText) {
    if (!text_.open) return block;
    block.notes = Note(text_, FileKind::kText);
    block.at = textPos_;
    block.end = textLimit_;
    block.fill = text_.fill;
    block.data = text_.buffer;
    return block;
  }
  if (!bytes_.open) return block;
  // Bytes the text file's reading passed through: no need to read them.
  if (sightShared_ && bytePosition_ >= sight_.from && bytePosition_ < sight_.to) {
    block.notes = &kNoBreaks;
    block.fill = static_cast<std::size_t>(sight_.to - bytePosition_);
    block.end = block.fill;
    return block;
  }
  if (!InByteBuffer(bytePosition_)) return block;
  block.notes = Note(bytes_, FileKind::kBytes);
  block.at = static_cast<std::size_t>(bytePosition_ - bytes_.bufferOffset);
  block.end = bytes_.fill;
  block.fill = bytes_.fill;
  block.data = bytes_.buffer;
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
  IoError error = OpenFile(text_, AheadUser::kText, name);
  if (error != kIoOk) return error;
  textPos_ = 0;
  textLimit_ = 0;
  textStamped_ = files_.Stamp(text_.handle, textStamp_);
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
  text_.notes = nullptr;
  if (text_.pendingError != kIoOk) {
    IoError error = text_.pendingError;
    text_.pendingError = kIoOk;
    return error;
  }
  if (whole && text_.readsAhead && MayReadAhead(AheadUser::kText) &&
      ahead_.Start(text_.handle, text_.bufferOffset, ReadAhead::kNoEnd, true))
    aheadUser_ = AheadUser::kText;
  if (aheadUser_ == AheadUser::kText && ahead_.Active()) {
    IoError error = kIoOk;
    if (TakeBlockReadAhead(text_, error)) {
      textLimit_ = text_.notes->ctrlZ;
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
// noted block the line that starts it, or runs through it, ends where the
// notes say.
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
    if (textPos_ == 0 && text_.notes != nullptr) {
      length = text_.notes->firstCr;
      StoreSpan(line, start, length);
      // A whole block within one line, without an LF either.
      if (text_.notes->breaks == 0 && textLimit_ == text_.fill)
        NoteSight(text_.bufferOffset, text_.bufferOffset + text_.fill);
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
  IoError error = OpenFile(bytes_, AheadUser::kBytes, name);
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
  FileStamp stamp;
  sightShared_ = sight_.valid && files_.Stamp(bytes_.handle, stamp) && stamp == sight_.stamp && stamp.size == size;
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
  bytes_.notes = nullptr;
  if (aheadUser_ == AheadUser::kBytes && ahead_.Active() && ahead_.NextOffset() != position) ahead_.Stop();
  if (follows && bytes_.readsAhead && byteSize_ - position > kBufferSize && MayReadAhead(AheadUser::kBytes) &&
      ahead_.Start(bytes_.handle, position, byteSize_, false))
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
