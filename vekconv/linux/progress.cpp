/*
 * Keeps the tally of a batch and shows it on standard error. Jobs report their end through Done or
 * Skipped, and Tick redraws the bar from the counts. One mutex guards the counts and the terminal
 * line, so the calls may come from several threads; Draw and BarText take no lock and need their
 * caller to hold it. shown_ records whether the bar is on the screen, so that Failure and Clear
 * know to wipe it first.
 */
#include "vekconv/linux/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace vekconv {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// write may take only part of the text, so the rest is tried again until nothing is left or a call
// fails.
void WriteAll(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, data, left);
    if (n <= 0) return;  // nothing sensible is left to tell anyone
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Rounds to the nearest second: 59.6 gives "1:00", and 3725 gives "1:02:05".
std::string Clock(double seconds) {
  auto s = std::llround(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Where char is signed, bytes from 128 up would be negative and pass for control characters;
    // the cast keeps UTF-8 names whole.
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return out;
}

// drawn_ is set from started_, which relies on started_ being declared before it.
Progress::Progress(bool bar, std::size_t files, std::uint64_t bytes)
    : bar_(bar), files_(files), bytes_(bytes), started_(std::chrono::steady_clock::now()), drawn_(started_) {}

void Progress::Add(std::size_t files, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_ += files;
  bytes_ += bytes;
}

// A failed job's bytes count as well, since they were read in the time the rate is taken over.
void Progress::Done(bool ok, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  (ok ? converted_ : failed_) += 1;
  bytesDone_ += bytes;
}

// The total stops at 0, as an unsigned difference would wrap: skipping 150 bytes of 100 leaves 0.
void Progress::Skipped(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++skipped_;
  // The time left is the time of what is still to be read.
  bytes_ -= bytes < bytes_ ? bytes : bytes_;
}

void Progress::Failure(const std::string& path, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string line = Printable(path) + ": " + Printable(reason) + "\n";
  // The bar comes back with the next tick.
  if (shown_) {
    // Back to the start of the line and erase it. The codes are added after Printable, which would
    // turn the escape into '?'.
    line = "\r\x1b[K" + line;
    shown_ = false;
  }
  WriteAll(line);
}

void Progress::Tick() {
  if (!bar_) return;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  // A bar that is not on the screen is drawn at once; the interval only holds back redraws.
  if (shown_ && now - drawn_ < kRedrawInterval) return;
  drawn_ = now;
  Draw();
}

// A later Tick would draw the bar again, so the ticking has to end first.
void Progress::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) WriteAll("\r\x1b[K");
  shown_ = false;
}

std::size_t Progress::Converted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return converted_;
}

std::size_t Progress::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

std::size_t Progress::SkippedFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return skipped_;
}

void Progress::Draw() {
  int columns = 80;
  struct winsize size {};
  // Asked at each drawing, so that the bar follows a resized window; 80 stands where the size
  // cannot be had.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
  // One column stays free so that the line does not wrap, and the erase at the end removes what a
  // longer text left behind.
  WriteAll("\r" + BarText(columns - 1) + "\x1b[K");
  shown_ = true;
}

std::string Progress::BarText(int columns) const {
  const std::size_t done = converted_ + failed_ + skipped_;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char counts[64];
  std::snprintf(counts, sizeof counts, "%zu/%zu files", done, files_);
  char rate[32] = "  -- MB/s";
  std::string left = "--:--";
  // Too early, or with nothing read, there is no rate to divide by and the placeholders stay. With
  // 50 of 200 MB read in 10 s the rate is 5 MB/s and 0:30 is left; by files, 4 of 10 done in 10 s
  // leave 10 * 6 / 4 = 15 s.
  if (elapsed > 0.05 && bytesDone_ > 0) {
    const double perSecond = static_cast<double>(bytesDone_) / elapsed;
    std::snprintf(rate, sizeof rate, "%6.1f MB/s", perSecond / 1e6);
    // By bytes while the sizes are known, by files otherwise.
    if (bytes_ > bytesDone_) {
      left = Clock(static_cast<double>(bytes_ - bytesDone_) / perSecond);
    } else if (done > 0) {
      left = Clock(elapsed * static_cast<double>(files_ - done) / static_cast<double>(done));
    }
  }
  std::string tail = std::string("  ") + rate + "  " + left + " left";
  std::string text = counts;
  // The bar takes what room is left, if there is enough.
  int room = columns - static_cast<int>(text.size() + tail.size()) - 4;
  // The 4 taken off the room are the bar's " [" and "] ". The width is 10 to 40 cells: at 40, with
  // 3 of 12 files done, 10 are filled.
  if (room >= 10) {
    int width = room > 40 ? 40 : room;
    int filled =
        files_ > 0
            ? static_cast<int>(static_cast<double>(width) * static_cast<double>(done) / static_cast<double>(files_))
            : width;
    text = " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "] " + text;
  }
  text += tail;
  // On a narrow terminal the end of the text is cut, or the line would wrap and the next redraw
  // could not cover it.
  if (columns > 0 && text.size() > static_cast<std::size_t>(columns)) text.resize(static_cast<std::size_t>(columns));
  return text;
}

}  // namespace vekconv
