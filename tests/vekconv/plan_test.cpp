// Which files a run takes and where their outputs go: names beside the
// input, trees mirrored under the output directory as cp -r would copy
// them, and the inputs that cannot be converted as planned.
#include "vekconv/linux/plan.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vekconv {
namespace {

// The part after the last dot is replaced and the new extension is always in small letters. A dot
// at the start of the name begins no extension, so .hidden gains one, while a dot at the end
// counts as an empty extension and is filled in.
TEST(WithExtension, ReplacesTheLastExtensionOrAddsOne) {
  struct Case {
    const char* name;
    Target target;
    const char* expected;
  };
  const Case cases[] = {
      {"bild.vek", Target::kPng, "bild.png"}, {"foto.png", Target::kVek, "foto.vek"},
      {"BILD.VEK", Target::kPng, "BILD.png"}, {"a.b.vek", Target::kPgm, "a.b.pgm"},
      {"README", Target::kVek, "README.vek"}, {".hidden", Target::kPng, ".hidden.png"},
      {"ende.", Target::kPng, "ende.png"},    {"scan.tar.ppm", Target::kVek, "scan.tar.vek"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithExtension(c.name, c.target), c.expected) << c.name;
}

// A screen's name tells its mode, so the screens of several modes and the
// picture's own PNG stand side by side.
TEST(WithExtension, AScreensNameCarriesItsMode) {
  EXPECT_EQ(ScreenNameOf("mond.vek", *vekshow::FindNamedScreenMode("ega")), "mond-ega.png");
  EXPECT_EQ(ScreenNameOf("README", *vekshow::FindNamedScreenMode("vga")), "README-vga.png");
  EXPECT_EQ(ScreenNameOf("a.b.vek", *vekshow::FindNamedScreenMode("egamono")), "a.b-egamono.png");
}

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vekconv-plan-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir("/"), 0);
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void Put(const std::string& path, const std::string& text) {
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string command = "mkdir -p '" + path.substr(0, slash) + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::ofstream(path, std::ios::binary) << text;
  }
  std::vector<PlannedJob> Plan(const RunSettings& settings) {
    std::atomic<bool> cancel{false};
    return PlanJobs(settings, store_, cancel);
  }
  // input -> output, or input -> "!" + failure.
  static std::map<std::string, std::string> Map(const std::vector<PlannedJob>& jobs) {
    std::map<std::string, std::string> m;
    for (const PlannedJob& j : jobs) m[j.input] = j.failure.empty() ? j.output : "!" + j.failure;
    return m;
  }

  std::string root_;
  UnpackedStore store_;
};

const char kVek[] = "Bild\r\n//vkpic\r\nSOP1\r\n";
const char kPgm[] = "P5 1 1 255\n\x80";
const char kPng[] = "\x89PNG\r\n\x1a\n";
// The resource file an old Mac leaves beside each file, hidden by its dot.
const std::string kAppleDouble("\x00\x05\x16\x07", 4);

TEST_F(PlanTest, TreesAreMirroredUnderTheOutputDirectory) {
  Put("archiv/a/b.vek", kVek);
  Put("archiv/a/C.VEK", kVek);
  Put("archiv/Mixed.Vek", kVek);
  Put("archiv/notes.txt", "text");
  Put("archiv/foto.png", kPng);  // no VEK file: not taken from a tree
  Put("archiv/deep/er/d.vek", kVek);
  Put("archiv/._b.vek", kAppleDouble);   // hidden: passed over, as a file manager hides it
  Put("archiv/.versteckt/e.vek", kVek);  // a hidden folder is not entered
  Put(".lose.vek", kVek);                // named on the command line: taken
  Put("lose.vek", kVek);
  Put("other/x.vek", kVek);
  ASSERT_EQ(symlink("../archiv/a", "other/link"), 0);   // not followed
  ASSERT_EQ(symlink("../lose.vek", "other/y.vek"), 0);  // a link to a file counts
  ASSERT_EQ(mkfifo("archiv/pipe.vek", 0600), 0);        // no picture

  RunSettings s;
  s.outputDir = "out/";
  s.inputs = {"archiv", "lose.vek", "other/", ".lose.vek"};
  std::map<std::string, std::string> expected = {
      {".lose.vek", "out/.lose.png"},
      {"archiv/a/C.VEK", "out/archiv/a/C.png"},
      {"archiv/a/b.vek", "out/archiv/a/b.png"},
      {"archiv/Mixed.Vek", "out/archiv/Mixed.png"},
      {"archiv/deep/er/d.vek", "out/archiv/deep/er/d.png"},
      {"lose.vek", "out/lose.png"},
      {"other/x.vek", "out/other/x.png"},
      {"other/y.vek", "out/other/y.png"},
  };
  std::vector<PlannedJob> jobs = Plan(s);
  EXPECT_EQ(Map(jobs), expected);
  // Directories in name order, so that runs repeat.
  ASSERT_EQ(jobs.size(), 8u);
  EXPECT_EQ(jobs[0].input, "archiv/Mixed.Vek");
  EXPECT_EQ(jobs[1].input, "archiv/a/C.VEK");

  // "." is the directory's contents.
  ASSERT_EQ(chdir("archiv"), 0);
  s.outputDir = "../out";
  s.inputs = {"."};
  EXPECT_EQ(Map(Plan(s))["./a/b.vek"], "../out/a/b.png");
}

