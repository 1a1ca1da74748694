/*
 * Runs one job in either direction, from a path or an unpacked archive member to the job's already
 * open output. Both directions write through a FileSink and flush it before reporting success,
 * since buffered bytes can still fail to reach the file. The outcome carries the failure text and
 * the count of input bytes back to the caller.
 */
#include "vekconv/linux/convert.h"

#include <sys/stat.h>

#include <cerrno>

#include "vekconv/core/picture_notes.h"
#include "vekconv/core/picture_rows.h"
#include "vekconv/core/system_error.h"
#include "vekconv/linux/byte_source.h"
#include "vekconv/linux/file_sink.h"
#include "vekconv/linux/host_texts.h"
#include "vekconv/linux/image_input.h"
#include "vekconv/linux/path_files.h"
#include "vekconv/linux/png_writer.h"
#include "vekconv/linux/unpacked.h"

namespace vekconv {

namespace {

// What was buffered reaches the file before the job counts as done.
bool Flushed(std::FILE* file, Outcome& outcome) {
  // Cleared first so that a stale error number is not reported; if the flush fails without setting
  // one, EIO stands in.
  errno = 0;
  if (std::fflush(file) == 0) return true;
  outcome.ok = false;
  outcome.reason = SystemFailure("write", errno != 0 ? errno : EIO);
  return false;
}

}  // namespace

std::unique_ptr<vekshow::FileSystem> FilesOf(const Job& job) {
  if (job.store >= 0) return std::make_unique<StretchFiles>(job.store, job.bytes);
  return std::make_unique<PathFileSystem>(job.input);
}

Outcome ConvertVekToImage(const Job& job, const Options& options, const std::atomic<bool>& cancel) {
  std::unique_ptr<vekshow::FileSystem> picture = FilesOf(job);
  vekshow::FileSystem& files = *picture;
  FileSink sink(job.output);
  const Target target = ChosenOutput(job.target, options);
  PgmWriter pgm(sink);
  PngRows png(sink);
  // The callback holds references to this call's locals, so it must not be used after the function
  // returns.
  png.notesOf = [&](const RowShape& shape, PngNotes& notes) {
    KeptPicture kept;
    kept.title = FileNameToUtf8(job.title);
    // Division rounds toward zero, so a negative remainder takes one more off: -1500000000 ns
    // gives -1 - 1 = -2 seconds, while 1500000000 ns gives 1.
    kept.hasTime = job.hasTime;
    // tIME holds whole seconds, the earlier one of a time between two.
    kept.modified = job.modifiedNs / 1000000000 - (job.modifiedNs % 1000000000 < 0 ? 1 : 0);
    if (!KeepPicture(files, *shape.picture, kept)) return false;
    notes = NotesOf(kept, HostCodePage437());
    return true;
  };
  RowConsumer& rows = OutputOf(target).rows == RowMaking::kPictureGreys ? static_cast<RowConsumer&>(pgm) : png;
  Outcome outcome = MakePictureRows(files, CodePage437NameOf(job.pictureName), target, options, rows, cancel);
  // A failed conversion returns before the flush, which keeps its own reason from being
  // overwritten.
  if (!outcome.ok || !Flushed(job.output, outcome)) return outcome;
  std::uint64_t size = 0;
  int handle = -1;
  // The input's size is looked up only for the report; if this open fails, 0 is reported and the
  // conversion still counts as done.
  if (files.Open(vekshow::MakeText("VEK"), handle) == vekshow::kIoOk) {
    files.Size(handle, size);
    files.Close(handle);
  }
  outcome.bytesRead = size;
  return outcome;
}

Outcome ConvertImageToVek(const Job& job, const Options& options, const std::atomic<bool>& cancel) {
  FileSource file;
  StretchSource member(job.store, job.bytes);
  std::string reason;
  // A member needs no opening; the path is opened only when no store is set.
  if (job.store < 0 && !file.Open(job.input, &reason)) {
    Outcome outcome;
    outcome.reason = reason;
    return outcome;
  }
  ByteSource& source = job.store >= 0 ? static_cast<ByteSource&>(member) : file;
  FileSink sink(job.output);
  Outcome outcome = EncodeImageBytes(source, sink, options, cancel);
  // The result can be ignored because Flushed records a failure in the outcome itself.
  if (outcome.ok) Flushed(job.output, outcome);
  return outcome;
}

}  // namespace vekconv
