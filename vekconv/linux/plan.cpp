#include "vekconv/linux/plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>

#include "vekconv/core/image_kind.h"
#include "vekconv/core/picture_rows.h"
#include "vekconv/core/system_error.h"
#include "vekconv/linux/path_files.h"

namespace vekconv {

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string LastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a file holds, from its first bytes.
struct Sniffed {
  bool ok = false;
  bool image = false;
  bool archive = false;
  std::uint64_t size = 0;
  std::string reason;
  std::string notVek;  // what the reader would say of it if it is no VEK picture
  bool hasTime = false;
  std::int64_t modifiedNs = 0;
};

// Enough of a file's first bytes for the images and the archives (a tar's
// mark stands behind its first name).
constexpr std::size_t kSniffSize = 512;

// `name` is the file as the user named it, for whether it reads as an archive.
void SniffHead(const std::string& name, const std::uint8_t* head, std::size_t got, Sniffed& result) {
  result.ok = true;
  result.image = DetectImage(head, got) != ImageType::kNone;
  result.archive = ReadsAsArchive(name, true, head, got);
  result.notVek = NotAVekFile(head, std::min(got, kLookSize));
}

Sniffed Sniff(const std::string& path) {
  Sniffed result;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.reason = SystemFailure("open", errno);
    return result;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    result.reason = SystemFailure("open", errno);
  } else if (S_ISDIR(st.st_mode)) {
    result.reason = "is a directory";
  } else {
    std::uint8_t head[kSniffSize] = {};
    std::size_t got = 0;
    // Only regular files are looked into; anything else is left to the
    // converter, which reads it as it comes.
    if (S_ISREG(st.st_mode)) {
      while (got < sizeof head) {
        ssize_t n = pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          result.reason = SystemFailure("read", errno);
          close(fd);
          return result;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      result.size = static_cast<std::uint64_t>(st.st_size);
    }
    SniffHead(path, head, got, result);
    result.hasTime = true;
    result.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  close(fd);
  return result;
}

class Planner {
 public:
  Planner(const RunSettings& settings, UnpackedStore& store, const std::atomic<bool>& cancel, const JobTaker& take)
      : settings_(settings), store_(store), cancel_(cancel), take_(take) {
    struct stat st {};
    if (!settings.outputDir.empty() && stat(settings.outputDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      outputDev_ = st.st_dev;
      outputIno_ = st.st_ino;
      haveOutputDir_ = true;
    }
  }

  void Plan() {
    const std::string outDir = WithoutTrailingSlashes(settings_.outputDir);
    for (const std::string& input : settings_.inputs) {
      if (cancel_.load()) break;
      if (!settings_.TakesMany()) {
        AddFile(input, SingleOutput(input), true);
        continue;
      }
      struct stat st {};
      if (stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string name = LastComponent(WithoutTrailingSlashes(input));
        if (name == "." || name == "/") name.clear();  // its contents, as cp -r . DIR copies them
        if (name == "..") {
          char* real = realpath(input.c_str(), nullptr);
          name = real != nullptr ? LastComponent(real) : "";
          std::free(real);
          if (name == "/") name.clear();
        }
        Walk(WithoutTrailingSlashes(input), name.empty() ? outDir : Join(outDir, name));
      } else {
        AddFile(input, Join(outDir, LastComponent(input)), true);
      }
    }
  }

  // The members of the archive at `place`. `shown` names it in the lines
  // and the report ("archiv.zip:"), `viewer` is the folder it unpacks as
  // ("archiv/"), `outDir` the folder of its outputs.
  void AddArchive(const ArchivePlace& place, const std::string& shown, const std::string& viewer,
                  const std::string& outDir, int depth);

  void AddMember(const MemberFound& member, const std::string& shown, const std::string& viewer,
                 const std::string& outDir) {
    PlannedJob job;
    job.kind = InputKind::kMember;
    job.store = store_.Descriptor();
    job.input = shown + member.path;
    job.bytes = member.bytes;
    job.size = member.bytes.size;
    job.viewerName = viewer + member.path;
    job.title = LastComponent(member.path);
    job.hasTime = member.hasTime;
    job.modifiedNs = member.modifiedNs;
    std::uint8_t head[kSniffSize] = {};
    std::size_t got = 0;
    ReadStretch(store_.Descriptor(), member.bytes, 0, head, sizeof head, got);
    Sniffed sniffed;
    SniffHead(member.path, head, got, sniffed);
    StretchFiles files(store_.Descriptor(), member.bytes);
    Aim(job, sniffed, Join(outDir, member.path), false, files);
  }

  void AddFailure(const std::string& input, const std::string& reason, InputKind kind,
                  const std::string& viewerName = "") {
    PlannedJob job;
    job.input = input;
    job.viewerName = viewerName;
    job.failure = reason;
    job.kind = kind;
    take_(std::move(job));
  }

 private:
  // The output of the one file: OUTPUT as given (inside it if it is a
  // directory), or beside the input.
  std::string SingleOutput(const std::string& input) const {
    const std::string& output = settings_.output;
    struct stat st {};
    if (!output.empty() && output != "-" && stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return Join(output, LastComponent(input));
    }
    if (!output.empty()) return output;
    return input;
  }

  // `output` names the output; its extension is made to fit once the
  // input's kind is known, unless OUTPUT was given by name. An input
  // `given` by name is an archive when its first bytes show one (but for a
  // VEK picture's name), one of a walk when its name does.
  void AddFile(const std::string& input, const std::string& output, bool given) {
    PlannedJob job;
    job.input = input;
    Sniffed sniffed = Sniff(input);
    if (!sniffed.ok) {
      job.failure = sniffed.reason;
      if (job.failure == "is a directory" && !settings_.TakesMany()) {
        job.failure += " (use -o DIR to convert the pictures in it)";
      }
      take_(std::move(job));
      return;
    }
    if (given ? sniffed.archive : HasArchiveExtension(input)) {
      if (!settings_.TakesMany()) {
        return AddFailure(input, "is an archive (use -o DIR to convert the pictures in it)", InputKind::kNoFile);
      }
      const std::string folder = WithoutArchiveExtension(LastComponent(output));
      const std::string parent = ParentOf(output);
      ArchivePlace place;
      place.path = input;
      const ArchiveNames names = NamesOfArchive(input);
      AddArchive(place, names.shown, names.viewer, parent.empty() ? folder : Join(parent, folder), 1);
      return;
    }
    job.size = sniffed.size;
    job.viewerName = input;
    job.title = LastComponent(input);
    job.hasTime = sniffed.hasTime;
    job.modifiedNs = sniffed.modifiedNs;
    PathFileSystem files(input);
    Aim(job, sniffed, output, !settings_.TakesMany() && !settings_.output.empty() && output == settings_.output, files);
  }

  // What the job makes of the input, and where its output goes: `named`
  // when OUTPUT names it as it stands.
  void Aim(PlannedJob& job, const Sniffed& sniffed, const std::string& output, bool named, vekshow::FileSystem& files) {
    const Target asked = settings_.to ? *settings_.to : sniffed.image ? Target::kVek : Target::kPng;
    job.target = ChosenOutput(asked, settings_.options);
    if (!settings_.Converts()) return take_(std::move(job));
    const bool fromImage = MadeFromImages(job.target);
    if (fromImage && !sniffed.image) {
      job.notAnImage = true;
      job.failure = "not a PNG or PNM picture (--to vek converts images)";
    } else if (!fromImage && sniffed.image && FindsNoVekPicture(files, cancel_)) {
      // Images of VEK pictures are made of VEK pictures only: an image is
      // refused before anything is written. A file that starts like one is
      // read as the viewer reads it all the same, as a VEK picture may stand
      // behind leading lines of any kind.
      job.failure = sniffed.notVek + " (" + OptionOf(job.target) + " takes VEK pictures only)";
    }
    if (named) {
      job.output = output;
    } else {
      std::string dir = ParentOf(output);
      std::string name = WithExtension(LastComponent(output), job.target);
      job.output = dir.empty() ? name : Join(dir, name);
    }
    if (job.failure.empty() && job.output != "-") {
      auto [at, fresh] = outputs_.emplace(job.output, job.input);
      if (!fresh) job.failure = job.output + " is also the output of " + at->second;
    }
    take_(std::move(job));
  }

  void Walk(const std::string& dir, const std::string& outDir) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) {
      PlannedJob job;
      job.input = dir;
      job.failure = SystemFailure("open", errno);
      take_(std::move(job));
      return;
    }
    struct Entry {
      std::string name;
      unsigned char type;
    };
    std::vector<Entry> entries;
    for (;;) {
      errno = 0;
      dirent* entry = readdir(stream);
      if (entry == nullptr) break;
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({name, entry->d_type});
    }
    int readError = errno;
    closedir(stream);
    if (readError != 0) {
      PlannedJob job;
      job.input = dir;
      job.failure = SystemFailure("read", readError);
      take_(std::move(job));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    const bool images = Images();
    for (const Entry& entry : entries) {
      if (cancel_.load()) return;
      const std::string path = Join(dir, entry.name);
      unsigned char type = entry.type;
      struct stat st {};
      if (type == DT_UNKNOWN || type == DT_DIR) {
        if (lstat(path.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        if (!WalkEnters(entry.name)) continue;
        // The output directory inside the tree is no input.
        if (haveOutputDir_ && st.st_dev == outputDev_ && st.st_ino == outputIno_) continue;
        Walk(path, Join(outDir, entry.name));
        continue;
      }
      if (!WalkTakes(entry.name, images) && !(WalkEnters(entry.name) && HasArchiveExtension(entry.name))) continue;
      if (type == DT_LNK) {
        // Links to files count; links to directories are not followed, and
        // a link to nowhere is reported.
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
      } else if (type != DT_REG) {
        continue;  // FIFOs, devices and sockets are not pictures
      }
      AddFile(path, Join(outDir, entry.name), false);
    }
  }

 public:
  // A walk and an archive take images with --to vek, when converting.
  bool Images() const { return settings_.Converts() && settings_.to == Target::kVek; }
  const ArchiveLimits& Limits() const { return settings_.limits; }

 private:
  const RunSettings& settings_;
  UnpackedStore& store_;
  const std::atomic<bool>& cancel_;
  const JobTaker& take_;
  std::unordered_map<std::string, std::string> outputs_;
  bool haveOutputDir_ = false;
  dev_t outputDev_ = 0;
  ino_t outputIno_ = 0;
};

// An archive's members as the jobs of the plan.
class MemberJobs final : public MemberVisitor {
 public:
  MemberJobs(Planner& planner, std::string shown, std::string viewer, std::string outDir, int depth)
      : planner_(planner),
        shown_(std::move(shown)),
        viewer_(std::move(viewer)),
        outDir_(std::move(outDir)),
        depth_(depth) {}

  bool Wants(const std::string& path) override {
    std::string why;
    const MemberStep want = WantOfMember(path, depth_, planner_.Limits(), planner_.Images(), why);
    if (want == MemberStep::kRefuse) Refuse(path, why);
    return want == MemberStep::kPicture || want == MemberStep::kArchive;
  }

  void Take(const MemberFound& member) override {
    if (!HasArchiveExtension(LastComponent(member.path))) return planner_.AddMember(member, shown_, viewer_, outDir_);
    ArchivePlace place;
    place.stretch = member.bytes;
    const ArchiveNames names = NamesOfInnerArchive({shown_, viewer_}, member.path);
    planner_.AddArchive(place, names.shown, names.viewer, Join(outDir_, WithoutArchiveExtension(member.path)),
                        depth_ + 1);
  }

  void Refuse(const std::string& path, const std::string& reason) override {
    planner_.AddFailure(shown_ + path, reason, InputKind::kRefused, viewer_ + path);
  }

 private:
  Planner& planner_;
  std::string shown_;
  std::string viewer_;
  std::string outDir_;
  int depth_;
};

void Planner::AddArchive(const ArchivePlace& place, const std::string& shown, const std::string& viewer,
                         const std::string& outDir, int depth) {
  MemberJobs members(*this, shown, viewer, outDir, depth);
  std::string reason;
  if (!ReadArchive(place, store_, settings_.limits, members, cancel_, &reason))
    AddFailure(shown.substr(0, shown.size() - 1), reason, InputKind::kNoFile);
}

}  // namespace

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void PlanJobs(const RunSettings& settings, UnpackedStore& store, const std::atomic<bool>& cancel,
              const JobTaker& take) {
  Planner(settings, store, cancel, take).Plan();
}

std::vector<PlannedJob> PlanJobs(const RunSettings& settings, UnpackedStore& store, const std::atomic<bool>& cancel) {
  std::vector<PlannedJob> jobs;
  PlanJobs(settings, store, cancel, [&jobs](PlannedJob&& job) { jobs.push_back(std::move(job)); });
  return jobs;
}

}  // namespace vekconv
