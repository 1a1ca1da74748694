/*
 * Turns the argument vector into the RunSettings of one run and returns the exit code. ParseAndRun
 * first rewrites --screen so that its mode hangs on it with "=", then lets CLI11 parse the words
 * against the options DescribeCommandLine has bound to a CommandLine. What a single option's check
 * cannot see, such as combinations and file name endings, is checked afterwards, and the words
 * kept as text are looked up and moved into the settings. Run gets them last, so a usage error
 * found here ends the program before any picture is touched. The word lists for checks, help and
 * error texts are built from the same tables of outputs and screen modes.
 */
#include "vekconv/cli/command_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "host/common/file_descriptors.h"
#include "picture/vek_format.h"
#include "platform/files/files.h"
#include "vekconv/core/image_kind.h"
#include "vekconv/core/outputs.h"
#include "vekconv/linux/sheet_pages.h"
#include "vekconv/linux/survey.h"

#ifndef VEKCONV_VERSION
// Stands in when the build defines no version of its own; --version prints it.
#define VEKCONV_VERSION "1.0.0"
#endif

namespace vekconv {

namespace {

// CLI11 has exit codes of its own for its errors; ParseAndRun folds them into this one, so that 1
// stays free for inputs that failed.
constexpr int kUsageError = 2;

// The words --to accepts. ParseAndRun looks the word up afterwards without testing for a miss, so
// it depends on this list having turned unknown words away.
std::vector<std::string> ToWordList() {
  std::vector<std::string> words;
  for (const OutputKind& output : kOutputs) {
    if (output.toWord) words.emplace_back(output.name);
  }
  return words;
}

// Serves both the check of --screen and the error text of WithScreenModesJoined, so the two name
// the same modes.
std::vector<std::string> ScreenModeList() {
  std::vector<std::string> names;
  for (const vekshow::ScreenMode& mode : vekshow::kScreenModes) names.emplace_back(mode.name);
  return names;
}

// "a, b and c", or with `last` "or" "a, b or c".
std::string Listed(const std::vector<std::string>& words, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The word before the last item replaces the comma: two words give "a or b", a single one
    // stands bare, and an empty list gives an empty text.
    if (i > 0) text += i + 1 == words.size() ? std::string(" ") + last + " " : ", ";
    text += words[i];
  }
  return text;
}

// The --to words of the outputs made of VEK pictures, or of images.
std::string ToWordsMadeOf(bool images) {
  // Splits the --to words by direction, so the help of --to sorts a new entry of kOutputs by
  // itself.
  std::vector<std::string> words;
  for (const OutputKind& output : kOutputs) {
    if (output.toWord && MadeFromImages(output.target) == images) words.emplace_back(output.name);
  }
  return Listed(words, "or");
}

std::string ImageExtensionsText() {
  return Listed(std::vector<std::string>(std::begin(kImageExtensions), std::end(kImageExtensions)), "and");
}

// A word after --screen that may have been meant as a mode: no file of that
// name, and nothing in it (a dot, a slash) that makes it look like a path,
// as the name of an output to come would.
bool LooksLikeAMode(const std::string& word) {
  // A word starting with "-" is the next option, so "--screen -q" means the default screen and not
  // a mistyped mode.
  if (word.empty() || word[0] == '-' || word.find_first_of("./") != std::string::npos) return false;
  struct stat st {};
  // Anything stat can find counts as an input, a directory too. If stat fails for whatever reason,
  // the word is taken for a misspelt mode.
  return stat(word.c_str(), &st) != 0;
}

// --screen takes its mode only when one follows, so that in
// "vekconv --screen bild.vek" the picture stays the input. False, with
// `error` set, when the word that follows is neither a mode nor a file.
bool WithScreenModesJoined(int argc, char** argv, std::vector<std::string>& args, std::string& error) {
  // Starts at 1 because the parse from a vector in ParseAndRun expects the arguments without the
  // program's name.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Behind "--" all words are plain file names, so they are copied untouched, the "--" included
    // for CLI11 to see. The inner loop uses up i, and a file called --screen stays a file.
    if (arg == "--") {
      for (; i < argc; ++i) args.emplace_back(argv[i]);
      break;
    }
    if (arg == "--screen") {
      // The mode is tried before the file: "--screen egamono bild.vek" becomes "--screen=egamono"
      // and "bild.vek", even if a file named egamono exists. Such a file can be given as
      // ./egamono.
      if (i + 1 < argc && vekshow::FindNamedScreenMode(argv[i + 1]) != nullptr) {
        arg += std::string("=") + argv[++i];
      } else if (i + 1 < argc && LooksLikeAMode(argv[i + 1])) {
        error = std::string("--screen ") + argv[i + 1] + ": no such screen mode (" + Listed(ScreenModeList(), "or") +
                ") and no such file";
        return false;
      } else {
        // The default is written out because --screen is declared as an option with a value, and
        // CLI11 would otherwise take the next word for it. "--screen bild.vek" thus becomes
        // --screen with the default's name, followed by bild.vek.
        arg += std::string("=") + kDefaultScreen.name;
      }
    }
    // A mode the user has already joined, as in --screen=MODE, passes through here as it is and is
    // judged by the IsMember check of the option.
    args.push_back(arg);
  }
  return true;
}

