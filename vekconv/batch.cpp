#include "vekconv/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "vekconv/image_kind.h"
#include "vekconv/output_file.h"
#include "vekconv/progress.h"
#include "vekconv/system_error.h"

namespace vekconv {

namespace {

// Set by Ctrl-C (SIGINT) or SIGTERM; the converters poll it.
std::atomic<bool> g_cancel{false};

void OnSignal(int) {
  // The second break ends the run at once. Unnamed temporaries vanish with
  // the process; named ones are removed here.
  if (g_cancel.exchange(true)) {
    RemoveTemporaries();
    _exit(130);
  }
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting on a slow file returns, and the job ends.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The files a walk takes: VEK pictures, or with --to vek the images.
bool Wanted(const std::string& name, bool images) {
  return images ? HasImageExtension(name) : HasExtension(name, OutputOf(Target::kVek).extension);
}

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

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What a file holds, from its first bytes.
struct Sniffed {
  bool ok = false;
  bool image = false;
  std::uint64_t size = 0;
  std::string reason;
  std::string notVek;  // what the reader would say of it if it is no VEK picture
};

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
    std::uint8_t head[kLookSize] = {};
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
    result.ok = true;
    result.image = DetectImage(head, got) != ImageType::kNone;
    result.notVek = NotAVekFile(head, got);
  }
  close(fd);
  return result;
}

class Planner {
 public:
  Planner(const RunSettings& settings, const std::atomic<bool>& cancel) : settings_(settings), cancel_(cancel) {
    struct stat st {};
    if (!settings.outputDir.empty() && stat(settings.outputDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      outputDev_ = st.st_dev;
      outputIno_ = st.st_ino;
      haveOutputDir_ = true;
    }
  }

  std::vector<PlannedJob> Plan() {
    const bool batch = !settings_.outputDir.empty();
    const std::string outDir = WithoutTrailingSlashes(settings_.outputDir);
    for (const std::string& input : settings_.inputs) {
      if (cancel_.load()) break;
      if (!batch) {
        AddFile(input, SingleOutput(input));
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
        AddFile(input, Join(outDir, LastComponent(input)));
      }
    }
    return std::move(jobs_);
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
  // input's kind is known, unless OUTPUT was given by name.
  void AddFile(const std::string& input, const std::string& output) {
    PlannedJob job;
    job.input = input;
    Sniffed sniffed = Sniff(input);
    if (!sniffed.ok) {
      job.failure = sniffed.reason;
      if (job.failure == "is a directory" && settings_.outputDir.empty()) {
        job.failure += " (use -o DIR to convert the pictures in it)";
      }
      jobs_.push_back(job);
      return;
    }
    job.size = sniffed.size;
    const Target asked = settings_.to ? *settings_.to : sniffed.image ? Target::kVek : Target::kPng;
    job.target = ChosenOutput(asked, settings_.options);
    job.fromImage = MadeFromImages(job.target);
    if (job.fromImage && !sniffed.image) {
      job.notAnImage = true;
      job.failure = "not a PNG or PNM picture (--to vek converts images)";
    } else if (!job.fromImage && sniffed.image) {
      // Images of VEK pictures are made of VEK pictures only: an image is
      // refused before anything is written.
      job.failure = sniffed.notVek + " (" + OptionOf(job.target) + " takes VEK pictures only)";
    }
    const bool named = settings_.outputDir.empty() && !settings_.output.empty() && output == settings_.output;
    if (named) {
      job.output = output;
    } else {
      std::string dir = ParentOf(output);
      std::string name = WithExtension(LastComponent(output), job.target);
      job.output = dir.empty() ? name : Join(dir, name);
    }
    if (job.failure.empty() && job.output != "-") {
      auto [at, fresh] = outputs_.emplace(job.output, input);
      if (!fresh) job.failure = job.output + " is also the output of " + at->second;
    }
    jobs_.push_back(job);
  }

  void Walk(const std::string& dir, const std::string& outDir) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) {
      PlannedJob job;
      job.input = dir;
      job.failure = SystemFailure("open", errno);
      jobs_.push_back(job);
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
      jobs_.push_back(job);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    const bool images = settings_.to == Target::kVek;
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
        // The output directory inside the tree is no input.
        if (haveOutputDir_ && st.st_dev == outputDev_ && st.st_ino == outputIno_) continue;
        Walk(path, Join(outDir, entry.name));
        continue;
      }
      if (!Wanted(entry.name, images)) continue;
      if (type == DT_LNK) {
        // Links to files count; links to directories are not followed, and
        // a link to nowhere is reported.
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
      } else if (type != DT_REG) {
        continue;  // FIFOs, devices and sockets are not pictures
      }
      AddFile(path, Join(outDir, entry.name));
    }
  }

