#include "vekconv/linux/batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "vekconv/core/system_error.h"
#include "vekconv/linux/host_texts.h"
#include "vekconv/linux/output_file.h"
#include "vekconv/linux/progress.h"
#include "vekconv/linux/survey.h"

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

  // Runs one job on the worker owning `slot`: its conversion, when the run
  // converts, and the survey's look at it.
  void RunOne(const PlannedJob& planned, std::size_t slot, std::size_t index) {
    ConversionNote note;
    if (settings_.Converts() || !planned.failure.empty()) {
      note = ConvertOne(planned, slot);
    } else {
      progress_.Done(true, planned.size);
    }
    if (survey_ != nullptr && !g_cancel.load()) survey_->Look(index, planned, note);
  }

  void UseSurvey(Survey* survey) { survey_ = survey; }

 private:
  ConversionNote ConvertOne(const PlannedJob& planned, std::size_t slot) {
    if (!planned.failure.empty()) return Fail(planned.input, planned.failure);
    Job job;
    job.input = planned.input;
    job.target = planned.target;
    job.pictureName = planned.viewerName;
    job.title = planned.title;
    job.hasTime = planned.hasTime;
    job.modifiedNs = planned.modifiedNs;
    if (planned.kind == InputKind::kMember) {
      job.store = planned.store;
      job.bytes = planned.bytes;
    }

    if (planned.output == "-") {
      job.output = stdout;
      Outcome outcome = Convert(job);
      if (outcome.cancelled) return {};
      if (!outcome.ok) return Fail(planned.input, outcome.reason);
      errno = 0;
      if (std::fflush(stdout) != 0) {
        return Fail(planned.input, "standard output: " + SystemFailure("write", errno ? errno : EIO));
      }
      progress_.Done(true, outcome.bytesRead);
      return {planned.output, ""};
    }

    std::string reason;
    if (!settings_.outputDir.empty() && !MakeDirectories(ParentOf(planned.output), &reason)) {
      return Fail(planned.input, reason);
    }
    struct stat out {};
    if (stat(planned.output.c_str(), &out) == 0) {
      // Never over the input: no option makes that possible.
      struct stat in {};
      if (planned.kind == InputKind::kPath && stat(planned.input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
          in.st_ino == out.st_ino) {
        return Fail(planned.input, planned.output + " is the input itself");
      }
      if (settings_.skipExisting) return Skip(planned);
      // A file manager's thumbnailer makes the output file first, empty,
      // and reads what it holds once the thumbnailer has ended: it is
      // written as it stands. An empty file loses nothing.
      if (planned.target == Target::kThumbnail && S_ISREG(out.st_mode) && out.st_size == 0)
        return WriteInPlace(planned, job);
      if (!settings_.force) return Fail(planned.input, ExistsReason(planned.output));
    }
    OutputFile file;
    if (!file.Create(planned.output, slot, &reason)) return Fail(planned.input, reason);
    job.output = file.File();
    Outcome outcome = Convert(job);
    if (outcome.cancelled) {
      file.Abandon();
      return {};
    }
    if (!outcome.ok) {
      file.Abandon();
      // A job broken off by the break key is no failure of its own.
      if (g_cancel.load()) return {};
      return Fail(planned.input, outcome.reason);
    }
    // As cp -p gives it: the input's time, or the one a PNG of vekconv's
    // kept of its picture.
    if (outcome.hasKeptTime) {
      GiveTime(file.File(), outcome.keptTime * 1000000000);
    } else if (planned.hasTime) {
      GiveTime(file.File(), planned.modifiedNs);
    }
    if (!file.Commit(settings_.force, &reason)) {
      // Made by someone else while this one was converted.
      if (settings_.skipExisting && file.Existed()) return Skip(planned);
      return Fail(planned.input, reason);
    }
    progress_.Done(true, outcome.bytesRead);
    return {planned.output, ""};
  }

  ConversionNote WriteInPlace(const PlannedJob& planned, Job& job) {
    std::FILE* file = std::fopen(planned.output.c_str(), "wb");
    if (file == nullptr) return Fail(planned.input, planned.output + ": " + SystemFailure("open", errno));
    job.output = file;
    Outcome outcome = Convert(job);
    bool closed = std::fclose(file) == 0;
    if (!outcome.ok || !closed) {
      // What was written stays no picture: the file is left empty again.
      std::FILE* empty = std::fopen(planned.output.c_str(), "wb");
      if (empty != nullptr) std::fclose(empty);
      if (outcome.cancelled) return {};
      return Fail(planned.input, outcome.ok ? SystemFailure("write", errno ? errno : EIO) : outcome.reason);
    }
    progress_.Done(true, outcome.bytesRead);
    return {planned.output, ""};
  }

  Outcome Convert(const Job& job) {
    if (MadeFromImages(job.target)) return ConvertImageToVek(job, settings_.options, g_cancel);
    return ConvertVekToImage(job, settings_.options, g_cancel);
  }

  ConversionNote Skip(const PlannedJob& planned) {
    progress_.Skipped(planned.size);
    return {planned.output, ""};
  }

  ConversionNote Fail(const std::string& input, const std::string& reason) {
    progress_.Failure(input, reason);
    progress_.Done(false, 0);
    return {"", reason};
  }

  const RunSettings& settings_;
  Progress& progress_;
  Survey* survey_ = nullptr;
};

}  // namespace

