// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// The reader's state for one picture, what it reports, and the checks every
// step of it makes after a file operation: shared by the line reader
// (vek_reader) and the byte reader of unbroken rows (unbroken_reader).
#pragma once

#include <atomic>
#include <cstdint>

#include "picture/io_sites.h"
#include "picture/row_sink.h"
#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

enum class PictureVerdict : std::uint8_t {
  kAccepted,    // the rows were read to the terminator or the end
  kNotVekFile,  // no marker line, nothing after it, or no "SOP" header
  kBadFormat,   // the format number is not 1 to 5
  kFileFailed,  // a file operation failed
  kCancelled,   // the caller's cancel flag stopped the reading
};

struct PictureOutcome {
  PictureVerdict verdict = PictureVerdict::kAccepted;
  // The format number as the header gave it: 1 to 5 once accepted, the
  // bad number for kBadFormat (0 after a failed parse).
  std::int16_t format = 0;
  bool unbroken = false;
  // Row texts handed over (or passed over in bulk), the terminator included,
  // and whether the last of them was the terminator "eop".
  std::uint64_t rowTexts = 0;
  bool terminated = false;
  // Of those, the row texts passed over in bulk (below what the sink
  // shows), which nobody looked at; and of the rest, those of a length other
  // than the format's row length, the terminator aside: read and counted,
  // never drawn. So wrongLengthRows counts them all when rowTextsPassedOver
  // is 0.
  std::uint64_t rowTextsPassedOver = 0;
  std::uint64_t wrongLengthRows = 0;
  // The marker line, once found: where it starts in the file, and how many
  // lines stand before it. The leading lines are the file's bytes in front
  // of markerStart, exactly.
  bool marked = false;
  std::uint64_t markerStart = 0;
  std::uint64_t leadingLines = 0;
  // kFileFailed: the error number and where the reader met it.
  IoError error = kIoOk;
  IoSite site = IoSite::None;
};

// The picture's rows: every row text but a final terminator.
inline std::uint64_t PictureRows(const PictureOutcome& outcome) {
  return outcome.rowTexts - (outcome.terminated ? 1 : 0);
}

// The reader's state for one picture.
struct PictureReader {
  PictureReader(FileService& fileService, const BoundedText& pictureName, RowSink& rowSink)
      : files(fileService), name(pictureName), sink(rowSink) {}

  FileService& files;
  const BoundedText& name;
  RowSink& sink;
  // Set by another thread or a signal to stop the reading between two rows;
  // none for the viewer, which ends the run on the break key instead.
  const std::atomic<bool>* cancel = nullptr;

  BoundedText rowText;
  std::int16_t format = 0;
  bool unbroken = false;
  bool atEnd = false;
  // Where the accepted header line begins in the file, for the byte reader.
  std::uint64_t headerLineStart = 0;
  // A failed file operation that no test has looked at yet.
  IoError ioStatus = kIoOk;
  std::uint64_t rows = 0;
  PictureOutcome outcome;
};

// Notes a failure without testing it: it stays pending for the next test.
inline void NoteIo(PictureReader& reader, IoError result) {
  if (result != kIoOk) reader.ioStatus = result;
}

// Tests the operation just done, and any failure still pending; false, with
// the outcome set, when there is one.
bool CheckIo(PictureReader& reader, IoError result, IoSite site);
bool FailAt(PictureReader& reader, IoError error, IoSite site);
// The outcome is decided: false, for the step to return.
bool Decide(PictureReader& reader, PictureVerdict verdict);

inline bool Cancelled(const PictureReader& reader) {
  return reader.cancel != nullptr && reader.cancel->load(std::memory_order_relaxed);
}
// Ends a cancelled reading: the open file is closed; false.
bool StopCancelled(PictureReader& reader);

}  // namespace vekshow
