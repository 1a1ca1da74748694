// One conversion of vekconv: a job names an input and where its result goes,
// the options say how, and the outcome says whether it worked and, if not,
// why, in one line of text for the user.
//
// The two directions are converters of their own: VEK pictures to images
// (vek_to_image.cpp) and images to VEK pictures (image_to_vek.cpp). The
// batch runs either on any number of workers; each converter writes only to
// the output it is given and polls `cancel` often enough that Ctrl-C ends
// it within a fraction of a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vekconv {

// What a job produces.
enum class Target : std::uint8_t { kPng, kPgm, kVek };

// The screen the viewer would show the picture on (--screen).
enum class ScreenMode : std::uint8_t { kNone, kVga, kEga, kEga64, kEgaMono };

struct Options {
  // VEK pictures to images.
  ScreenMode screen = ScreenMode::kNone;  // the whole screen, caption included
  int thumbnail = 0;                      // fit into SIZE x SIZE, 8-bit grey; 0: no thumbnail

  // Images to VEK pictures.
  int format = 0;  // 1 to 5; 0: the smallest format that holds the width
  bool dither = false;
  bool fit = false;   // reduce a picture wider than the format, aspect kept
  bool crop = false;  // cut a picture wider than the format
  bool unbroken = false;
  bool eop = true;
  std::string leading = "VEK picture written by vekconv";
};

struct Job {
  std::string input;  // a Linux path, as it stands
  // Where the result is written: an open file the batch owns (a temporary
  // file it renames when the job succeeds, or standard output). The
  // converter only writes; it neither closes nor flushes it.
  std::FILE* output = nullptr;
  Target target = Target::kPng;
  // The name the viewer would have been given for this picture, for the
  // caption of --screen: the input as it stands on the command line.
  std::string pictureName;
};

struct Outcome {
  bool ok = false;
  // Why it failed, without the path: "not a VEK file", "bad format number
  // 7", "read error 5 (Input/output error)", libpng's own text, ...
  std::string reason;
  // The input's bytes taken, for the progress bar's MB/s.
  std::uint64_t bytesRead = 0;
  bool cancelled = false;
};

Outcome ConvertVekToImage(const Job& job, const Options& options, const std::atomic<bool>& cancel);
Outcome ConvertImageToVek(const Job& job, const Options& options, const std::atomic<bool>& cancel);

}  // namespace vekconv
