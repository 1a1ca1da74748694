#include "vekconv/linux/convert.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "host/common/host_locale.h"
#include "vekconv/core/picture_rows.h"
#include "vekconv/core/system_error.h"
#include "vekconv/linux/byte_source.h"
#include "vekconv/linux/file_sink.h"
#include "vekconv/linux/image_input.h"
#include "vekconv/linux/path_files.h"
#include "vekconv/linux/png_writer.h"

namespace vekconv {

namespace {

// The picture's name as the viewer would be given it: the argument turned
// into code page 437, where a character it lacks stands as "?".
std::string CodePage437NameOf(const std::string& given) {
  static std::once_flag localeTaken;
  std::call_once(localeTaken, [] { vekshow::LocaleCharset(); });
  std::vector<char> converted(4 * vekshow::kMaxTextLength + 1);
  vekshow::ArgumentToCodePage437(given.c_str(), converted.data(), converted.size());
  return converted.data();
}

// What was buffered reaches the file before the job counts as done.
bool Flushed(std::FILE* file, Outcome& outcome) {
  errno = 0;
  if (std::fflush(file) == 0) return true;
  outcome.ok = false;
  outcome.reason = SystemFailure("write", errno != 0 ? errno : EIO);
  return false;
}

}  // namespace

Outcome ConvertVekToImage(const Job& job, const Options& options, const std::atomic<bool>& cancel) {
  PathFileSystem files(job.input);
  FileSink sink(job.output);
  const Target target = ChosenOutput(job.target, options);
  PgmWriter pgm(sink);
  PngRows png(sink);
  RowConsumer& rows = OutputOf(target).rows == RowMaking::kPictureGreys ? static_cast<RowConsumer&>(pgm) : png;
  Outcome outcome = MakePictureRows(files, CodePage437NameOf(job.pictureName), target, options, rows, cancel);
  if (!outcome.ok || !Flushed(job.output, outcome)) return outcome;
  struct stat status {};
  if (stat(job.input.c_str(), &status) == 0 && S_ISREG(status.st_mode))
    outcome.bytesRead = static_cast<std::uint64_t>(status.st_size);
  return outcome;
}

bool FindsNoVekPicture(const std::string& path, const std::atomic<bool>& cancel) {
  PathFileSystem files(path);
  return FindsNoVekPicture(files, cancel);
}

Outcome ConvertImageToVek(const Job& job, const Options& options, const std::atomic<bool>& cancel) {
  FileSource source;
  std::string reason;
  if (!source.Open(job.input, &reason)) {
    Outcome outcome;
    outcome.reason = reason;
    return outcome;
  }
  FileSink sink(job.output);
  Outcome outcome = EncodeImageBytes(source, sink, options, cancel);
  if (outcome.ok) Flushed(job.output, outcome);
  return outcome;
}

}  // namespace vekconv