TEST_F(PlanTest, ImagesAreTakenWithToVek) {
  Put("bilder/a.png", kPng);
  Put("bilder/b.PGM", kPgm);
  Put("bilder/c.Ppm", "P6 1 1 255\n\x01\x02\x03");
  Put("bilder/d.vek", kVek);
  Put("bilder/e.jpg", "jpeg");
  RunSettings s;
  s.outputDir = "out";
  s.inputs = {"bilder"};
  // The target turns the choice around: the walk now takes PNG, PGM and PPM names in any case and
  // passes over d.vek and e.jpg without a job.
  s.to = Target::kVek;
  std::map<std::string, std::string> expected = {
      {"bilder/a.png", "out/bilder/a.vek"}, {"bilder/b.PGM", "out/bilder/b.vek"}, {"bilder/c.Ppm", "out/bilder/c.vek"}};
  EXPECT_EQ(Map(Plan(s)), expected);

  // A VEK file given by name to --to vek is refused, as such.
  s.inputs = {"bilder/d.vek"};
  // In a tree the VEK file was passed over silently; given by name it must yield a job that
  // carries the failure, so the user hears of it.
  std::vector<PlannedJob> jobs = Plan(s);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].notAnImage);
  EXPECT_FALSE(jobs[0].failure.empty());
}

TEST_F(PlanTest, TheContentDecidesTheDirection) {
  Put("bild.vek", kVek);
  Put("foto.png", kPng);
  Put("grau.pgm", kPgm);
  Put("falsch.vek", kPng);  // a PNG by content
  Put("leer", "");
  RunSettings s;
  s.outputDir = "out";
  s.inputs = {"bild.vek", "foto.png", "grau.pgm", "falsch.vek", "leer"};
  // The name plays no part: falsch.vek holds a PNG signature and so goes to VEK. The empty file
  // shows no image signature and is planned like a VEK picture, with no failure at this stage.
  std::map<std::string, std::string> expected = {{"bild.vek", "out/bild.png"},
                                                 {"foto.png", "out/foto.vek"},
                                                 {"grau.pgm", "out/grau.vek"},
                                                 {"falsch.vek", "out/falsch.vek"},
                                                 {"leer", "out/leer.png"}};
  EXPECT_EQ(Map(Plan(s)), expected);
  // A fixed target does not switch off the look at the content, so the PNG is refused and the
  // message names the option that ruled it out.
  s.to = Target::kPgm;
  s.inputs = {"bild.vek", "foto.png"};
  expected = {{"bild.vek", "out/bild.pgm"},
              {"foto.png", "!not a VEK file: it is a PNG image (--to pgm takes VEK pictures only)"}};
  EXPECT_EQ(Map(Plan(s)), expected);
}