// The extensions are spliced in from the tables, so the help follows them. The line breaks inside
// the raw strings are part of the text, the one right after the opening bracket included.
std::string Footer() {
  const std::string vek = OutputOf(Target::kVek).extension;
  return R"(
The direction comes from the input's content: a PNG or a PGM/PPM picture
(P2, P3, P5, P6) becomes a VEK picture, anything else is read as a VEK
picture and becomes a PNG. --to overrides it. --to png|pgm, --thumbnail
and --screen read any input as the viewer reads it: what it shows is
converted, an image is refused. The screen of egamono is written in the
greys of its monochrome monitor.

Without OUTPUT the result goes beside the input, its last extension
replaced (bild.vek -> bild.png, foto.png -> foto.vek); OUTPUT - is
standard output. With -o DIR any number of files and directories are
converted; directories are walked recursively for )" +
         vek + R"( files (any case),
or with --to vek for )" +
         ImageExtensionsText() + R"( files, and mirrored under DIR as
cp -r would copy them. Symbolic links to directories are not followed.

Images to VEK: colour becomes grey by Rec. 601 luma on the stored values
(Y = 0.299 R + 0.587 G + 0.114 B), transparency is composited onto black,
and each pixel takes the nearest of the four levels 0, 85, 170, 255 (or
with --dither the levels Floyd-Steinberg error diffusion picks). The
format is the smallest that holds the width, 56 pixels a step, at most 280.

A PNG of a VEK picture keeps the leading lines, the file's name, format
and form of the rows, and its time (text chunks and tIME); made into a
VEK picture again it gets them back. Every output has its input's time.

--report and --contact-sheet look at every input as the viewer does; with
-o they convert too, without it they take any number of inputs and write
nothing else:
  vekconv --report bericht.csv archiv       the viewer's verdict on each file
  vekconv --report r.json -o png archiv     converted and reported
  vekconv --contact-sheet blatt.pdf archiv  the pictures on A4 pages
Archives (ZIP, LHA, tar, 7-Zip, ...) are read like folders, their members
mirrored in a folder of the archive's name:
  vekconv -o png archiv.zip                 archiv.zip's a/b.vek: png/archiv/a/b.png
Members with paths out of the archive, links, and members beyond
--max-member are refused; no more is unpacked than --max-unpacked.

An existing output is replaced only with --force, or left alone with
--skip-existing (an interrupted batch run again goes on where it stopped);
outputs appear only when complete. Exit status: 0 all converted or
skipped (or looked at), 1 some input failed, 2 usage error, 130
interrupted.)";
}

}  // namespace

