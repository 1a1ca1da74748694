// Outputs that appear only when complete: committed, abandoned, refused
// over an existing file, replaced with force; with an unnamed temporary and
// with the named one used where there are no unnamed files.
#include "vekconv/linux/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vekconv {
namespace {

class OutputFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    PrepareTemporarySlots(4);
    char pattern[] = "/tmp/vekconv-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& name : Entries()) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }

  // Every entry of the directory, hidden ones too.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  bool Unnamed() const { return GetParam(); }

  std::string dir_;
};

TEST_P(OutputFileTest, CommittedOutputAppearsWhole) {
  OutputFile out;
  std::string reason;
  ASSERT_TRUE(out.Create(dir_ + "/a.png", 0, &reason, Unnamed())) << reason;
  EXPECT_EQ(out.IsUnnamed(), Unnamed());
  std::fputs("picture", out.File());
  // Until the commit the name does not exist; a named temporary is hidden.
  for (const std::string& name : Entries()) EXPECT_EQ(name[0], '.') << name;
  EXPECT_EQ(Entries().size(), Unnamed() ? 0u : 1u);
  ASSERT_TRUE(out.Commit(false, &reason)) << reason;
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.png"});
  EXPECT_EQ(Read("a.png"), "picture");

  // The permissions are the usual ones for a new file, not a temporary's.
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/a.png").c_str(), &st), 0);
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_P(OutputFileTest, AbandonedOutputLeavesNothing) {
  {
    OutputFile out;
    std::string reason;
    ASSERT_TRUE(out.Create(dir_ + "/a.png", 0, &reason, Unnamed())) << reason;
    std::fputs("half a picture", out.File());
    out.Abandon();
    EXPECT_EQ(Entries(), std::vector<std::string>{});
  }
  {
    // Dropped without a word: the same.
    OutputFile out;
    std::string reason;
    ASSERT_TRUE(out.Create(dir_ + "/b.png", 1, &reason, Unnamed())) << reason;
    std::fputs("half a picture", out.File());
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_P(OutputFileTest, AnExistingFileStaysUnlessForced) {
  Put("a.png", "old");
  OutputFile out;
  std::string reason;
  ASSERT_TRUE(out.Create(dir_ + "/a.png", 0, &reason, Unnamed())) << reason;
  std::fputs("new", out.File());
  EXPECT_FALSE(out.Commit(false, &reason));
  EXPECT_EQ(reason, dir_ + "/a.png exists (use --force to replace it, or -n to leave it)");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.png"});
  EXPECT_EQ(Read("a.png"), "old");

  OutputFile forced;
  ASSERT_TRUE(forced.Create(dir_ + "/a.png", 0, &reason, Unnamed())) << reason;
  std::fputs("new", forced.File());
  ASSERT_TRUE(forced.Commit(true, &reason)) << reason;
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.png"});
  EXPECT_EQ(Read("a.png"), "new");
}

TEST_P(OutputFileTest, NamedTemporariesAreRemovedOnAnAbruptEnd) {
  OutputFile out;
  std::string reason;
  ASSERT_TRUE(out.Create(dir_ + "/a.png", 2, &reason, Unnamed())) << reason;
  std::fputs("picture", out.File());
  std::fflush(out.File());
  // What the second Ctrl-C does before the process ends.
  RemoveTemporaries();
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_P(OutputFileTest, CreationInAMissingDirectoryFails) {
  OutputFile out;
  std::string reason;
  EXPECT_FALSE(out.Create(dir_ + "/missing/a.png", 0, &reason, Unnamed()));
  EXPECT_EQ(reason, dir_ + "/missing/a.png: create error 2 (No such file or directory)");
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace vekconv
