// The POSIX file system under the file services: names found without
// regard to case, backslashes as separators, code page 437 names on a UTF-8
// disk, names beyond code page 437 found as the user gave them, a file
// beside a directory of the same name, and the files that are not plain
// files.
#include "host/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/given_spelling.h"
#include "host/common/host_locale.h"
#include "support/texts.h"

namespace vekshow {
namespace {

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(30);  // an open that waits fails the run instead of hanging it
    char pattern[] = "/tmp/vekshow-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    alarm(0);
  }

  void MakeFile(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

  // Opens the code page 437 name and reads the whole file; the error number
  // of the open when it fails.
  IoError OpenAndRead(const std::string& name, std::string& content) { return OpenAndRead(files_, name, content); }
  static IoError OpenAndRead(PosixFileSystem& files, const std::string& name, std::string& content) {
    BoundedText text = testing::TextOf(name);
    int handle = -1;
    IoError error = files.Open(text, handle);
    content.clear();
    if (error != kIoOk) return error;
    char buffer[64];
    std::size_t got = 0;
    do {
      EXPECT_EQ(files.Read(handle, buffer, sizeof buffer, got), kIoOk);
      content.append(buffer, got);
    } while (got > 0);
    EXPECT_EQ(files.Close(handle), kIoOk);
    return kIoOk;
  }

  // The user gave `argument` (null: nothing, the name came from elsewhere)
  // and the viewer resolved it to `resolved`: opens that, names spelled in
  // `charset`.
  static IoError OpenAsGiven(const char* charset, const char* argument, const std::string& resolved,
                             std::string& content) {
    GivenSpelling spelling;
    PosixFileSystem files(charset);
    if (argument != nullptr) {
      char converted[1024];
      ArgumentToCodePage437(argument, charset, converted, sizeof converted, &spelling);
      files.FollowGivenSpelling(spelling);
    }
    return OpenAndRead(files, resolved, content);
  }

  // Makes the entries, each holding its own path: "a/" a directory, "a/b"
  // the file b in the directory a (made first when it is not there).
  void MakeEntries(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      for (std::size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', slash + 1))
        mkdir(entry.substr(0, slash).c_str(), 0755);
      if (entry.back() != '/') MakeFile(entry, entry);
    }
  }

  // Each case in a fresh directory of its own.
  void EnterFreshDirectory(int number) {
    std::string name = dir_ + "/case" + std::to_string(number);
    MakeDir(name);
    ASSERT_EQ(chdir(name.c_str()), 0);
  }

  std::string dir_;
  char oldCwd_[4096] = {};
  PosixFileSystem files_{"UTF-8"};
};

TEST_F(PosixFilesTest, FindsEachPartWithoutRegardToCase) {
  MakeDir("bilder");
  MakeFile("bilder/mond.vek", "mond");
  MakeDir("Alt");
  MakeFile("Alt/Stern.Vek", "stern");
  MakeFile("top.vek", "top");
  // One name, five spellings: the exact one wins, otherwise the first in
  // byte order ("BiLD.vek" < "BilD.vEK" < "bIlD.VEK" < "bilD.VEK" <
  // "bild.vek"), whatever order the directory lists them in.
  MakeFile("bilD.VEK", "mixed");
  MakeFile("bIlD.VEK", "third");
  MakeFile("BiLD.vek", "first");
  MakeFile("BilD.vEK", "second");
  MakeFile("bild.vek", "lower");

  struct Case {
    std::string name;
    const char* content;
  } cases[] = {
      {"BILDER\\MOND.VEK", "mond"},
      {"bilder/mond.vek", "mond"},
      {"ALT\\STERN.VEK", "stern"},
      {"BILDER\\..\\TOP.VEK", "top"},
      {".\\BILDER\\\\MOND.VEK", "mond"},
      {dir_ + "\\BILDER\\MOND.VEK", "mond"},
      {"bilD.VEK", "mixed"},
      {"bild.vek", "lower"},
      {"BILD.VEK", "first"},
      {"BilD.vEK", "second"},
  };
  for (const Case& c : cases) {
    std::string content;
    EXPECT_EQ(OpenAndRead(c.name, content), kIoOk) << c.name;
    EXPECT_EQ(content, c.content) << c.name;
  }
}

TEST_F(PosixFilesTest, AbsoluteNamesAreFoundWithoutRegardToCaseToo) {
  MakeFile("x.vek", "x");
  std::string upper;
  for (char c : dir_) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::string content;
  EXPECT_EQ(OpenAndRead(upper + "/X.VEK", content), kIoOk);
  EXPECT_EQ(content, "x");
}

TEST_F(PosixFilesTest, FailsWithTheHostsErrorNumber) {
  MakeDir("bilder");
  MakeFile("datei", "d");
  // Wildcards are never part of a name: these files stay out of reach.
  MakeFile("b?r.vek", "question");
  MakeFile("b*r.vek", "star");
  struct Case {
    std::string name;
    IoError error;
  } cases[] = {
      {"NICHTDA.VEK", ENOENT}, {"FEHLT\\MOND.VEK", ENOENT},  {"BILDER", EISDIR}, {"bilder\\", EISDIR},
      {"/", EISDIR},           {"DATEI\\MOND.VEK", ENOTDIR}, {"", ENOENT},       {std::string("BI\0LD.VEK", 9), ENOENT},
      {"B?R.VEK", ENOENT},     {"b*r.vek", ENOENT},
  };
  for (const Case& c : cases) {
    std::string content;
    EXPECT_EQ(OpenAndRead(c.name, content), c.error) << c.name;
  }
}

TEST_F(PosixFilesTest, CodePage437NamesAreSpelledInTheHostCharacterSet) {
  MakeFile("b\xc3\xa4r.vek", "baer");  // bär.vek in UTF-8
  std::string content;
  EXPECT_EQ(OpenAndRead("B\x84R.VEK", content), kIoOk);  // ä is 132 in code page 437
  EXPECT_EQ(content, "baer");
  EXPECT_EQ(OpenAndRead("B\x8eR.VEK", content), ENOENT);  // Ä: only a to z fold

  PosixFileSystem latin1("ISO-8859-1");
  MakeFile("gr\xfc\xdf.vek", "gruss");  // grüß.vek in Latin-1
  BoundedText name = MakeText("GR\x81\xe1.VEK");
  int handle = -1;
  ASSERT_EQ(latin1.Open(name, handle), kIoOk);
  latin1.Close(handle);
  // A box-drawing character has no Latin-1 spelling: no such file.
  name = MakeText("\xc9.VEK");
  EXPECT_EQ(latin1.Open(name, handle), ENOENT);
}

// Text in UTF-8 spelled in another character set.
std::string InCharset(const std::string& utf8, const char* charset) {
  iconv_t convert = iconv_open(charset, "UTF-8");
  EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1)) << charset;
  std::string spelled(4 * utf8.size() + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* out = spelled.data();
  std::size_t outLeft = spelled.size();
  EXPECT_NE(iconv(convert, &in, &inLeft, &out, &outLeft), static_cast<std::size_t>(-1)) << utf8 << " in " << charset;
  iconv_close(convert);
  spelled.resize(spelled.size() - outLeft);
  return spelled;
}