// The options keep references to the fields of `line`, so it must outlive the parse. An option
// that is not given leaves its field alone, which is why defaults such as the number of jobs have
// to be set in `line` before parsing.
void DescribeCommandLine(CLI::App& app, CommandLine& line) {
  app.footer(Footer());
  app.set_version_flag("--version", std::string("vekconv ") + VEKCONV_VERSION, "Show the version and exit");
  RunSettings& settings = line.settings;
  Options& options = settings.options;

  // INPUT and OUTPUT share one list, as CLI11 cannot know which is meant before -o and the like
  // are read; ParseAndRun divides them. Being required, the list holds at least one name after a
  // successful parse.
  app.add_option("INPUT", line.files,
                 "The picture to convert (and where to, OUTPUT), or with -o the files and directories")
      ->required()
      ->type_name("");
  app.add_option("-o,--output-dir", settings.outputDir, "Convert a batch into DIR")->type_name("DIR");
  app.add_option(
         "--to", line.to,
         "What to make: " + ToWordsMadeOf(false) + " from VEK pictures, " + ToWordsMadeOf(true) + " from images")
      ->check(CLI::IsMember(ToWordList()))
      ->type_name(ToWords("|"));

  app.add_option("--screen", line.screen,
                 "VEK to image: the whole screen the viewer shows, caption included, for this adapter (default " +
                     std::string(kDefaultScreen.name) + ")")
      ->check(CLI::IsMember(ScreenModeList()))
      ->type_name("[" + ScreenModeNames("|") + "]");
  // The range starts at 1 because 0 in the options means that no thumbnail is wanted.
  app.add_option("--thumbnail", options.thumbnail, "VEK to image: an 8-bit grey picture fitting SIZE x SIZE")
      ->check(CLI::Range(1, 65535))
      ->type_name("SIZE");

  app.add_option("--format", options.format,
                 "Image to VEK: format 1 to 5 (56 to 280 pixels wide); default: the smallest that holds the picture")
      ->check(CLI::Range(vekshow::kMinFormat, vekshow::kMaxFormat))
      ->type_name("N");
  app.add_flag("--dither", options.dither, "Image to VEK: Floyd-Steinberg dithering to the four levels");
  auto* fit = app.add_flag("--fit", options.fit,
                           "Image to VEK: shrink a picture wider than the format (area average, aspect kept)");
  auto* crop = app.add_flag("--crop", options.crop, "Image to VEK: keep the left part of a wider picture");
  // Both flags say what becomes of a picture wider than the format, so giving the two together is
  // a usage error.
  fit->excludes(crop);
  crop->excludes(fit);
  app.add_flag("--unbroken", options.unbroken, "Image to VEK: format 5 with the rows back to back");
  app.add_option("--leading", options.leading, "Image to VEK: the line before the marker line")->type_name("TEXT");
  // Kept in the negative, as a flag can only be switched on; ParseAndRun turns it into
  // options.eop.
  app.add_flag("--no-eop", line.noEop, "Image to VEK: no terminator line");

  auto* force = app.add_flag("-f,--force", settings.force, "Replace existing outputs");
  auto* skip = app.add_flag("-n,--skip-existing", settings.skipExisting,
                            "Leave existing outputs alone and count them as skipped (to resume a batch)");
  // The two give opposite answers for an output that is already there, so they cannot be combined.
  force->excludes(skip);
  skip->excludes(force);
  app.add_option("-j,--jobs", line.jobs, "Convert N files at a time (default: the cores this process may use)")
      ->check(CLI::Range(1, 4096))
      ->type_name("N");
  app.add_flag("-q,--quiet", settings.quiet, "No progress bar, and no summary when all went well");

  app.add_option("--report", settings.report,
                 "Write a report of every input file (CSV or JSON by its extension; - for CSV on standard output)")
      ->type_name("FILE");
  app.add_option("--contact-sheet", settings.sheet,
                 "Draw the pictures in a grid with their names (.png: one image; .pdf: A4 pages at 300 dpi)")
      ->type_name("FILE");
  app.add_option("--columns", settings.columns, "The contact sheet's columns (default 8 in a PNG, 6 in a PDF)")
      ->check(CLI::Range(1, 64))
      ->type_name("N");
  // With false, K, M and G count in steps of 1024, so 256M is 268435456 bytes. A size of 0 gets
  // through the transform and is refused in ParseAndRun.
  app.add_option("--max-member", settings.limits.member,
                 "Archives: refuse a member that unpacks to more than SIZE (default 256M)")
      ->transform(CLI::AsSizeValue(false))
      ->type_name("SIZE");
  app.add_option("--max-unpacked", settings.limits.total,
                 "Archives: read no further once the members unpacked reach SIZE in all (default 1G)")
      ->transform(CLI::AsSizeValue(false))
      ->type_name("SIZE");
}

