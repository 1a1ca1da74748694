// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "picture/reader_state.h"

namespace vekshow {

bool Decide(PictureReader& reader, PictureVerdict verdict) {
  reader.outcome.verdict = verdict;
  return false;
}

// A cancelled reading closes what it has open; a failing close changes
// nothing, as the caller stops anyway.
bool StopCancelled(PictureReader& reader) {
  if (reader.unbroken)
    reader.files.CloseBytes();
  else
    reader.files.CloseText();
  return Decide(reader, PictureVerdict::kCancelled);
}

bool FailAt(PictureReader& reader, IoError error, IoSite site) {
  reader.outcome.error = error;
  reader.outcome.site = site;
  return Decide(reader, PictureVerdict::kFileFailed);
}

bool CheckIo(PictureReader& reader, IoError result, IoSite site) {
  NoteIo(reader, result);
  if (reader.ioStatus == kIoOk) return true;
  return FailAt(reader, reader.ioStatus, site);
}

}  // namespace vekshow
