// The rules by which vekconv takes an archive as a folder, for every front
// end that reads archives (vekconv through libarchive, the page through its
// own ZIP reading): which members it refuses and with what words, which it
// unpacks, the limits, and the names its members go by.
//
// An archive is outside input, and so are its members' names and sizes.
// A member is refused, with a one-line reason, when its path leaves the
// archive (an absolute path, a drive, a ".." part), when it is a link or
// anything but a plain file or a folder, when it unpacks to more than the
// limit of one member, or when it is damaged; the rest of the archive goes
// on. Once the members unpacked in the whole run reach the limit in total,
// the rest of the archive is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vekconv {

struct ArchiveLimits {
  std::uint64_t member = std::uint64_t{256} << 20;  // --max-member
  std::uint64_t total = std::uint64_t{1} << 30;     // --max-unpacked, of the whole run
  int depth = 4;                                    // archives inside archives inside ...
};

// 268435456 as "256 MiB", 1000 as "1000 bytes".
std::string SizeText(std::uint64_t bytes);

// What an entry of an archive is, as its header says.
enum class MemberType : std::uint8_t { kFolder, kPlainFile, kSymbolicLink, kHardLink, kOther };

// The member's path inside the archive from its name as the archive gives
// it (`raw`, in the file name character set or UTF-8; "/" or "\" between its
// parts), its parts joined by "/", "." and empty parts left out. False
// with `why` for one that would leave the folder it is unpacked in, or has
// no name.
bool TakeMemberPath(const char* raw, std::string& path, std::string& why);

// The name a member without a name goes by in the lines: "#3".
std::string UnnamedMember(std::uint64_t index);

// What becomes of a member whose path has been taken.
enum class MemberStep : std::uint8_t {
  kPassOver,  // a folder, or a file the walk does not take
  kRefuse,    // `why` says why
  kPicture,   // unpacked and taken as a file of the folder
  kArchive,   // unpacked and read as a folder in its place
};

// The steps one by one, in their order: the member's type (a folder is
// passed over, a link or anything but a plain file refused); whether the
// walk takes a plain file at `path`, found in an archive `depth` deep (1:
// an archive the run was given or found in a folder), `images` as for
// WalkTakes; and the size its header gives, where it gives one.
MemberStep StepOfType(MemberType type, std::string& why);
MemberStep WantOfMember(const std::string& path, int depth, const ArchiveLimits& limits, bool images, std::string& why);
bool OverMemberLimit(bool sizeKnown, std::uint64_t size, const ArchiveLimits& limits, std::string& why);

// All three: the step for a member at `path` of `type`.
MemberStep StepOfMember(const std::string& path, MemberType type, bool sizeKnown, std::uint64_t size, int depth,
                        const ArchiveLimits& limits, bool images, std::string& why);

// Which limit a member's next `more` unpacked bytes pass, `member` of its
// bytes unpacked so far and `total` of the run's (the member's own among
// them): the limit of one member is looked at first, then the total.
enum class LimitPassed : std::uint8_t { kNone, kMember, kTotal };
LimitPassed LimitPassedBy(std::uint64_t member, std::uint64_t total, std::uint64_t more, const ArchiveLimits& limits);

// While a member is unpacked: the reason it is refused once its bytes pass
// the limit of one member, and why the rest of the archive is not read once
// the run's members pass the limit in total, `path` the member at which
// they did.
std::string TooBigMember(const ArchiveLimits& limits);
std::string TotalReached(const ArchiveLimits& limits, const std::string& path);

// A member whose bytes cannot be unpacked, for `what` (the reading's own
// words); an archive that cannot be read at all, or not to its end.
std::string DamagedMember(const std::string& what);
std::string UnreadableArchive(const std::string& what);
std::string DamagedArchive(const std::string& what);

// The names of the archives a walk takes, matched in any case; the longer
// first, so that ".tar.gz" goes before ".tar" would.
inline constexpr const char* kArchiveExtensions[] = {".tar.bz2", ".tar.zst", ".tar.gz", ".tar.xz", ".tbz2", ".cpio",
                                                     ".tbz",     ".tgz",     ".txz",    ".zip",    ".lzh",  ".lha",
                                                     ".tar",     ".cab",     ".rar",    ".iso",    ".7z"};

// True when the first bytes of a file are those of an archive that vekconv
// reads; and when a name ends in one of their extensions.
bool LooksLikeAnArchive(const std::uint8_t* head, std::size_t size);
bool HasArchiveExtension(const std::string& name);

// Whether the file `given` is read as an archive: one named by the user
// (`named`) when its name or, but for a VEK picture's name, its first
// bytes say so; one found in a folder by its name alone, where the walk
// gets to it.
bool ReadsAsArchive(const std::string& given, bool named, const std::uint8_t* head, std::size_t size);

// A name without its archive extension: the folder its members stand in
// when mirrored ("archiv.zip" -> "archiv", "bilder.tar.gz" -> "bilder").
std::string WithoutArchiveExtension(const std::string& name);

// The names an archive's members go by: `shown` in the lines and the
// report ("archiv.zip:", each member's path behind it), `viewer` the
// folder it unpacks as, in which the viewer would be given a member
// ("archiv/").
struct ArchiveNames {
  std::string shown;
  std::string viewer;
};

// Of an archive the run was given or found at `path`, and of one that is
// the member at `path` of the archive named `outer`.
ArchiveNames NamesOfArchive(const std::string& path);
ArchiveNames NamesOfInnerArchive(const ArchiveNames& outer, const std::string& path);

}  // namespace vekconv