int ParseAndRun(int argc, char** argv) {
  CLI::App app("vekconv: converts VEK pictures to PNG images and images to VEK pictures", "vekconv");
  // Gives CLI11's errors the same two-line form as the `usage` texts below.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("vekconv: ") + e.what() + "\nRun with --help for more information.\n";
  });
  CommandLine line;
  // Must come before the parse, which overwrites it when -j is given.
  line.jobs = vekshow::CoresToUse();
  DescribeCommandLine(app, line);
  RunSettings& settings = line.settings;

  // Returns the exit code, so that each check below can report and leave in a single statement.
  auto usage = [](const std::string& text) {
    std::fprintf(stderr, "vekconv: %s\nRun with --help for more information.\n", text.c_str());
    return kUsageError;
  };
  std::vector<std::string> args;
  std::string screenError;
  if (!WithScreenModesJoined(argc, argv, args, screenError)) return usage(screenError);
  // CLI11 takes the arguments last to first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive as exceptions too; exit prints them to standard output and gives
    // 0. Errors go to standard error and become 2, whatever code CLI11 has for them.
    int code = app.exit(e, std::cout, std::cerr);
    return code == 0 ? 0 : kUsageError;
  }

  if (!settings.TakesMany()) {
    // A run of one input reads its second name as OUTPUT, so a third has no meaning. With a single
    // name, settings.output stays empty and the result goes beside the input.
    if (line.files.size() > 2) return usage("several inputs need -o DIR (one file is converted as INPUT [OUTPUT])");
    settings.inputs = {line.files[0]};
    if (line.files.size() == 2) settings.output = line.files[1];
  } else {
    settings.inputs = line.files;
  }
  // Judged before the run, so that a wrong ending does not come to light after a long batch.
  if (!settings.report.empty() && ReportKindOf(settings.report) == ReportKind::kNone)
    return usage("--report " + settings.report +
                 ": the name ends in .csv or .json, or is - for CSV on standard output");
  if (!settings.sheet.empty() && SheetKindOf(settings.sheet) == SheetKind::kNone)
    return usage("--contact-sheet " + settings.sheet + ": the name ends in .png or .pdf");
  // The option's range begins at 1, so a value above 0 shows that --columns was given.
  if (settings.columns > 0 && settings.sheet.empty()) return usage("--columns goes with --contact-sheet");
  if (settings.limits.member == 0 || settings.limits.total == 0)
    return usage("--max-member and --max-unpacked need a size above 0");
  // Safe to dereference because IsMember let through just the words of ToWordList; the same goes
  // for the screen's name in the next line.
  if (!line.to.empty()) settings.to = FindToWord(line.to)->target;
  if (!line.screen.empty()) settings.options.screen = vekshow::FindNamedScreenMode(line.screen);
  // The options can lead to another output than --to names. If --to asks for one made from images
  // and they choose a different one, the two directions contradict each other, and the message
  // names both options.
  if (settings.to && MadeFromImages(*settings.to) && ChosenOutput(*settings.to, settings.options) != *settings.to) {
    const Target image = ChosenOutput(*settings.to, settings.options);
    return usage(OptionOf(*settings.to) + " makes VEK pictures of images; " + OptionOf(image) +
                 " makes images of VEK pictures");
  }
  // Format 0 means none was given and passes, so --unbroken may stand alone, while --unbroken
  // --format 3 is refused.
  if (settings.options.unbroken && settings.options.format != 0 && settings.options.format != vekshow::kMaxFormat) {
    return usage("--unbroken needs format 5");
  }
  // The leading line stays one line and is not taken for the marker.
  for (unsigned char c : settings.options.leading) {
    if (c == vekshow::kCr || c == vekshow::kLf || c == vekshow::kCtrlZ)
      return usage("--leading must not hold CR, LF or Ctrl-Z");
  }
  if (settings.options.leading == vekshow::kMarkerLine)
    return usage(std::string("--leading must not be the marker line ") + vekshow::kMarkerLine);
  settings.options.eop = !line.noEop;
  // Tells a leading line typed by the user from the default text, even where both read the same.
  settings.options.leadingGiven = app.count("--leading") > 0;
  settings.jobs = static_cast<unsigned>(line.jobs);
  return Run(settings);
}

}  // namespace vekconv