TEST_F(PosixFilesTest, NamesBeyondCodePage437AreFoundAsTheUserGaveThem) {
  // The five names from a user's own disk, in UTF-8 and under locales of
  // other character sets; the "?" the viewer holds for a character code
  // page 437 lacks is that character again, and nothing else.
  const std::vector<const char*> everywhere = {"UTF-8", "GB18030"};
  const std::vector<const char*> utf8 = {"UTF-8"};
  const std::vector<const char*> latin2 = {"ISO-8859-2"};
  const std::vector<const char*> chinese = {"GB18030"};
  struct Case {
    std::vector<const char*> charsets;
    std::vector<std::string> disk;  // UTF-8, made in each character set
    const char* argument;           // UTF-8, given in each character set
    std::string resolved;           // code page 437, as the viewer resolved it
    const char* found;              // the entry opened; null: ENOENT
    // clang-format off
  } cases[] = {
      {everywhere, {"Preis €.vek", "Preis .vek"}, "Preis €.vek", "PREIS ?.VEK", "Preis €.vek"},
      {everywhere, {"Łódź.vek"}, "Łódź", "?\xa2" "D?.VEK", "Łódź.vek"},  // ó is 162
      {everywhere, {"Řeka.vek"}, "Řeka.VEK", "?EKA.VEK", "Řeka.vek"},
      {everywhere, {"Зима.vek"}, "Зима", "????.VEK", "Зима.vek"},
      {everywhere, {"雪景.vek"}, "雪景.vek", "??.VEK", "雪景.vek"},
      {latin2, {"Łódź.vek", "Řeka.vek"}, "Łódź", "?\xa2" "D?.VEK", "Łódź.vek"},
      {latin2, {"Řeka.vek"}, "Řeka", "?EKA.VEK", "Řeka.vek"},
      // Mixed with code page 437's own characters, in a directory and the
      // file in it, a backslash between them.
      {everywhere, {"Grüße aus Łódź/Stör Зима.vek"}, "grüße aus Łódź\\stör Зима",
       "GR\x81\xe1" "E AUS ?\xa2" "D?\\ST\x94" "R ????.VEK", "Grüße aus Łódź/Stör Зима.vek"},
      // Such a character matches only itself: no case folding, and no
      // other character of the same count.
      {everywhere, {"Řeka.vek"}, "řeka", "?EKA.VEK", nullptr},
      {everywhere, {"Зима.vek", "Лето.vek"}, "Сова", "????.VEK", nullptr},
      // A "?" the user typed is a wildcard, beside such a character too.
      {everywhere, {"b?r.vek", "bär.vek"}, "b?r", "B?R.VEK", nullptr},
      {everywhere, {"€?.vek", "€€.vek"}, "€?", "??.VEK", nullptr},
      // The spelling belongs to the name as given only.
      {everywhere, {"A€.vek"}, "x€", "A?.VEK", nullptr},
      // Bytes that are no character of the set stand as "?" too.
      {utf8, {"caf\xe9.vek"}, "caf\xe9", "CAF?.VEK", "caf\xe9.vek"},
      // A byte of a longer character is no separator, nor a letter to fold:
      // "乗" holds the byte of a backslash, "丄" and "乤" differ only in
      // the case of their second byte.
      {chinese, {"乗.vek"}, "乗", "?.VEK", "乗.vek"},
      {chinese, {"乤.vek"}, "丄", "?.VEK", nullptr},
  };
  // clang-format on
  int number = 0;
  for (const Case& c : cases) {
    for (const char* charset : c.charsets) {
      const bool asBytes = c.argument == std::string("caf\xe9");
      auto spell = [&](const std::string& text) { return asBytes ? text : InCharset(text, charset); };
      EnterFreshDirectory(++number);
      std::vector<std::string> disk;
      for (const std::string& entry : c.disk) disk.push_back(spell(entry));
      MakeEntries(disk);
      std::string content;
      IoError error = OpenAsGiven(charset, spell(c.argument).c_str(), c.resolved, content);
      if (c.found != nullptr) {
        EXPECT_EQ(error, kIoOk) << c.argument << " in " << charset;
        EXPECT_EQ(content, spell(c.found)) << c.argument << " in " << charset;
      } else {
        EXPECT_EQ(error, ENOENT) << c.argument << " in " << charset << " opened " << content;
      }
      ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
  }
}

TEST_F(PosixFilesTest, ADirectoryDoesNotHideThePicture) {
  struct Case {
    std::vector<std::string> disk;
    const char* argument;  // null: a name the user gave no spelling of
    std::string resolved;
    const char* found;  // null: the error
    IoError error;
    // clang-format off
  } cases[] = {
      {{"Bild.vek/", "bild.vek"}, "bild", "BILD.VEK", "bild.vek", kIoOk},
      {{"Bild.vek/", "bild.vek"}, nullptr, "BILD.VEK", "bild.vek", kIoOk},
      // The upper-cased spelling of a directory does not hide the file.
      {{"BILD.VEK/", "bild.vek"}, "bild", "BILD.VEK", "bild.vek", kIoOk},
      {{"BILD.VEK/", "bild.vek"}, nullptr, "BILD.VEK", "bild.vek", kIoOk},
      // The part as the user wrote it out wins, even over the upper-cased
      // spelling, and even when it is a directory.
      {{"BILD.VEK", "Bild.vek", "bild.vek"}, "bild.vek", "BILD.VEK", "bild.vek", kIoOk},
      {{"Bild.vek/", "bild.vek"}, "Bild.vek", "BILD.VEK", nullptr, EISDIR},
      {{"Bild.vek/", "BILD.VEK"}, "BILD.VEK", "BILD.VEK", "BILD.VEK", kIoOk},
      // Only directories: the first is taken, and is no picture.
      {{"Bild.vek/", "bild.VEK/"}, "bild", "BILD.VEK", nullptr, EISDIR},
      // Before the last part a directory goes before a file.
      {{"BILDER", "Bilder/mond.vek"}, "bilder\\mond", "BILDER\\MOND.VEK", "Bilder/mond.vek", kIoOk},
      {{"bilder", "Bilder/mond.vek"}, "Bilder/mond", "BILDER/MOND.VEK", "Bilder/mond.vek", kIoOk},
      {{"bilder", "Bilder/mond.vek"}, "bilder/mond", "BILDER/MOND.VEK", nullptr, ENOTDIR},
  };
  // clang-format on
  int number = 0;
  for (const Case& c : cases) {
    EnterFreshDirectory(++number);
    MakeEntries(c.disk);
    std::string content;
    const char* argument = c.argument != nullptr ? c.argument : "(none)";
    EXPECT_EQ(OpenAsGiven("UTF-8", c.argument, c.resolved, content), c.error) << argument << " " << c.disk[0];
    if (c.found != nullptr) {
      EXPECT_EQ(content, c.found) << argument << " " << c.disk[0];
    }
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
}

TEST_F(PosixFilesTest, ReadsSizesAndSeeks) {
  MakeFile("zahl.vek", "0123456789");
  BoundedText name = MakeText("ZAHL.VEK");
  int handle = -1;
  ASSERT_EQ(files_.Open(name, handle), kIoOk);
  std::uint64_t size = 0;
  EXPECT_EQ(files_.Size(handle, size), kIoOk);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(files_.Seek(handle, 7), kIoOk);
  char buffer[8];
  std::size_t got = 0;
  EXPECT_EQ(files_.Read(handle, buffer, sizeof buffer, got), kIoOk);
  EXPECT_EQ(std::string(buffer, got), "789");
  EXPECT_EQ(files_.Seek(handle, 20), kIoOk);
  EXPECT_EQ(files_.Read(handle, buffer, sizeof buffer, got), kIoOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(files_.Close(handle), kIoOk);
  EXPECT_EQ(files_.Read(handle, buffer, sizeof buffer, got), EBADF);
}

TEST_F(PosixFilesTest, DevicesAndFifosOpenWithoutWaiting) {
  std::string content = "not read";
  EXPECT_EQ(OpenAndRead("/DEV/NULL", content), kIoOk);
  EXPECT_EQ(content, "");

  // No writer: the open does not wait and the FIFO reads as empty.
  ASSERT_EQ(mkfifo("rohr.vek", 0644), 0);
  EXPECT_EQ(OpenAndRead("ROHR.VEK", content), kIoOk);
  EXPECT_EQ(content, "");

  // With a writer the bytes come through, and reads wait for them.
  BoundedText name = MakeText("ROHR.VEK");
  int handle = -1;
  ASSERT_EQ(files_.Open(name, handle), kIoOk);
  int writer = open("rohr.vek", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "VEK", 3), 3);
  close(writer);
  char buffer[8];
  std::size_t got = 0;
  EXPECT_EQ(files_.Read(handle, buffer, sizeof buffer, got), kIoOk);
  EXPECT_EQ(std::string(buffer, got), "VEK");
  EXPECT_EQ(files_.Close(handle), kIoOk);
}

}  // namespace
}  // namespace vekshow
