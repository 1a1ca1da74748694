// Archives read as folders: the members in their order and by their names
// (code page 437 where ZIP says nothing else), and every member an archive
// must not get past: paths out of it, links, members that unpack to too
// much, damaged ones, archives in archives.
#include "vekconv/linux/archive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vekconv {
namespace {

// Builds ZIP, tar and LHA archives in memory, writes each to a file in a temporary folder and
// checks what ReadArchive makes of it. ReadArchive puts unpacked members in an UnpackedStore and
// reports them to a Recorder, which turns each report into one string, so a single comparison
// covers order, names, contents and refusals. The Recorder must hold the same store that
// ReadArchive fills, because a member's bytes are given as a stretch of that store. The headers
// written by hand get their numbers from this helper, low byte first: 0x0314 in two bytes becomes
// 14 03.
void Little(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// A ZIP file made byte by byte, so that its flags, names and attributes are
// exactly what a test asks for: stored members, or deflated ones.
class ZipMaker {
 public:
  // `unixMode` 0: made on DOS, no attributes of Unix.
  void Add(const std::string& name, const std::string& data, bool utf8 = false, std::uint32_t unixMode = 0,
           bool deflate = false) {
    std::string stored = data;
    if (deflate) stored = Deflated(data);
    // The CRC is that of the unpacked data, even for a deflated member, since a reader checks it
    // after unpacking.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Bit 11 marks the name as UTF-8. Without it the tests expect the name to be read as code page
    // 437.
    const std::uint32_t flags = utf8 ? 0x800 : 0;
    const std::uint32_t method = deflate ? 8 : 0;
    // Taken before body_ grows, so that the directory entry points at this member's local header.
    const auto offset = static_cast<std::uint32_t>(body_.size());
    // The fields from the flags to the length of the extra field stand in the same order in the
    // local header and in the directory entry. Building them once keeps the two copies equal.
    std::string common;
    Little(common, flags, 2);
    Little(common, method, 2);
    Little(common, 0x5A21, 2);  // 11:09:02
    Little(common, 0x1E21, 2);  // 1995-01-01
    Little(common, crc, 4);
    Little(common, static_cast<std::uint32_t>(stored.size()), 4);
    Little(common, static_cast<std::uint32_t>(data.size()), 4);
    Little(common, static_cast<std::uint32_t>(name.size()), 2);
    Little(common, 0, 2);  // no extra field
    body_ += "PK\3\4";
    Little(body_, 20, 2);
    body_ += common + name + stored;
    directory_ += "PK\1\2";
    // The high byte names the system (3 is Unix, 0 is DOS), the low byte is the version, 0x14 =
    // 20. The system matters because the mode below has a meaning under Unix.
    Little(directory_, unixMode != 0 ? 0x0314 : 0x0014, 2);  // made by Unix or DOS
    Little(directory_, 20, 2);
    directory_ += common;
    Little(directory_, 0, 2);  // comment
    Little(directory_, 0, 2);  // disk
    Little(directory_, 0, 2);  // internal attributes
    // The Unix mode stands in the upper 16 bits of the external attributes. That is how a test
    // turns a member into a symbolic link, with 0120777.
    Little(directory_, unixMode << 16, 4);
    Little(directory_, offset, 4);
    directory_ += name;
    ++count_;
  }

  // Appends the end record to the members and the directory. The directory follows the members
  // directly, so its offset is the size of body_. The count is written twice, for this disk and
  // for the whole archive. Nothing is changed here, so more members can be added afterwards.
  std::string Bytes() const {
    std::string end = "PK\5\6";
    Little(end, 0, 4);
    Little(end, count_, 2);
    Little(end, count_, 2);
    Little(end, static_cast<std::uint32_t>(directory_.size()), 4);
    Little(end, static_cast<std::uint32_t>(body_.size()), 4);
    Little(end, 0, 2);
    return body_ + directory_ + end;
  }

 private:
  static std::string Deflated(const std::string& data) {
    z_stream z{};
    // Negative window bits give raw deflate data without zlib's header and checksum, which is what
    // method 8 of ZIP holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so the one call with Z_FINISH can write
    // everything. The string is then cut to the bytes really written.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

  std::string body_;
  std::string directory_;
  std::uint32_t count_ = 0;
};

// A tar made by libarchive, for the members ZIP cannot hold.
std::string Tar(const std::vector<archive_entry*>& entries, const std::string& data) {
  std::vector<char> buffer(1 << 20);
  // libarchive keeps this count up to date as it writes. It is final after the close, which adds
  // the end of the archive, so the string is made after that.
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (archive_entry* entry : entries) {
    archive_write_header(a, entry);
    // The same data goes to each plain file with a size, so that size must equal data.size(). A
    // hard link has size 0 and gets no data.
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0)
      archive_write_data(a, data.data(), data.size());
    // Tar takes over the entries: the caller must not use or free them after the call.
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// Makes one entry for Tar, which frees it. `link` becomes the target of a symbolic link or of a
// hard link depending on `type`; a hard link is therefore asked for as AE_IFREG with a link.
archive_entry* Entry(const char* path, mode_t type, la_int64_t size, const char* link = nullptr) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, path);
  archive_entry_set_filetype(entry, type);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, size);
  if (link != nullptr && type == AE_IFLNK) archive_entry_set_symlink(entry, link);
  if (link != nullptr && type == AE_IFREG) archive_entry_set_hardlink(entry, link);
  return entry;
}

// What a reading handed over: "path=bytes" of each member taken, "path!
// reason" of each refused.
class Recorder final : public MemberVisitor {
 public:
  explicit Recorder(UnpackedStore& store) : store_(store) {}
  // An unwanted member leaves no trace in `seen`, so a test shows that it was passed over by
  // leaving it out of the expected list.
  bool Wants(const std::string& path) override { return path.find("skip") == std::string::npos; }
  void Take(const MemberFound& member) override {
    // The bytes are read back from the store, so the tests check what was really kept there.
    // Cutting to `got` makes a short read show up as a shorter string, not as zeros at the end.
    std::string bytes(static_cast<std::size_t>(member.bytes.size), '\0');
    std::size_t got = 0;
    ReadStretch(store_.Descriptor(), member.bytes, 0, bytes.data(), bytes.size(), got);
    seen.push_back(member.path + "=" + bytes.substr(0, got));
    taken.push_back(member);
  }
  void Refuse(const std::string& path, const std::string& reason) override { seen.push_back(path + "!" + reason); }

