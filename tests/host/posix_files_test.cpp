// The POSIX file system under the file services: names found without
// regard to case, backslashes as separators, code page 437 names on a UTF-8
// disk, and the files that are not plain files.
#include "platform/host/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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
  IoError OpenAndRead(const std::string& name, std::string& content) {
    BoundedText text = testing::TextOf(name);
    int handle = -1;
    IoError error = files_.Open(text, handle);
    content.clear();
    if (error != kIoOk) return error;
    char buffer[64];
    std::size_t got = 0;
    do {
      EXPECT_EQ(files_.Read(handle, buffer, sizeof buffer, got), kIoOk);
      content.append(buffer, got);
    } while (got > 0);
    EXPECT_EQ(files_.Close(handle), kIoOk);
    return kIoOk;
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
