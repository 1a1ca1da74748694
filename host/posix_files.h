// The host's file system under the file services. Names are code page 437
// as the viewer holds them and are spelled on disk in the file name
// character set; a name that still fits the spelling the user gave (see
// given_spelling.h) is spelled as given where code page 437 lacks a
// character. A backslash separates parts like a slash; a name starting with
// either is absolute, any other is relative to the working directory. The
// whole name is used; there is no drive letter.
//
// Each part of a name is found without regard to the case of a to z; any
// other character matches only itself. Of several matching entries the
// first of these wins: the one spelled exactly as the user wrote that part
// out; one of the kind the part names (a file for the last part, a
// directory before it); of those, the one spelled as the name holds it
// (upper-cased); and of equals the first in byte order.
//
// Only reading: FIFOs and devices open without waiting (a FIFO with no
// writer reads as empty, /dev/null as an empty file); a directory fails
// with EISDIR.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

#include "host/common/given_spelling.h"
#include "platform/console/break_key.h"
#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

class PosixFileSystem final : public FileSystem {
 public:
  // Names spelled in FileNameCharset().
  PosixFileSystem();
  explicit PosixFileSystem(const char* charset);
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  // The break key pressed while a file is read ends the run through
  // `onBreak`, as the old system did when it noticed a break during a file
  // operation: so a read that never ends (a device, a silent pipe) can
  // still be broken off.
  void WatchBreakKey(const BreakKey& breakKey, void (*onBreak)());

  // The spelling of the picture name as the user gave it, looked at on
  // every open; it must outlive the file system.
  void FollowGivenSpelling(const GivenSpelling& spelling) { given_ = &spelling; }

  // A name that is empty, holds a NUL, a wildcard ("*", or a "?" that
  // stands for nothing the user gave) or cannot be spelled in the file name
  // character set, or a part that matches nothing, fails with ENOENT.
  IoError Open(const BoundedText& name, int& handle) override;
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override;
  IoError Size(int handle, std::uint64_t& size) override;
  IoError Seek(int handle, std::uint64_t offset) override;
  IoError Close(int handle) override;
  // Plain files only; pipes and devices are read in order.
  bool ReadsAtOffsets(int handle) override;
  bool Stamp(int handle, FileStamp& stamp) override;
  IoError ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;

 private:
  // Longest host spelling of a part of a 255-character name.
  static constexpr std::size_t kMaxHostPart = GivenSpelling::kMaxCharBytes * kMaxTextLength + 1;

  bool HoldsWildcard(const BoundedText& name, bool fits) const;
  bool SpellPart(const BoundedText& name, int first, int last, bool fits, bool asWritten, char* hostPart, bool* folds);

  iconv_t toHost_;
  const GivenSpelling* given_ = nullptr;
  const BreakKey* breakKey_ = nullptr;
  void (*onBreak_)() = nullptr;
};

}  // namespace vekshow
