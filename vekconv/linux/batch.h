// The runs of vekconv: the planned jobs (plan.h) of one file, or of a batch
// of files and directory trees, converted on a number of workers, each
// output written through an OutputFile so that only finished pictures ever
// carry their names.
#pragma once

#include "vekconv/linux/plan.h"

namespace vekconv {

// Runs the whole conversion and returns the exit code: 0 all converted (or
// left alone by skipExisting), 1 some failed, 2 a usage error found only
// now, 130 interrupted.
int Run(const RunSettings& settings);

}  // namespace vekconv