  const RunSettings& settings_;
  const std::atomic<bool>& cancel_;
  std::vector<PlannedJob> jobs_;
  std::unordered_map<std::string, std::string> outputs_;
  bool haveOutputDir_ = false;
  dev_t outputDev_ = 0;
  ino_t outputIno_ = 0;
};

// mkdir -p for the directory of an output.
bool MakeDirectories(const std::string& dir, std::string* reason) {
  if (dir.empty()) return true;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *reason = dir + ": " + SystemFailure("create", ENOTDIR);
    return false;
  }
  if (!MakeDirectories(ParentOf(dir), reason)) return false;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *reason = dir + ": " + SystemFailure("create", errno);
    return false;
  }
  return true;
}

class Runner {
 public:
  Runner(const RunSettings& settings, Progress& progress) : settings_(settings), progress_(progress) {}

  // Runs one job on the worker owning `slot`.
  void RunOne(const PlannedJob& planned, std::size_t slot) {
    if (!planned.failure.empty()) return Fail(planned.input, planned.failure);
    Job job;
    job.input = planned.input;
    job.target = planned.target;
    job.pictureName = planned.input;

    if (planned.output == "-") {
      job.output = stdout;
      Outcome outcome = Convert(job);
      if (outcome.cancelled) return;
      if (!outcome.ok) return Fail(planned.input, outcome.reason);
      errno = 0;
      if (std::fflush(stdout) != 0) {
        return Fail(planned.input, "standard output: " + SystemFailure("write", errno ? errno : EIO));
      }
      progress_.Done(true, outcome.bytesRead);
      return;
    }

    std::string reason;
    if (!settings_.outputDir.empty() && !MakeDirectories(ParentOf(planned.output), &reason)) {
      return Fail(planned.input, reason);
    }
    struct stat out {};
    if (stat(planned.output.c_str(), &out) == 0) {
      // Never over the input: no option makes that possible.
      struct stat in {};
      if (stat(planned.input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        return Fail(planned.input, planned.output + " is the input itself");
      }
      if (settings_.skipExisting) return Skip(planned);
      // A file manager's thumbnailer makes the output file first, empty,
      // and reads what it holds once the thumbnailer has ended: it is
      // written as it stands. An empty file loses nothing.
      if (planned.target == Target::kThumbnail && S_ISREG(out.st_mode) && out.st_size == 0)
        return WriteInPlace(planned, job);
      if (!settings_.force) return Fail(planned.input, planned.output + " exists (use --force to replace it)");
    }
    OutputFile file;
    if (!file.Create(planned.output, slot, &reason)) return Fail(planned.input, reason);
    job.output = file.File();
    Outcome outcome = Convert(job);
    if (outcome.cancelled) return file.Abandon();
    if (!outcome.ok) {
      file.Abandon();
      // A job broken off by the break key is no failure of its own.
      if (g_cancel.load()) return;
      return Fail(planned.input, outcome.reason);
    }
    if (!file.Commit(settings_.force, &reason)) {
      // Made by someone else while this one was converted.
      if (settings_.skipExisting && file.Existed()) return Skip(planned);
      return Fail(planned.input, reason);
    }
    progress_.Done(true, outcome.bytesRead);
  }

 private:
  void WriteInPlace(const PlannedJob& planned, Job& job) {
    std::FILE* file = std::fopen(planned.output.c_str(), "wb");
    if (file == nullptr) return Fail(planned.input, planned.output + ": " + SystemFailure("open", errno));
    job.output = file;
    Outcome outcome = Convert(job);
    bool closed = std::fclose(file) == 0;
    if (!outcome.ok || !closed) {
      // What was written stays no picture: the file is left empty again.
      std::FILE* empty = std::fopen(planned.output.c_str(), "wb");
      if (empty != nullptr) std::fclose(empty);
      if (outcome.cancelled) return;
      return Fail(planned.input, outcome.ok ? SystemFailure("write", errno ? errno : EIO) : outcome.reason);
    }
    progress_.Done(true, outcome.bytesRead);
  }

  Outcome Convert(const Job& job) {
    if (MadeFromImages(job.target)) return ConvertImageToVek(job, settings_.options, g_cancel);
    return ConvertVekToImage(job, settings_.options, g_cancel);
  }

  void Skip(const PlannedJob& planned) { progress_.Skipped(planned.size); }

  void Fail(const std::string& input, const std::string& reason) {
    progress_.Failure(input, reason);
    progress_.Done(false, 0);
  }

  const RunSettings& settings_;
  Progress& progress_;
};

}  // namespace

