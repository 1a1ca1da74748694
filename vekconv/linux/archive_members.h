// The members of an archive (ZIP, LHA, tar, 7-Zip, cab, RAR, ISO 9660,
// cpio; through libarchive, with its own decompression only) taken as the
// files of a folder: each member that a visitor wants is unpacked into the
// run's store (unpacked.h) and handed over; the rest are passed over.
//
// An archive is outside input, and so are its members' names and sizes.
// A member is refused, with a one-line reason, when its path leaves the
// archive (an absolute path, a drive, a ".." part), when it is a link or
// anything but a plain file or a folder, when it unpacks to more than the
// limit of one member, or when it is damaged; the rest of the archive goes
// on. Once the members unpacked in the whole run reach the limit in
// total, the rest of the archive is not read. Nothing of an archive is
// ever written anywhere but into the store.
//
// Names of ZIP and LHA members without ZIP's UTF-8 flag are code page 437,
// as DOS wrote them; all names come out in the file name character set,
// their parts joined by "/" (a backslash separates parts too).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vekconv/linux/unpacked.h"

namespace vekconv {

struct ArchiveLimits {
  std::uint64_t member = std::uint64_t{256} << 20;  // --max-member
  std::uint64_t total = std::uint64_t{1} << 30;     // --max-unpacked, of the whole run
  int depth = 4;                                    // archives inside archives inside ...
};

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

// The names of the archives a walk takes, matched in any case; the longer
// first, so that ".tar.gz" goes before ".tar" would.
inline constexpr const char* kArchiveExtensions[] = {".tar.bz2", ".tar.zst", ".tar.gz", ".tar.xz", ".tbz2", ".cpio",
                                                     ".tbz",     ".tgz",     ".txz",    ".zip",    ".lzh",  ".lha",
                                                     ".tar",     ".cab",     ".rar",    ".iso",    ".7z"};

// True when the first bytes of a file are those of an archive that
// ReadArchive reads; and when a name ends in one of their extensions.
bool LooksLikeAnArchive(const std::uint8_t* head, std::size_t size);
bool HasArchiveExtension(const std::string& name);

// A name without its archive extension: the folder its members stand in
// when mirrored ("archiv.zip" -> "archiv", "bilder.tar.gz" -> "bilder").
std::string WithoutArchiveExtension(const std::string& name);

}  // namespace vekconv