int Run(const RunSettings& settings) {
  const unsigned workerLimit = std::max(1u, settings.jobs);
  InstallSignalHandlers();
  const bool batch = settings.TakesMany();
  const bool surveying = !settings.report.empty() || !settings.sheet.empty();
  std::string reason;
  if (surveying && !Survey::OutputsFree(settings, &reason)) {
    std::fprintf(stderr, "vekconv: %s\n", Printable(reason).c_str());
    return 1;
  }

  // The locale is the host's to take once, before the planner and the
  // workers ask for texts in it.
  TakeHostLocale();
  UnpackedStore store;
  Progress progress(batch && !settings.quiet && isatty(STDERR_FILENO) == 1, 0, 0);
  Runner runner(settings, progress);
  // The jobs as they are planned: a worker's job stays where it is while
  // more come.
  std::deque<PlannedJob> jobs;
  std::mutex jobsMutex;
  std::condition_variable morePlanned;
  bool planned = false;
  bool plannedWhole = false;
  std::size_t next = 0;
  auto take = [&](PlannedJob&& job) {
    progress.Add(1, job.size);
    std::lock_guard<std::mutex> lock(jobsMutex);
    jobs.push_back(std::move(job));
    morePlanned.notify_one();
  };
  auto plan = [&] {
    PlanJobs(settings, store, g_cancel, take);
    std::lock_guard<std::mutex> lock(jobsMutex);
    planned = true;
    plannedWhole = !g_cancel.load();
    morePlanned.notify_all();
  };
  // Many inputs are converted while they are planned, so that the workers
  // go on while an archive is unpacked. One file waits for its plan, and so
  // does a contact sheet, as tall as its cells.
  const bool streaming = batch && settings.sheet.empty();
  std::thread planner;
  if (streaming) {
    planner = std::thread(plan);
  } else {
    plan();
    if (g_cancel.load()) {
      std::fputs("vekconv: interrupted\n", stderr);
      return 130;
    }
    if (!batch && jobs.size() == 1 && settings.to == Target::kVek && jobs[0].notAnImage) {
      std::fprintf(stderr, "vekconv: %s is not a PNG or PNM picture; --to vek converts images to VEK\n",
                   Printable(jobs[0].input).c_str());
      return 2;
    }
  }

  const auto workers = static_cast<unsigned>(streaming ? workerLimit : std::min<std::size_t>(workerLimit, jobs.size()));
  // One more for the contact sheet, written while the workers run.
  PrepareTemporarySlots(std::max(1u, workers) + 1);
  std::unique_ptr<Survey> survey;
  if (surveying) {
    survey = std::make_unique<Survey>(settings, g_cancel);
    std::size_t files = 0;
    for (const PlannedJob& job : jobs)
      if (job.kind != InputKind::kNoFile) ++files;
    if (!survey->Begin(files, std::max(1u, workers), &reason)) {
      std::fprintf(stderr, "vekconv: %s\n", Printable(reason).c_str());
      g_cancel.store(true);
      if (planner.joinable()) planner.join();
      return 1;
    }
    runner.UseSurvey(survey.get());
  }
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = workers;
  auto work = [&](std::size_t slot) {
    for (;;) {
      std::unique_lock<std::mutex> lock(jobsMutex);
      // The break key sets its flag from a signal handler, which wakes
      // nobody: the wait looks again now and then.
      while (!g_cancel.load() && next >= jobs.size() && !planned)
        morePlanned.wait_for(lock, std::chrono::milliseconds(100));
      if (g_cancel.load() || next >= jobs.size()) break;
      const std::size_t i = next++;
      const PlannedJob& job = jobs[i];
      lock.unlock();
      runner.RunOne(job, slot, i);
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
  if (planner.joinable()) planner.join();
  progress.Clear();

  const std::size_t converted = progress.Converted();
  std::size_t failed = progress.Failed();
  const std::size_t skipped = progress.SkippedFiles();
  if (g_cancel.load() && (!plannedWhole || converted + failed + skipped < jobs.size())) {
    std::fprintf(stderr, "vekconv: interrupted (%zu of %zu %s)\n", converted, jobs.size(),
                 settings.Converts() ? "converted" : "looked at");
    return 130;
  }
  if (settings.Converts() && (failed > 0 || ((batch || skipped > 0) && !settings.quiet))) {
    // Outputs left alone are neither converted nor failed: then the counts
    // stand side by side.
    std::string summary = "vekconv: " + std::to_string(converted);
    summary += skipped > 0 ? " converted, " + std::to_string(skipped) + " skipped"
                           : " of " + std::to_string(jobs.size()) + " converted";
    if (failed > 0) summary += ", " + std::to_string(failed) + " failed";
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  if (survey != nullptr) {
    if (!survey->End(&reason)) {
      std::fprintf(stderr, "vekconv: %s\n", Printable(reason).c_str());
      ++failed;
    } else if (!settings.quiet) {
      std::fprintf(stderr, "%s\n", survey->Summary().c_str());
    }
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace vekconv