std::string WithExtension(const std::string& name, Target target) {
  const char* ext = OutputOf(target).extension;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + ext;
  return name.substr(0, dot) + ext;
}

std::vector<PlannedJob> PlanJobs(const RunSettings& settings, const std::atomic<bool>& cancel) {
  return Planner(settings, cancel).Plan();
}

int Run(const RunSettings& settings) {
  const unsigned workerLimit = std::max(1u, settings.jobs);
  InstallSignalHandlers();
  const bool batch = !settings.outputDir.empty();

  std::vector<PlannedJob> jobs = PlanJobs(settings, g_cancel);
  if (g_cancel.load()) {
    std::fputs("vekconv: interrupted\n", stderr);
    return 130;
  }
  if (!batch && jobs.size() == 1 && settings.to == Target::kVek && jobs[0].notAnImage) {
    std::fprintf(stderr, "vekconv: %s is not a PNG or PNM picture; --to vek converts images to VEK\n",
                 Printable(jobs[0].input).c_str());
    return 2;
  }

  std::uint64_t bytes = 0;
  for (const PlannedJob& job : jobs) bytes += job.size;
  Progress progress(batch && !settings.quiet && isatty(STDERR_FILENO) == 1, jobs.size(), bytes);
  Runner runner(settings, progress);

  const auto workers = static_cast<unsigned>(std::min<std::size_t>(workerLimit, jobs.size()));
  PrepareTemporarySlots(std::max(1u, workers));
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = workers;
  auto work = [&](std::size_t slot) {
    while (!g_cancel.load()) {
      std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) break;
      runner.RunOne(jobs[i], slot);
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    ended.notify_all();
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, w);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      ended.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      progress.Tick();
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  progress.Clear();

  const std::size_t converted = progress.Converted();
  const std::size_t failed = progress.Failed();
  const std::size_t skipped = progress.SkippedFiles();
  if (g_cancel.load() && converted + failed + skipped < jobs.size()) {
    std::fprintf(stderr, "vekconv: interrupted (%zu of %zu converted)\n", converted, jobs.size());
    return 130;
  }
  if (failed > 0 || ((batch || skipped > 0) && !settings.quiet)) {
    // Outputs left alone are neither converted nor failed: then the counts
    // stand side by side.
    std::string summary = "vekconv: " + std::to_string(converted);
    summary += skipped > 0 ? " converted, " + std::to_string(skipped) + " skipped"
                           : " of " + std::to_string(jobs.size()) + " converted";
    if (failed > 0) summary += ", " + std::to_string(failed) + " failed";
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace vekconv
