// The members of an archive (ZIP, LHA, tar, 7-Zip, cab, RAR, ISO 9660,
// cpio; through libarchive, with its own decompression only) taken as the
// files of a folder: each member that a visitor wants is unpacked into the
// run's store (unpacked.h) and handed over; the rest are passed over.
//
// The refusals, the limits and the names are vekconv's rules for every
// front end (vekconv/core/archive_rules.h). Nothing of an archive is ever
// written anywhere but into the store.
//
// Names of ZIP and LHA members without ZIP's UTF-8 flag are code page 437,
// as DOS wrote them; all names come out in the file name character set,
// their parts joined by "/" (a backslash separates parts too).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vekconv/core/archive_rules.h"
#include "vekconv/linux/unpacked.h"

namespace vekconv {

// Where an archive's bytes are: a file by its path, or a member of another.
struct ArchivePlace {
  std::string path;  // the file; empty for a stretch of the store
  Stretch stretch;
};

struct MemberFound {
  std::string path;  // its parts joined by "/"
  Stretch bytes;     // in the store
  bool hasTime = false;
  std::int64_t modifiedNs = 0;  // nanoseconds since 1970
};

class MemberVisitor {
 public:
  virtual ~MemberVisitor() = default;
  // Whether the member of this path is unpacked and handed over.
  virtual bool Wants(const std::string& path) = 0;
  virtual void Take(const MemberFound& member) = 0;
  // A member refused; `path` as the archive names it.
  virtual void Refuse(const std::string& path, const std::string& reason) = 0;
};

// Reads the archive, handing its members to `visitor` in their order.
// False with `reason` when the archive cannot be read at all, or not to
// its end (then what was handed over stands).
bool ReadArchive(const ArchivePlace& place, UnpackedStore& store, const ArchiveLimits& limits, MemberVisitor& visitor,
                 const std::atomic<bool>& cancel, std::string* reason);

}  // namespace vekconv