  std::vector<std::string> seen;
  std::vector<MemberFound> taken;

 private:
  UnpackedStore& store_;
};

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/vekconv-archive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The file is called a.zip whatever it holds, tar and LHA included, so the format has to be
  // found from the bytes. A second call in the same test overwrites the file, while store_ keeps
  // what was unpacked before.
  bool Read(const std::string& bytes, Recorder& recorder, std::string* reason, ArchiveLimits limits = {}) {
    ArchivePlace place;
    place.path = Put("a.zip", bytes);
    std::atomic<bool> cancel{false};
    return ReadArchive(place, store_, limits, recorder, cancel, reason);
  }

  std::string dir_;
  UnpackedStore store_;
};

TEST_F(ArchiveTest, MembersComeInTheirOrderByTheirNames) {
  ZipMaker zip;
  zip.Add("bild.vek", "eins");
  zip.Add("ordner/", "");
  zip.Add("B\x8eR.VEK", "zwei");                                  // code page 437: no UTF-8 flag
  zip.Add("\xd0\x97\xd0\xb8\xd0\xbc\xd0\xb0.vek", "drei", true);  // UTF-8 by its flag
  zip.Add("A\\B\\c.vek", "vier");                                 // DOS's separators
  zip.Add("./x/./y.vek", "fuenf", false, 0100644, true);
  zip.Add("skip.txt", "nicht");
  Recorder recorder(store_);
  std::string reason;
  ASSERT_TRUE(Read(zip.Bytes(), recorder, &reason)) << reason;
  // Neither the folder "ordner/" nor skip.txt appears, as neither is taken or refused. Byte 0x8E
  // is Ä in code page 437, C3 84 in UTF-8.
  const std::vector<std::string> expected = {"bild.vek=eins", "B\xc3\x84R.VEK=zwei",
                                             "\xd0\x97\xd0\xb8\xd0\xbc\xd0\xb0.vek=drei", "A/B/c.vek=vier",
                                             "x/y.vek=fuenf"};
  EXPECT_EQ(recorder.seen, expected);
  ASSERT_EQ(recorder.taken.size(), 5u);
  EXPECT_TRUE(recorder.taken[0].hasTime);
}

