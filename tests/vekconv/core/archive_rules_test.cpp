// vekconv's rules of archives on their own, as every front end that reads
// archives takes them: the step for each kind of member, in their order
// (its path refused before its type, its type before the walk, the walk
// before its size), and which files read as archives.
#include "vekconv/core/archive_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vekconv {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct StepCase {
  const char* raw;
  MemberType type;
  std::uint64_t size;
  int depth;
  MemberStep step;
  const char* pathOrWhy;  // the path taken, or why the member is refused
};

TEST(ArchiveRules, EachMemberTakesVekconvsStep) {
  // clang-format off
  const StepCase cases[] = {
      {"a/./b//bild.vek",   MemberType::kPlainFile,    10,        1, MemberStep::kPicture,  "a/b/bild.vek"},
      {"a\\b\\bild.VEK",    MemberType::kPlainFile,    10,        1, MemberStep::kPicture,  "a/b/bild.VEK"},
      {"../aus.vek",        MemberType::kPlainFile,    10,        1, MemberStep::kRefuse,   "refused: a path out of the archive (\"..\")"},
      {"a/../../aus.vek",   MemberType::kFolder,       0,         1, MemberStep::kRefuse,   "refused: a path out of the archive (\"..\")"},
      {"/absolut.vek",      MemberType::kPlainFile,    10,        1, MemberStep::kRefuse,   "refused: an absolute path"},
      {"C:/laufwerk.vek",   MemberType::kPlainFile,    10,        1, MemberStep::kRefuse,   "refused: a path on a drive (C:)"},
      {"./",                MemberType::kFolder,       0,         1, MemberStep::kRefuse,   "refused: a member without a name"},
      {"ordner/",           MemberType::kFolder,       0,         1, MemberStep::kPassOver, "ordner"},
      {"verweis.vek",       MemberType::kSymbolicLink, 7,         1, MemberStep::kRefuse,   "refused: a symbolic link (links in archives are not followed)"},
      {"hart.vek",          MemberType::kHardLink,     0,         1, MemberStep::kRefuse,   "refused: a hard link (links in archives are not followed)"},
      {"fifo.vek",          MemberType::kOther,        0,         1, MemberStep::kRefuse,   "refused: not a plain file"},
      {"liesmich.txt",      MemberType::kPlainFile,    300 * kMiB, 1, MemberStep::kPassOver, "liesmich.txt"},
      {".versteckt.vek",    MemberType::kPlainFile,    10,        1, MemberStep::kPassOver, ".versteckt.vek"},
      {".alt/bild.vek",     MemberType::kPlainFile,    10,        1, MemberStep::kPassOver, ".alt/bild.vek"},
      {"gross.vek",         MemberType::kPlainFile,    256 * kMiB, 1, MemberStep::kPicture,  "gross.vek"},
      {"gross.vek",         MemberType::kPlainFile,    256 * kMiB + 1, 1, MemberStep::kRefuse, "refused: unpacks to more than 256 MiB (--max-member)"},
      {"innen.zip",         MemberType::kPlainFile,    10,        3, MemberStep::kArchive,  "innen.zip"},
      {"innen.zip",         MemberType::kPlainFile,    10,        4, MemberStep::kRefuse,   "refused: archives nested more than 4 deep"},
      {".innen.zip",        MemberType::kPlainFile,    10,        4, MemberStep::kPassOver, ".innen.zip"},
  };
  // clang-format on
  const ArchiveLimits limits;
  for (const StepCase& c : cases) {
    std::string path;
    std::string why;
    MemberStep step = MemberStep::kRefuse;
    if (TakeMemberPath(c.raw, path, why)) step = StepOfMember(path, c.type, true, c.size, c.depth, limits, false, why);
    EXPECT_EQ(step, c.step) << c.raw;
    EXPECT_EQ(step == MemberStep::kRefuse ? why : path, c.pathOrWhy) << c.raw;
  }
}

TEST(ArchiveRules, UnpackedBytesPassTheMembersLimitBeforeTheTotal) {
  ArchiveLimits limits;
  limits.member = 100;
  limits.total = 150;
  struct {
    std::uint64_t member, total, more;
    LimitPassed passed;
  } const cases[] = {
      {0, 0, 100, LimitPassed::kNone},
      {60, 60, 40, LimitPassed::kNone},
      {60, 60, 41, LimitPassed::kMember},
      {50, 140, 10, LimitPassed::kNone},
      {50, 140, 11, LimitPassed::kTotal},
      // Both passed at once: the member is refused, the archive goes on.
      {90, 149, 20, LimitPassed::kMember},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LimitPassedBy(c.member, c.total, c.more, limits), c.passed)
        << c.member << " " << c.total << " " << c.more;
  }
}

TEST(ArchiveRules, FilesReadAsArchivesByNameOrFirstBytes) {
  const std::uint8_t zip[] = {'P', 'K', 3, 4, 20, 0};
  const std::uint8_t text[] = {'/', '/', 'v', 'k', 'p', 'i'};
  EXPECT_TRUE(ReadsAsArchive("bilder.ZIP", true, text, sizeof text));
  EXPECT_TRUE(ReadsAsArchive("bilder", true, zip, sizeof zip));
  // A VEK picture's name is read as one, whatever its first bytes.
  EXPECT_FALSE(ReadsAsArchive("bild.vek", true, zip, sizeof zip));
  // Found in a folder: by the name alone, where the walk gets to it.
  EXPECT_TRUE(ReadsAsArchive("a/bilder.tar.gz", false, nullptr, 0));
  EXPECT_FALSE(ReadsAsArchive("a/bilder", false, zip, sizeof zip));
  EXPECT_FALSE(ReadsAsArchive(".alt/bilder.zip", false, nullptr, 0));
}

TEST(ArchiveRules, MembersAreNamedAsTheirArchivesUnpack) {
  const ArchiveNames outer = NamesOfArchive("pics/archiv.zip");
  EXPECT_EQ(outer.shown, "pics/archiv.zip:");
  EXPECT_EQ(outer.viewer, "pics/archiv/");
  const ArchiveNames inner = NamesOfInnerArchive(outer, "a/innen.tar.gz");
  EXPECT_EQ(inner.shown, "pics/archiv.zip:a/innen.tar.gz:");
  EXPECT_EQ(inner.viewer, "pics/archiv/a/innen/");
  EXPECT_EQ(TotalReached(ArchiveLimits{}, "a/b.vek"),
            "the members unpacked reach 1 GiB (--max-unpacked); the rest of the archive from a/b.vek on is not read");
}

}  // namespace
}  // namespace vekconv
