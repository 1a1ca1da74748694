// The reader of a VEK picture file (the format: vek_format.h). It opens the
// picture itself, finds the marker line, checks the header, chooses between
// rows on lines and unbroken rows, and hands every row text to a row sink.
// It reports how the reading went; what follows from that is its caller's
// to decide: the viewer ends the run, a converter goes on with the next
// picture.
//
// Every file operation is tested as soon as it returns, and the first that
// fails ends the reading at once: nothing more is read or handed over, and
// the file is left open (the process end closes it, as the viewer ends at
// once). The one exception is the byte-wise line skip of unbroken rows,
// which tests nothing: its failure is met by the next tested operation.
#pragma once

#include <atomic>
#include <cstdint>

#include "picture/io_sites.h"
#include "picture/row_sink.h"
#include "picture/vek_format.h"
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

// The whole reader: header, row source, rows. On kAccepted and kCancelled
// the file is closed.
PictureOutcome ReadPicture(PictureReader& reader);

// Its steps, each false once the outcome is decided.
bool ReadTextLine(PictureReader& reader, IoSite site);
bool FindMarkerLine(PictureReader& reader);
bool ParseFormatNumber(const BoundedText& text, std::int32_t& value);
bool ReadPictureHeader(PictureReader& reader);
bool ChooseRowSource(PictureReader& reader);
bool ReadRows(PictureReader& reader);

// Notes a failure without testing it: it stays pending for the next test.
inline void NoteIo(PictureReader& reader, IoError result) {
  if (result != kIoOk) reader.ioStatus = result;
}

// Tests the operation just done, and any failure still pending; false, with
// the outcome set, when there is one.
bool CheckIo(PictureReader& reader, IoError result, IoSite site);
bool FailAt(PictureReader& reader, IoError error, IoSite site);

inline bool Cancelled(const PictureReader& reader) {
  return reader.cancel != nullptr && reader.cancel->load(std::memory_order_relaxed);
}
// Ends a cancelled reading: the open file is closed; false.
bool StopCancelled(PictureReader& reader);

}  // namespace vekshow