TEST_F(ArchiveTest, MembersThatWouldLeaveTheArchiveAreRefused) {
  ZipMaker zip;
  zip.Add("../boese.vek", "x");
  zip.Add("a/../../boese.vek", "x");
  zip.Add("/etc/boese.vek", "x");
  zip.Add("\\boese.vek", "x");
  zip.Add("C:\\boese.vek", "x");
  zip.Add("verweis.vek", "/etc/passwd", false, 0120777);
  zip.Add("gut.vek", "gut");
  Recorder recorder(store_);
  std::string reason;
  // Refused members do not make the reading fail: it returns true, and gut.vek after them is still
  // taken.
  ASSERT_TRUE(Read(zip.Bytes(), recorder, &reason)) << reason;
  const std::vector<std::string> expected = {
      "../boese.vek!refused: a path out of the archive (\"..\")",
      "a/../../boese.vek!refused: a path out of the archive (\"..\")",
      "/etc/boese.vek!refused: an absolute path",
      // libarchive turns the backslashes of DOS into slashes.
      "/boese.vek!refused: an absolute path",
      "C:/boese.vek!refused: a path on a drive (C:)",
      "verweis.vek!refused: a symbolic link (links in archives are not followed)",
      "gut.vek=gut",
  };
  EXPECT_EQ(recorder.seen, expected);
}

TEST_F(ArchiveTest, LinksAndDevicesInATarAreRefused) {
  const std::string tar = Tar(
      {Entry("bild.vek", AE_IFREG, 4), Entry("hart.vek", AE_IFREG, 0, "bild.vek"),
       Entry("weich.vek", AE_IFLNK, 0, "/etc/passwd"), Entry("fifo.vek", AE_IFIFO, 0), Entry("ende.vek", AE_IFREG, 4)},
      "Mond");
  Recorder recorder(store_);
  std::string reason;
  ASSERT_TRUE(Read(tar, recorder, &reason)) << reason;
  const std::vector<std::string> expected = {"bild.vek=Mond",
                                             "hart.vek!refused: a hard link (links in archives are not followed)",
                                             "weich.vek!refused: a symbolic link (links in archives are not followed)",
                                             "fifo.vek!refused: not a plain file", "ende.vek=Mond"};
  EXPECT_EQ(recorder.seen, expected);
}

TEST_F(ArchiveTest, AMemberIsUnpackedOnlyUpToTheLimits) {
  ZipMaker zip;
  zip.Add("klein.vek", "abc");
  // Deflated, as a bomb is: a little in the archive, much unpacked.
  zip.Add("gross.vek", std::string(5000, 'x'), false, 0, true);
  zip.Add("klein2.vek", "def");
  zip.Add("klein3.vek", std::string(2000, 'y'));
  ArchiveLimits limits;
  limits.member = 4096;
  limits.total = 1000;
  Recorder recorder(store_);
  std::string reason;
  // klein.vek brings the total to 3. gross.vek has 5000 bytes, over the 4096 for one member, so it
  // is refused, adds nothing, and the reading goes on. klein2.vek makes 6. klein3.vek is within
  // the member limit, but 6 + 2000 passes the total of 1000, which ends the reading with false.
  EXPECT_FALSE(Read(zip.Bytes(), recorder, &reason, limits));
  const std::vector<std::string> expected = {
      "klein.vek=abc", "gross.vek!refused: unpacks to more than 4 KiB (--max-member)", "klein2.vek=def"};
  EXPECT_EQ(recorder.seen, expected);
  EXPECT_EQ(reason,
            "the members unpacked reach 1000 bytes (--max-unpacked); the rest of the archive from klein3.vek on is not "
            "read");
  // Nothing of what was refused stays in the store.
  EXPECT_EQ(store_.End(), 6u);
}

TEST_F(ArchiveTest, ADamagedMemberFailsAndTheRestGoOn) {
  ZipMaker zip;
  zip.Add("eins.vek", "erster");
  zip.Add("zwei.vek", std::string(3000, 'q'), false, 0, true);
  zip.Add("drei.vek", "dritter");
  zip.Add("vier.vek", "vierter");
  std::string bytes = zip.Bytes();
  // The deflated data of the second member broken; the CRC of the third.
  const std::size_t second = bytes.find("zwei.vek") + 8;
  for (std::size_t i = 0; i < 6; ++i) bytes[second + i] = static_cast<char>(bytes[second + i] ^ 0x55);
  const std::size_t third = bytes.find("drei.vek") + 8;
  // This member is stored, so changing one letter keeps its length and structure intact and leaves
  // just the CRC to disagree.
  bytes[third] = 'D';
  Recorder recorder(store_);
  std::string reason;
  ASSERT_TRUE(Read(bytes, recorder, &reason)) << reason;
  ASSERT_EQ(recorder.seen.size(), 4u);
  EXPECT_EQ(recorder.seen[0], "eins.vek=erster");
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(recorder.seen[1].rfind("zwei.vek!damaged in the archive: ", 0), 0u) << recorder.seen[1];
  EXPECT_EQ(recorder.seen[2].rfind("drei.vek!damaged in the archive: ZIP bad CRC", 0), 0u) << recorder.seen[2];
  EXPECT_EQ(recorder.seen[3], "vier.vek=vierter");
}

