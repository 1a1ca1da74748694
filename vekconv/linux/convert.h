// One conversion of vekconv on Linux: a job names an input by its path and
// the open file its result goes to; the options (options.h) say how, and
// the outcome says whether it worked and, if not, why, in one line of text
// for the user.
//
// The two directions are made by vekconv's portable core: VEK pictures to
// the rows of images (picture_rows.h), written here as PNG through libpng
// or as PGM, and images, read here from PNG and PNM files, to VEK pictures
// (image_to_vek.h). The batch runs either on any number of workers; each
// conversion writes only to the output it is given and polls `cancel`
// often enough that Ctrl-C ends it within a fraction of a second.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "vekconv/core/options.h"
#include "vekconv/linux/unpacked.h"

namespace vekconv {

struct Job {
  std::string input;  // a Linux path, as it stands
  // Or, when `store` is set, a member of an archive unpacked there.
  int store = -1;
  Stretch bytes;
  // Where the result is written: an open file the batch owns (a temporary
  // file it renames when the job succeeds, or standard output). The
  // conversion writes and flushes it, and never closes it.
  std::FILE* output = nullptr;
  // What the direction or --to asks for; the options may make it the
  // screen or a thumbnail (ChosenOutput).
  Target target = Target::kPng;
  // The name the viewer would have been given for this picture, for the
  // caption of --screen: the input as it stands on the command line.
  std::string pictureName;
  // What the PNG of a VEK picture keeps of its file (picture_notes.h).
  std::string title;
  bool hasTime = false;
  std::int64_t modifiedNs = 0;
};

// The picture's file system: the file at the input's path, or the member.
std::unique_ptr<vekshow::FileSystem> FilesOf(const Job& job);

Outcome ConvertVekToImage(const Job& job, const Options& options, const std::atomic<bool>& cancel);
Outcome ConvertImageToVek(const Job& job, const Options& options, const std::atomic<bool>& cancel);

}  // namespace vekconv
