// The plan of a run of vekconv: which files it takes (the inputs as given,
// directories walked, archives read as folders), what each is by its first
// bytes, and where each output goes. Nothing is written while a run is
// planned but the members of archives, into the run's store.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vekconv/linux/archive_members.h"
#include "vekconv/linux/convert.h"
#include "vekconv/linux/unpacked.h"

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
  // --report FILE, --contact-sheet FILE: without -o the run only looks at
  // its inputs, converting none, and takes any number of them.
  std::string report;
  std::string sheet;
  unsigned columns = 0;  // of the sheet; 0: its kind's own
  ArchiveLimits limits;

  bool Converts() const { return !outputDir.empty() || (report.empty() && sheet.empty()); }
  bool TakesMany() const { return !outputDir.empty() || !Converts(); }
};

// Where a job's input is.
enum class InputKind : std::uint8_t {
  kPath,     // a file by its path
  kMember,   // a member of an archive, unpacked into the run's store
  kRefused,  // a member of an archive that was not unpacked: failure says why
  kNoFile,   // a folder or an archive that could not be read: no file of its own
};

// One conversion as planned: from where to where, or why it cannot be done.
struct PlannedJob {
  std::string input;
  std::string output;            // "-" for standard output
  Target target = Target::kPng;  // made of an image when MadeFromImages
  std::string failure;           // set: the job fails with this reason unconverted
  bool notAnImage = false;       // --to vek was given and the input is no image
  std::uint64_t size = 0;
  InputKind kind = InputKind::kPath;
  // kMember: the run's store (unpacked.h) and its bytes there.
  int store = -1;
  Stretch bytes;
  // The name the viewer would be given for the picture: its path, or for a
  // member the path it has unpacked in place of its archive (archiv.zip's
  // a/b.vek as archiv/a/b.vek).
  std::string viewerName;
  std::string title;  // the file's own name
  bool hasTime = false;
  std::int64_t modifiedNs = 0;
};

// The jobs of a run, in order: the inputs as given, directories walked in
// name order, archives' members in their order. The outputs of a batch
// mirror the inputs under the output directory the way cp -r copies them;
// an archive's members stand in a folder named as the archive without its
// extension (-o png archiv.zip: png/archiv/...), as it unpacks. Members
// are unpacked into `store`.
std::vector<PlannedJob> PlanJobs(const RunSettings& settings, UnpackedStore& store, const std::atomic<bool>& cancel);

// The same jobs handed to `take` one by one as they are planned, so that
// they can be converted while the rest of an archive is still unpacked.
using JobTaker = std::function<void(PlannedJob&&)>;
void PlanJobs(const RunSettings& settings, UnpackedStore& store, const std::atomic<bool>& cancel, const JobTaker& take);

// The directory of a path: "" for a bare name, "/" for the root's files.
std::string ParentOf(const std::string& path);

}  // namespace vekconv