TEST_F(ArchiveTest, AnArchiveInAnArchiveIsReadFromTheStore) {
  ZipMaker inner;
  inner.Add("innen.vek", "tief");
  ZipMaker outer;
  outer.Add("innen.zip", inner.Bytes());
  Recorder recorder(store_);
  std::string reason;
  ASSERT_TRUE(Read(outer.Bytes(), recorder, &reason)) << reason;
  ASSERT_EQ(recorder.taken.size(), 1u);
  ArchivePlace place;
  // The path stays unset: the inner archive is read from its stretch of the store. The nested
  // reading unpacks into that same store.
  place.stretch = recorder.taken[0].bytes;
  Recorder nested(store_);
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(ReadArchive(place, store_, ArchiveLimits{}, nested, cancel, &reason)) << reason;
  EXPECT_EQ(nested.seen, std::vector<std::string>{"innen.vek=tief"});
}

TEST_F(ArchiveTest, AnLhaArchiveOfDosNamesIsRead) {
  // A level-0 header of a stored (-lh0-) member named B\x8eR.VEK.
  const std::string name = "B\x8eR.VEK";
  const std::string data = "Mond";
  std::string header = "-lh0-";
  Little(header, static_cast<std::uint32_t>(data.size()), 4);
  Little(header, static_cast<std::uint32_t>(data.size()), 4);
  Little(header, 0x1E215A21, 4);  // DOS time
  header += '\x20';               // attribute
  // Added as a character, since the literal "\0" would append nothing.
  header += '\0';                 // level 0
  header += static_cast<char>(name.size());
  header += name;
  // The bitwise form with the reflected polynomial 0xA001, starting from 0. The bytes are taken as
  // unsigned, or 0x80 and above would be sign-extended.
  unsigned crc = 0;  // CRC-16 of the data, as LHA has it
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  Little(header, crc, 2);
  // Summed after the CRC is appended, because the checksum covers it. The size byte counts the
  // same bytes, 5 + 4 + 4 + 4 + 1 + 1 + 1 + 7 + 2 = 29, without itself and the checksum. The zero
  // byte after the data ends the archive.
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  const std::string lha = std::string(1, static_cast<char>(header.size())) +
                          std::string(1, static_cast<char>(sum & 0xFF)) + header + data + std::string(1, '\0');
  unsigned char head[8] = {};
  std::copy(lha.begin(), lha.begin() + 8, head);
  EXPECT_TRUE(LooksLikeAnArchive(head, sizeof head));
  Recorder recorder(store_);
  std::string reason;
  ASSERT_TRUE(Read(lha, recorder, &reason)) << reason;
  EXPECT_EQ(recorder.seen, std::vector<std::string>{"B\xc3\x84R.VEK=Mond"});
}

TEST_F(ArchiveTest, WhatIsNoArchiveSaysSo) {
  Recorder recorder(store_);
  std::string reason;
  EXPECT_FALSE(Read("//vkpic\r\nSOP1\r\n", recorder, &reason));
  EXPECT_EQ(reason.rfind("not an archive vekconv reads (", 0), 0u) << reason;
  // A file that is no archive fails as a whole, through the return value and the reason; the
  // visitor hears of no member.
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(ArchiveNames, ExtensionsAndFolders) {
  struct Case {
    const char* name;
    bool archive;
    const char* folder;
  };
  // clang-format off
  const Case cases[] = {
      {"archiv.zip",      true,  "archiv"},
      {"ALT.LZH",         true,  "ALT"},
      {"bilder.tar.gz",   true,  "bilder"},
      {"a/b.tgz",         true,  "a/b"},
      {"bild.vek",        false, "bild.vek"},
      {".zip",            false, ".zip"},
      {"zip",             false, "zip"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Case does not matter, and ".tar.gz" goes as one extension. A name that is nothing but the
    // extension, such as ".zip", is no archive and stays whole, so a folder name never becomes
    // empty here.
    EXPECT_EQ(HasArchiveExtension(c.name), c.archive) << c.name;
    EXPECT_EQ(WithoutArchiveExtension(c.name), c.folder) << c.name;
  }
}

}  // namespace
}  // namespace vekconv
