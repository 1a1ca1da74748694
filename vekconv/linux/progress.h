// What a batch tells its user on standard error: one line per failed file,
// and, when standard error is a terminal, a progress bar redrawn in place
// (files done of all, MB/s, time left) that the failure lines pass under.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace vekconv {

class Progress {
 public:
  // `bar`: draw the progress bar (a terminal, and not --quiet).
  Progress(bool bar, std::size_t files, std::uint64_t bytes);

  // More jobs, planned while the first run: their number and inputs' size.
  void Add(std::size_t files, std::uint64_t bytes);
  // A job has ended; `bytes` of its input were read.
  void Done(bool ok, std::uint64_t bytes);
  // A job was left alone, its output already there; its input of `bytes`
  // is not read.
  void Skipped(std::uint64_t bytes);
  // "PATH: reason", printed at once; control characters in it become '?'.
  void Failure(const std::string& path, const std::string& reason);
  // Redraws the bar if a tenth of a second has passed since the last time.
  void Tick();
  // Takes the bar off the screen; called before the last words.
  void Clear();

  std::size_t Converted() const;
  std::size_t Failed() const;
  std::size_t SkippedFiles() const;

 private:
  std::string BarText(int columns) const;
  void Draw();

  bool bar_;
  std::size_t files_;
  std::uint64_t bytes_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point drawn_;
  mutable std::mutex mutex_;
  std::size_t converted_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
  std::uint64_t bytesDone_ = 0;
  bool shown_ = false;
};

// `text` with every control character (and DEL) as '?', so that a file's
// name can neither break the line nor steer the terminal.
std::string Printable(const std::string& text);

}  // namespace vekconv
