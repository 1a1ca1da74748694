// The plan of a run of vekconv: which files it takes (the inputs as given,
// directories walked), what each is by its first bytes, and where each
// output goes. Nothing is written while a run is planned.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vekconv/linux/convert.h"

namespace vekconv {

struct RunSettings {
  std::vector<std::string> inputs;
  std::string outputDir;  // -o DIR; empty: one file
  std::string output;     // the OUTPUT of one file: a path, "-", or empty for beside the input
  std::optional<Target> to;
  Options options;
  bool force = false;
  bool skipExisting = false;  // an output already there is left alone and counted
  bool quiet = false;
  unsigned jobs = 1;
};

// One conversion as planned: from where to where, or why it cannot be done.
struct PlannedJob {
  std::string input;
  std::string output;            // "-" for standard output
  Target target = Target::kPng;  // made of an image when MadeFromImages
  std::string failure;           // set: the job fails with this reason unconverted
  bool notAnImage = false;       // --to vek was given and the input is no image
  std::uint64_t size = 0;
};

// The jobs of a run, in order: the inputs as given, directories walked in
// name order. The outputs of a batch mirror the inputs under the output
// directory the way cp -r copies them.
std::vector<PlannedJob> PlanJobs(const RunSettings& settings, const std::atomic<bool>& cancel);

// The directory of a path: "" for a bare name, "/" for the root's files.
std::string ParentOf(const std::string& path);

}  // namespace vekconv