// Thumbnails and screens are made of VEK pictures only: an image, whatever
// its name (a file manager hands a PNG saved as .vek to the thumbnailer),
// fails before anything is written, and the others go on. A picture the
// viewer shows behind a line that starts like an image is no image.
TEST_F(PlanTest, ThumbnailsAndScreensRefuseImages) {
  Put("bild.vek", kVek);
  Put("foto.png", kPng);
  Put("x.vek", kPng);
  Put("grau.pgm", kPgm);
  Put("farbe.ppm", "P6 1 1 255\n\x01\x02\x03");
  Put("vorspann.pgm", "P2\r//vkpic\rSOP1");  // a VEK picture behind a line that starts like a PGM image
  struct Case {
    const char* what;
    Options options;
    std::map<std::string, std::string> expected;
  };
  Options thumbnail;
  thumbnail.thumbnail = 128;
  Options screen;
  screen.screen = vekshow::FindNamedScreenMode("ega");
  const Case cases[] = {
      {"--thumbnail",
       thumbnail,
       {{"bild.vek", "out/bild.png"},
        {"foto.png", "!not a VEK file: it is a PNG image (--thumbnail takes VEK pictures only)"},
        {"x.vek", "!not a VEK file: it is a PNG image (--thumbnail takes VEK pictures only)"},
        {"grau.pgm", "!not a VEK file: it is a PGM image (--thumbnail takes VEK pictures only)"},
        {"farbe.ppm", "!not a VEK file: it is a PPM image (--thumbnail takes VEK pictures only)"},
        {"vorspann.pgm", "out/vorspann.png"}}},
      {"--screen",
       screen,
       {{"bild.vek", "out/bild.png"},
        {"foto.png", "!not a VEK file: it is a PNG image (--screen takes VEK pictures only)"},
        {"x.vek", "!not a VEK file: it is a PNG image (--screen takes VEK pictures only)"},
        {"grau.pgm", "!not a VEK file: it is a PGM image (--screen takes VEK pictures only)"},
        {"farbe.ppm", "!not a VEK file: it is a PPM image (--screen takes VEK pictures only)"},
        {"vorspann.pgm", "out/vorspann.png"}}},
  };
  for (const Case& c : cases) {
    RunSettings s;
    s.outputDir = "out";
    s.inputs = {"bild.vek", "foto.png", "x.vek", "grau.pgm", "farbe.ppm", "vorspann.pgm"};
    s.options = c.options;
    EXPECT_EQ(Map(Plan(s)), c.expected) << c.what;
    // One file: the same, OUTPUT named or not.
    s.outputDir.clear();
    s.inputs = {"x.vek"};
    s.output = "t.png";
    EXPECT_EQ(Map(Plan(s))["x.vek"], c.expected.at("x.vek")) << c.what;
  }
}

TEST_F(PlanTest, TwoInputsForOneOutputAndOtherInputsThatFail) {
  Put("a/x.vek", kVek);
  Put("b/x.vek", kVek);
  Put("c/x.VEK", kVek);
  // Mode 0 lets an ordinary user neither list nor enter the directory, which gives the error 13
  // checked below.
  ASSERT_EQ(mkdir("zu", 0), 0);
  RunSettings s;
  s.outputDir = "out";
  s.inputs = {"a/x.vek", "b/x.vek", "fehlt.vek", "c"};
  std::map<std::string, std::string> m = Map(Plan(s));
  // The first input to claim an output keeps it, and the later one fails with a message naming the
  // first. c/x.VEK does not clash, because it comes from a tree and goes to out/c.
  EXPECT_EQ(m["a/x.vek"], "out/x.png");
  EXPECT_EQ(m["b/x.vek"], "!out/x.png is also the output of a/x.vek");
  EXPECT_EQ(m["fehlt.vek"], "!open error 2 (No such file or directory)");
  EXPECT_EQ(m["c/x.VEK"], "out/c/x.png");
  // As root the closed directory opens all the same.
  if (geteuid() != 0) {
    s.inputs = {"zu"};
    EXPECT_EQ(Map(Plan(s))["zu"], "!open error 13 (Permission denied)");
  }
  // The permissions come back so that the rm -rf in TearDown can open the directory.
  chmod("zu", 0700);
}

TEST_F(PlanTest, TheOutputDirectoryInsideTheTreeIsNoInput) {
  Put("baum/a.vek", kVek);
  Put("baum/out/baum/a.png", "old");
  // A VEK file that the walk would take if it entered the output directory; leaving that out keeps
  // a repeated run from converting what lies among its own results.
  Put("baum/out/b.vek", kVek);
  RunSettings s;
  s.outputDir = "baum/out";
  s.inputs = {"baum"};
  std::map<std::string, std::string> expected = {{"baum/a.vek", "baum/out/baum/a.png"}};
  EXPECT_EQ(Map(Plan(s)), expected);
}

TEST_F(PlanTest, OneFileGoesBesideItsInputOrWhereItIsSent) {
  Put("bilder/bild.vek", kVek);
  Put("bilder/foto.png", kPng);
  // The directory must exist before the plan is made: that is what turns the output "ziel" into
  // ziel/bild.png, whereas neu.bin, which does not exist, is taken as the file name itself.
  ASSERT_EQ(mkdir("ziel", 0755), 0);
  struct Case {
    const char* input;
    const char* output;
    const char* expected;
  };
  // An empty output means beside the input, with the extension changed. A dash passes through as
  // it stands, and a name that is given keeps its own extension whatever the target.
  const Case cases[] = {
      {"bilder/bild.vek", "", "bilder/bild.png"},
      {"bilder/foto.png", "", "bilder/foto.vek"},
      {"bilder/bild.vek", "-", "-"},
      {"bilder/bild.vek", "neu.bin", "neu.bin"},
      {"bilder/bild.vek", "ziel", "ziel/bild.png"},
      {"bilder/foto.png", "ziel/", "ziel/foto.vek"},
  };
  for (const Case& c : cases) {
    RunSettings s;
    s.inputs = {c.input};
    s.output = c.output;
    std::vector<PlannedJob> jobs = Plan(s);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].output, c.expected) << c.input << " " << c.output;
    EXPECT_EQ(jobs[0].failure, "") << c.input;
  }
  RunSettings s;
  s.inputs = {"bilder"};
  std::vector<PlannedJob> jobs = Plan(s);
  // Without an output directory a tree gives one failed job for the directory itself, not an empty
  // plan that would look like success.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].failure, "is a directory (use -o DIR to convert the pictures in it)");
}

