// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/rows_from.h"

#include <memory>

#include "picture/vek_reader.h"
#include "platform/files/buffered_files.h"

namespace vekshow {

namespace {

// The files of a file system shown from `offset` on, as if they started
// there: the reader sees the row at the offset as the file's first bytes.
class FilesFromOffset final : public FileSystem {
 public:
  FilesFromOffset(FileSystem& files, std::uint64_t offset) : files_(files), offset_(offset) {}

  // The seek leaves the handle at the offset, so plain reads begin with the first row wanted. If
  // it fails, the handle is closed here, because the caller sees only a failed open.
  IoError Open(const BoundedText& name, int& handle) override {
    IoError error = files_.Open(name, handle);
    if (error != kIoOk) return error;
    error = files_.Seek(handle, offset_);
    if (error != kIoOk) files_.Close(handle);
    return error;
  }
  // No shift is added, since Open or Seek has already moved the handle's own position.
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override {
    return files_.Read(handle, buffer, count, got);
  }
  IoError Size(int handle, std::uint64_t& size) override {
    IoError error = files_.Size(handle, size);
    // Clamped because the subtraction is unsigned: with offset 300, a file of 1000 bytes shows
    // 700, and one of 200 bytes shows 0 instead of wrapping to a huge size.
    size = size > offset_ ? size - offset_ : 0;
    return error;
  }
  IoError Seek(int handle, std::uint64_t offset) override { return files_.Seek(handle, offset_ + offset); }
  IoError Close(int handle) override { return files_.Close(handle); }
  bool Stamp(int handle, FileStamp& stamp) override { return files_.Stamp(handle, stamp); }
  bool ReadsAtOffsets(int handle) override { return files_.ReadsAtOffsets(handle); }
  // The offset is absolute, whatever the handle's position, so the shift must be added here,
  // unlike in Read.
  IoError ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    return files_.ReadAt(handle, offset_ + offset, buffer, count, got);
  }

 private:
  FileSystem& files_;
  std::uint64_t offset_;
};

}  // namespace

std::uint64_t NextRowOffset(PictureReader& reader) {
  if (!reader.unbroken) return reader.files.TextOffset();
  std::uint64_t position = 0;
  reader.files.BytePosition(position);
  return position;
}

PictureOutcome ReadRowsFrom(FileSystem& fileSystem, const BoundedText& name, RowForm form, std::uint64_t offset,
                            RowSink& sink, const std::atomic<bool>* cancel) {
  // Declared before the file service that reads through it, so that it is destroyed after it.
  FilesFromOffset fromOffset(fileSystem, offset);
  // Big (its buffers): on the heap.
  auto files = std::make_unique<BufferedFileService>(fromOffset);
  files->UseCores(1);
  PictureReader reader(*files, name, sink);
  reader.cancel = cancel;
  // ReadPictureHeader and ChooseRowSource do not run here, so the fields they would set come from
  // the form; ReadRows picks its read, end test and close by them.
  reader.format = form.format;
  reader.unbroken = form.unbroken;
  reader.outcome.format = form.format;
  const bool opened = form.unbroken ? CheckIo(reader, files->OpenBytes(name), IoSite::RowsByteOpen)
                                    : CheckIo(reader, files->OpenText(name), IoSite::RowsTextOpen);
  if (opened && ReadRows(reader)) reader.outcome.verdict = PictureVerdict::kAccepted;
  reader.outcome.unbroken = reader.unbroken;
  reader.outcome.rowTexts = reader.rows;
  return reader.outcome;
}

}  // namespace vekshow
