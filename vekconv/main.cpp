// vekconv: VEK pictures to PNG and back, one file or whole trees.
//
//   vekconv [OPTIONS] INPUT [OUTPUT]
//   vekconv [OPTIONS] -o DIR INPUT...
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/file_descriptors.h"
#include "vekconv/batch.h"

#ifndef VEKCONV_VERSION
#define VEKCONV_VERSION "1.0.0"
#endif

namespace {

constexpr int kUsageError = 2;

const char* const kScreenModes[] = {"vga", "ega", "ega64", "egamono"};

bool IsScreenMode(const std::string& text) {
  for (const char* mode : kScreenModes) {
    if (text == mode) return true;
  }
  return false;
}

// --screen takes its mode only when one follows, so that in
// "vekconv --screen bild.vek" the picture stays the input.
std::vector<std::string> WithScreenModesJoined(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      for (; i < argc; ++i) args.emplace_back(argv[i]);
      break;
    }
    if (arg == "--screen") {
      if (i + 1 < argc && IsScreenMode(argv[i + 1])) {
        arg += std::string("=") + argv[++i];
      } else {
        arg += "=vga";
      }
    }
    args.push_back(arg);
  }
  return args;
}

const char* const kFooter = R"(
The direction comes from the input's content: a PNG or a PGM/PPM picture
(P2, P3, P5, P6) becomes a VEK picture, anything else is read as a VEK
picture and becomes a PNG. --to overrides it.

Without OUTPUT the result goes beside the input, its last extension
replaced (bild.vek -> bild.png, foto.png -> foto.vek); OUTPUT - is
standard output. With -o DIR any number of files and directories are
converted; directories are walked recursively for .vek files (any case),
or with --to vek for .png, .pgm and .ppm files, and mirrored under DIR as
cp -r would copy them. Symbolic links to directories are not followed.

Images to VEK: colour becomes grey by Rec. 601 luma on the stored values
(Y = 0.299 R + 0.587 G + 0.114 B), transparency is composited onto black,
and each pixel takes the nearest of the four levels 0, 85, 170, 255 (or
with --dither the levels Floyd-Steinberg error diffusion picks). The
format is the smallest that holds the width, 56 pixels a step, at most 280.

An existing output is replaced only with --force; outputs appear only when
complete. Exit status: 0 all converted, 1 some input failed, 2 usage
error, 130 interrupted.)";

int ParseAndRun(int argc, char** argv) {
  CLI::App app("vekconv: converts VEK pictures to PNG images and images to VEK pictures", "vekconv");
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("vekconv ") + VEKCONV_VERSION, "Show the version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("vekconv: ") + e.what() + "\nRun with --help for more information.\n";
  });

  vekconv::RunSettings settings;
  std::vector<std::string> files;
  std::string to;
  std::string screen;
  int jobs = vekshow::CoresToUse();
  bool noEop = false;

  app.add_option("INPUT", files, "The picture to convert (and where to, OUTPUT), or with -o the files and directories")
      ->required()
      ->type_name("");
  app.add_option("-o,--output-dir", settings.outputDir, "Convert a batch into DIR")->type_name("DIR");
  app.add_option("--to", to, "What to make: png or pgm from VEK pictures, vek from images")
      ->check(CLI::IsMember({"png", "pgm", "vek"}))
      ->type_name("png|pgm|vek");

  app.add_option("--screen", screen,
                 "VEK to image: the whole screen the viewer shows, caption included, for this adapter (default vga)")
      ->check(CLI::IsMember({"vga", "ega", "ega64", "egamono"}))
      ->type_name("[vga|ega|ega64|egamono]");
  app.add_option("--thumbnail", settings.options.thumbnail, "VEK to image: an 8-bit grey picture fitting SIZE x SIZE")
      ->check(CLI::Range(1, 65535))
      ->type_name("SIZE");

  app.add_option("--format", settings.options.format,
                 "Image to VEK: format 1 to 5 (56 to 280 pixels wide); default: the smallest that holds the picture")
      ->check(CLI::Range(1, 5))
      ->type_name("N");
  app.add_flag("--dither", settings.options.dither, "Image to VEK: Floyd-Steinberg dithering to the four levels");
  auto* fit = app.add_flag("--fit", settings.options.fit,
                           "Image to VEK: shrink a picture wider than the format (area average, aspect kept)");
  auto* crop = app.add_flag("--crop", settings.options.crop, "Image to VEK: keep the left part of a wider picture");
  fit->excludes(crop);
  crop->excludes(fit);
  app.add_flag("--unbroken", settings.options.unbroken, "Image to VEK: format 5 with the rows back to back");
  app.add_option("--leading", settings.options.leading, "Image to VEK: the line before the marker line")
      ->type_name("TEXT");
  app.add_flag("--no-eop", noEop, "Image to VEK: no terminator line");

  app.add_flag("-f,--force", settings.force, "Replace existing outputs");
  app.add_option("-j,--jobs", jobs, "Convert N files at a time (default: the cores this process may use)")
      ->check(CLI::Range(1, 4096))
      ->type_name("N");
  app.add_flag("-q,--quiet", settings.quiet, "No progress bar, and no summary when all went well");

  std::vector<std::string> args = WithScreenModesJoined(argc, argv);
  // CLI11 takes the arguments last to first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e, std::cout, std::cerr);
    return code == 0 ? 0 : kUsageError;
  }

  auto usage = [](const std::string& text) {
    std::fprintf(stderr, "vekconv: %s\nRun with --help for more information.\n", text.c_str());
    return kUsageError;
  };
  if (settings.outputDir.empty()) {
    if (files.size() > 2) return usage("several inputs need -o DIR (one file is converted as INPUT [OUTPUT])");
    settings.inputs = {files[0]};
    if (files.size() == 2) settings.output = files[1];
  } else {
    settings.inputs = files;
  }
  if (!to.empty()) {
    settings.to = to == "vek" ? vekconv::Target::kVek : to == "pgm" ? vekconv::Target::kPgm : vekconv::Target::kPng;
  }
  if (!screen.empty()) {
    settings.options.screen = screen == "ega"       ? vekconv::ScreenMode::kEga
                              : screen == "ega64"   ? vekconv::ScreenMode::kEga64
                              : screen == "egamono" ? vekconv::ScreenMode::kEgaMono
                                                    : vekconv::ScreenMode::kVga;
  }
  if (settings.options.unbroken && settings.options.format != 0 && settings.options.format != 5) {
    return usage("--unbroken needs format 5");
  }
  // The leading line stays one line and is not taken for the marker.
  for (unsigned char c : settings.options.leading) {
    if (c == '\r' || c == '\n' || c == 26) return usage("--leading must not hold CR, LF or Ctrl-Z");
  }
  if (settings.options.leading == "//vkpic") return usage("--leading must not be the marker line //vkpic");
  settings.options.eop = !noEop;
  settings.jobs = static_cast<unsigned>(jobs);
  return vekconv::Run(settings);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return ParseAndRun(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vekconv: %s\n", e.what());
    return 1;
  }
}
