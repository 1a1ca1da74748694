/*
 * Decides what becomes of an archive's members from names, types and sizes alone, without opening
 * or unpacking anything. A reader takes a member's raw name through TakeMemberPath, asks
 * StepOfMember what to do with it, and while unpacking asks LimitPassedBy about the next bytes.
 * Refusals leave their reason in `why`, and the remaining texts are made here too, so front ends
 * word them alike. The functions share no state; the counts of bytes and the depth are kept by the
 * caller.
 */
#include "vekconv/core/archive_rules.h"

#include <cctype>
#include <cstring>

#include "vekconv/core/outputs.h"

namespace vekconv {

namespace {

std::string LastPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Takes the largest unit that divides the size without a remainder, so nothing is rounded: 1572864
// gives "1536 KiB" and 1536 gives "1536 bytes".
std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0)
    return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Builds the path part by part. On failure `path` may hold the parts taken so far, "a" for
// "a/../b", so it is of use only when the result is true.
bool TakeMemberPath(const char* raw, std::string& path, std::string& why) {
  path.clear();
  if (raw == nullptr || raw[0] == '\0') {
    why = "refused: a member without a name";
    return false;
  }
  if (raw[0] == '/' || raw[0] == '\\') {
    why = "refused: an absolute path";
    return false;
  }
  std::string part;
  bool first = true;
  // The loop also runs for the closing zero byte, so the last part goes through the same checks as
  // those ended by a separator.
  for (const char* at = raw;; ++at) {
    if (*at != '\0' && *at != '/' && *at != '\\') {
      part += *at;
      continue;
    }
    // Refused wherever it stands, even in "a/../b", which would stay inside the archive.
    if (part == "..") {
      why = "refused: a path out of the archive (\"..\")";
      return false;
    }
    // `first` holds until a part has been kept, so "./C:/x" is caught as well as "C:/x". Further
    // in, as in "a/C:/x", the part is an ordinary folder name.
    if (first && part.size() == 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]))) {
      why = "refused: a path on a drive (" + part + ")";
      return false;
    }
    // Dropping empty and "." parts turns "a//./b/" into "a/b".
    if (!part.empty() && part != ".") {
      if (!path.empty()) path += '/';
      path += part;
      first = false;
    }
    part.clear();
    if (*at == '\0') break;
  }
  // Reached by names such as "./", of which no part is left.
  if (path.empty()) {
    why = "refused: a member without a name";
    return false;
  }
  return true;
}

std::string UnnamedMember(std::uint64_t index) { return "#" + std::to_string(index); }

// kPicture means no more here than that the type is no obstacle; the path and the size are still
// to be judged.
MemberStep StepOfType(MemberType type, std::string& why) {
  switch (type) {
    case MemberType::kFolder: return MemberStep::kPassOver;
    case MemberType::kSymbolicLink:
    case MemberType::kHardLink:
      why = std::string("refused: a ") + (type == MemberType::kSymbolicLink ? "symbolic" : "hard") +
            " link (links in archives are not followed)";
      return MemberStep::kRefuse;
    case MemberType::kOther: why = "refused: not a plain file"; return MemberStep::kRefuse;
    case MemberType::kPlainFile: break;
  }
  return MemberStep::kPicture;
}

// The extension decides first, so an archive inside an archive is not weighed as a picture. With a
// depth limit of 4, one found at depth 3 is opened and one found at depth 4 refused.
MemberStep WantOfMember(const std::string& path, int depth, const ArchiveLimits& limits, bool images,
                        std::string& why) {
  if (!HasArchiveExtension(LastPart(path)))
    return WalkTakesPath(path, images) ? MemberStep::kPicture : MemberStep::kPassOver;
  // Comes before the depth test, so an archive the walk would not reach is passed over without a
  // refusal.
  if (!WalkReaches(path)) return MemberStep::kPassOver;
  if (depth < limits.depth) return MemberStep::kArchive;
  why = "refused: archives nested more than " + std::to_string(limits.depth) + " deep";
  return MemberStep::kRefuse;
}

// Without a size in the header nothing is refused yet; the limit then has to be caught by
// LimitPassedBy during unpacking. A size equal to the limit is allowed.
bool OverMemberLimit(bool sizeKnown, std::uint64_t size, const ArchiveLimits& limits, std::string& why) {
  if (!sizeKnown || size <= limits.member) return false;
  why = TooBigMember(limits);
  return true;
}

