// The runs of vekconv: one file, or a batch of files and directory trees
// converted on a number of workers, each output written through an
// OutputFile so that only finished pictures ever carry their names.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vekconv/convert.h"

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
  std::string output;  // "-" for standard output
  Target target = Target::kPng;
  bool fromImage = false;
  std::string failure;      // set: the job fails with this reason unconverted
  bool notAnImage = false;  // --to vek was given and the input is no image
  std::uint64_t size = 0;
};

// The jobs of a run, in order: the inputs as given, directories walked in
// name order. The outputs of a batch mirror the inputs under the output
// directory the way cp -r copies them.
std::vector<PlannedJob> PlanJobs(const RunSettings& settings, const std::atomic<bool>& cancel);

// `name` with its last extension (if any) replaced by the one of `target`.
std::string WithExtension(const std::string& name, Target target);

// Runs the whole conversion and returns the exit code: 0 all converted (or
// left alone by skipExisting), 1 some failed, 2 a usage error found only
// now, 130 interrupted.
int Run(const RunSettings& settings);

}  // namespace vekconv