// A ZIP made by libarchive, its members' names as they stand.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<char> buffer(1 << 16);
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& [name, data] : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(entry, 800000000, 0);
    archive_write_header(a, entry);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

TEST_F(PlanTest, AnArchiveIsMirroredAsTheFolderItUnpacksTo) {
  const std::string inner = Zip({{"innen.vek", kVek}});
  Put("in/archiv.zip", Zip({{"a/b.vek", kVek},
                            {"notiz.txt", "x"},
                            {"tief/innen.zip", inner},
                            {"../boese.vek", kVek},
                            {"__MACOSX/a/._b.vek", kAppleDouble},  // hidden, as in a folder
                            {".alt/c.vek", kVek}}));
  Put("in/lose.vek", kVek);
  Put("einzeln.ZIP", Zip({{"c.vek", kVek}}));
  RunSettings s;
  s.outputDir = "png";
  s.inputs = {"in", "einzeln.ZIP"};
  std::map<std::string, std::string> expected = {
      {"in/archiv.zip:a/b.vek", "png/in/archiv/a/b.png"},
      {"in/archiv.zip:tief/innen.zip:innen.vek", "png/in/archiv/tief/innen/innen.png"},
      {"in/archiv.zip:../boese.vek", "!refused: a path out of the archive (\"..\")"},
      {"in/lose.vek", "png/in/lose.png"},
      {"einzeln.ZIP:c.vek", "png/einzeln/c.png"},
  };
  std::vector<PlannedJob> jobs = Plan(s);
  EXPECT_EQ(Map(jobs), expected);
  ASSERT_EQ(jobs.size(), 5u);
  // The viewer's name of a member is its path where the archive unpacks.
  EXPECT_EQ(jobs[0].kind, InputKind::kMember);
  EXPECT_EQ(jobs[0].viewerName, "in/archiv/a/b.vek");
  EXPECT_EQ(jobs[0].title, "b.vek");
  EXPECT_EQ(jobs[0].modifiedNs, 800000000 * std::int64_t{1000000000});
  EXPECT_EQ(jobs[1].viewerName, "in/archiv/tief/innen/innen.vek");
  EXPECT_EQ(jobs[2].kind, InputKind::kRefused);

  // Archives inside archives are read so deep only.
  s.inputs = {"in/archiv.zip"};
  s.limits.depth = 1;
  EXPECT_EQ(Map(Plan(s))["in/archiv.zip:tief/innen.zip"], "!refused: archives nested more than 1 deep");

  // One file at a time: an archive is a folder.
  RunSettings one;
  one.inputs = {"einzeln.ZIP"};
  jobs = Plan(one);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].kind, InputKind::kNoFile);
  EXPECT_EQ(jobs[0].failure, "is an archive (use -o DIR to convert the pictures in it)");
}

TEST_F(PlanTest, AReportAloneTakesAnyNumberOfInputsAndMakesNoOutputs) {
  Put("archiv/a.vek", kVek);
  Put("archiv/b.zip", Zip({{"c.vek", kVek}}));
  Put("lose.vek", kVek);
  Put("foto.png", kPng);
  RunSettings s;
  s.report = "r.csv";
  s.inputs = {"archiv", "lose.vek", "foto.png"};
  ASSERT_TRUE(s.TakesMany());
  ASSERT_FALSE(s.Converts());
  std::vector<PlannedJob> jobs = Plan(s);
  ASSERT_EQ(jobs.size(), 4u);
  for (const PlannedJob& job : jobs) {
    EXPECT_EQ(job.output, "") << job.input;
    EXPECT_EQ(job.failure, "") << job.input;
  }
  EXPECT_EQ(jobs[1].input, "archiv/b.zip:c.vek");
  EXPECT_EQ(jobs[1].viewerName, "archiv/b/c.vek");
  EXPECT_EQ(jobs[3].viewerName, "foto.png");
}

}  // namespace
}  // namespace vekconv