// To be asked before `more` is added to the counts. Reaching a limit exactly is allowed: with a
// member limit of 1000 and 900 bytes unpacked, 100 more pass and 101 do not.
LimitPassed LimitPassedBy(std::uint64_t member, std::uint64_t total, std::uint64_t more, const ArchiveLimits& limits) {
  if (member + more > limits.member) return LimitPassed::kMember;
  if (total + more > limits.total) return LimitPassed::kTotal;
  return LimitPassed::kNone;
}

MemberStep StepOfMember(const std::string& path, MemberType type, bool sizeKnown, std::uint64_t size, int depth,
                        const ArchiveLimits& limits, bool images, std::string& why) {
  if (const MemberStep step = StepOfType(type, why); step != MemberStep::kPicture) return step;
  const MemberStep want = WantOfMember(path, depth, limits, images, why);
  if (want == MemberStep::kPassOver || want == MemberStep::kRefuse) return want;
  // The size comes last, so a large file the walk would not take is passed over instead of being
  // reported as too big.
  return OverMemberLimit(sizeKnown, size, limits, why) ? MemberStep::kRefuse : want;
}

std::string TooBigMember(const ArchiveLimits& limits) {
  return "refused: unpacks to more than " + SizeText(limits.member) + " (--max-member)";
}

std::string TotalReached(const ArchiveLimits& limits, const std::string& path) {
  return "the members unpacked reach " + SizeText(limits.total) + " (--max-unpacked); the rest of the archive from " +
         path + " on is not read";
}

std::string DamagedMember(const std::string& what) { return "damaged in the archive: " + what; }
std::string UnreadableArchive(const std::string& what) { return "not an archive vekconv reads (" + what + ")"; }
std::string DamagedArchive(const std::string& what) { return "damaged; the rest is not read (" + what + ")"; }

bool LooksLikeAnArchive(const std::uint8_t* head, std::size_t size) {
  // The length is tested before the bytes are compared, so a short head simply does not match; the
  // signature at 257 needs at least 262 bytes.
  auto starts = [&](const char* signature, std::size_t length, std::size_t at = 0) {
    return size >= at + length && std::memcmp(head + at, signature, length) == 0;
  };
  // The byte at index 5 is left open, so the variants that differ there are all recognised.
  const bool lha =
      size >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-';
  // Lengths are given by hand, as the signatures are bytes and not words. One literal is split
  // after \xFD because the 7 behind it would otherwise be read as a further hex digit of the
  // escape.
  return starts("PK\3\4", 4) || starts("PK\5\6", 4) || starts("PK\7\x08", 4) || lha ||
         starts("7z\xBC\xAF\x27\x1C", 6) || starts("Rar!\x1A\x07", 6) || starts("MSCF", 4) || starts("\x1F\x8B", 2) ||
         starts("BZh", 3) ||
         starts(
             "\xFD"
             "7zXZ",
             5) ||
         starts("\x28\xB5\x2F\xFD", 4) || starts("ustar", 5, 257);
}

bool HasArchiveExtension(const std::string& name) {
  for (const char* extension : kArchiveExtensions)
    if (HasExtension(name, extension)) return true;
  return false;
}

// For a file found in a folder `head` is not looked at. For one the user named, the first bytes
// count when the name says nothing, unless it has the VEK extension.
bool ReadsAsArchive(const std::string& given, bool named, const std::uint8_t* head, std::size_t size) {
  if (!named) return WalkReaches(given) && HasArchiveExtension(LastPart(given));
  return HasArchiveExtension(given) ||
         (LooksLikeAnArchive(head, size) && !HasExtension(given, OutputOf(Target::kVek).extension));
}

std::string WithoutArchiveExtension(const std::string& name) {
  for (const char* extension : kArchiveExtensions) {
    const std::size_t length = std::strlen(extension);
    // A name that is nothing but the extension, such as ".zip", stays whole, since the folder
    // would otherwise have an empty name.
    if (HasExtension(name, extension) && name.size() > length) return name.substr(0, name.size() - length);
  }
  return name;
}

// Both names end in their separator, so a member's path can be appended directly: "x/archiv.zip"
// gives "x/archiv.zip:" and "x/archiv/".
ArchiveNames NamesOfArchive(const std::string& path) { return {path + ":", WithoutArchiveExtension(path) + "/"}; }

// For a/innen.tar inside archiv.zip this gives "archiv.zip:a/innen.tar:" and "archiv/a/innen/".
ArchiveNames NamesOfInnerArchive(const ArchiveNames& outer, const std::string& path) {
  return {outer.shown + path + ":", outer.viewer + WithoutArchiveExtension(path) + "/"};
}

}  // namespace vekconv
