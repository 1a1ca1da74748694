/*
 * Moves an output from a temporary to its final name. Create opens the temporary, the caller
 * writes through File(), and Commit flushes it and links or renames it into place; Abandon drops
 * what is left and is run by the destructor too. Named temporaries are published in a global table
 * of slots, which RemoveTemporaries reads without a lock. PrepareTemporarySlots has to come first,
 * as ClaimSlot silently records nothing without the table.
 */
#include "vekconv/linux/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "vekconv/core/system_error.h"

namespace vekconv {

std::string ExistsReason(const std::string& path) {
  return path + " exists (use --force to replace it, or -n to leave it)";
}

namespace {

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};

// Read by the signal handler: the slots are in place before their count is.
std::atomic<Slot*> g_slots{nullptr};
std::atomic<std::size_t> g_slotCount{0};

constexpr std::size_t kFileBuffer = std::size_t{256} * 1024;

mode_t CreationMask() {
  // Read once, before the workers start: umask() cannot be read without
  // being set.
  static const mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

std::string DirectoryOf(const std::string& path) {
  // A bare "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives "out"; an empty name could
  // not be opened as a directory.
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside `path` for a temporary that is nobody else's: hidden, and
// unique within this run and against other runs.
std::string HiddenName(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  std::string dir = DirectoryOf(path);
  // In process 42 the first call for "out/a.png" gives "out/.a.png.vekconv-42-1"; the atomic
  // counter keeps concurrent workers apart.
  std::string name = "." + NameOf(path) + ".vekconv-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  return (dir == "/" ? "/" : dir + "/") + name;
}

}  // namespace

void PrepareTemporarySlots(std::size_t count) {
  CreationMask();
  if (g_slots.load() != nullptr) return;
  g_slots.store(new Slot[count]);
  g_slotCount.store(count);
}

void RemoveTemporaries() {
  Slot* slots = g_slots.load();
  const std::size_t count = g_slotCount.load();
  for (std::size_t i = 0; i < count; ++i) {
    if (slots[i].used.load(std::memory_order_acquire)) unlink(slots[i].path);
  }
}

void GiveTime(std::FILE* file, std::int64_t modifiedNs) {
  if (std::fflush(file) != 0) return;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(modifiedNs / 1000000000);
  times[1].tv_nsec = static_cast<long>(modifiedNs % 1000000000);
  // Division truncates towards zero, but tv_nsec may not be negative. For -1 ns the quotient is 0
  // and the remainder -1, which becomes second -1 with 999999999 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    --times[1].tv_sec;
  }
  // A file system that keeps no times keeps the output all the same.
  if (futimens(fileno(file), times) != 0) return;
}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::ClaimSlot(const std::string& name) {
  Slot* slots = g_slots.load();
  // The terminator needs a byte too, so a name of PATH_MAX characters is not recorded. Commit and
  // Abandon still remove such a file, RemoveTemporaries does not.
  if (slots == nullptr || slot_ >= g_slotCount.load() || name.size() >= PATH_MAX) return;
  Slot& s = slots[slot_];
  s.used.store(false, std::memory_order_release);
  std::memcpy(s.path, name.c_str(), name.size() + 1);
  // Set once the path and its terminator are in place; the acquire load in RemoveTemporaries pairs
  // with this store.
  s.used.store(true, std::memory_order_release);
  slotClaimed_ = true;
}

void OutputFile::ReleaseSlot() {
  if (!slotClaimed_) return;
  g_slots.load()[slot_].used.store(false, std::memory_order_release);
  slotClaimed_ = false;
}

bool OutputFile::Create(const std::string& path, std::size_t slot, std::string* reason, bool unnamed) {
  Abandon();
  existed_ = false;
  path_ = path;
  slot_ = slot;
  const std::string dir = DirectoryOf(path);
  int fd = -1;
  if (unnamed) {
    fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // These errors can mean that unnamed files are not supported here (older kernels report
    // EISDIR), so a named one is tried next. Others, such as EACCES, fail at once.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      *reason = path + ": " + SystemFailure("create", errno);
      return false;
    }
  }
  unnamed_ = fd >= 0;
  if (!unnamed_) {
    std::string name = HiddenName(path) + ".XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      *reason = path + ": " + SystemFailure("create", errno);
      return false;
    }
    ClaimSlot(name);
    temporary_ = name;
    // mkostemp creates the file with mode 0600. With a mask of 022 this makes it 0644, the mode
    // open() would have given it.
    fchmod(fd, 0666 & ~CreationMask());
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *reason = path + ": " + SystemFailure("create", errno);
    close(fd);
    Abandon();
    return false;
  }
  setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
  return true;
}

bool OutputFile::LinkUnnamed(const std::string& to, int* error) const {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(file_));
  // Following the /proc link reaches the open file itself. linkat does not replace an existing
  // name but fails with EEXIST, which Commit relies on.
  if (linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  *error = errno;
  // Without /proc the file itself can be linked by those allowed to.
  if (*error == ENOENT && access("/proc/self/fd", F_OK) != 0) {
    if (linkat(fileno(file_), "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    *error = errno;
  }
  return false;
}

bool OutputFile::Commit(bool force, std::string* reason) {
  if (file_ == nullptr) {
    *reason = path_ + ": nothing to commit";
    return false;
  }
  auto fail = [&](const std::string& text) {
    *reason = text;
    Abandon();
    return false;
  };
  auto exists = [&] {
    existed_ = true;
    return fail(ExistsReason(path_));
  };
  // ferror can report an earlier failed write while this flush succeeds and leaves errno at 0; EIO
  // is reported then.
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_))
    return fail(path_ + ": " + SystemFailure("write", errno ? errno : EIO));

  if (unnamed_) {
    int error = 0;
    if (!force) {
      if (!LinkUnnamed(path_, &error))
        return error == EEXIST ? exists() : fail(path_ + ": " + SystemFailure("link", error));
    } else {
      // linkat cannot replace a file, so the output first gets a hidden name, which rename then
      // moves over the target in one step.
      std::string hidden = HiddenName(path_);
      ClaimSlot(hidden);
      if (!LinkUnnamed(hidden, &error)) {
        ReleaseSlot();
        return fail(path_ + ": " + SystemFailure("link", error));
      }
      if (rename(hidden.c_str(), path_.c_str()) != 0) {
        error = errno;
        unlink(hidden.c_str());
        ReleaseSlot();
        return fail(path_ + ": " + SystemFailure("rename", error));
      }
      ReleaseSlot();
    }
    // fclose ends the stream even when it fails, so file_ is cleared first and Abandon cannot
    // close it a second time.
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
      int error2 = errno;
      unlink(path_.c_str());
      *reason = path_ + ": " + SystemFailure("write", error2);
      return false;
    }
    return true;
  }

  // A named temporary: closed first, then moved into place.
  std::FILE* file = std::exchange(file_, nullptr);
  // Collected rather than returned, so that every outcome reaches the unlink and the slot's
  // release below.
  std::string failure;
  if (std::fclose(file) != 0) {
    failure = path_ + ": " + SystemFailure("write", errno);
  } else if (force) {
    if (rename(temporary_.c_str(), path_.c_str()) != 0) failure = path_ + ": " + SystemFailure("rename", errno);
  } else if (link(temporary_.c_str(), path_.c_str()) != 0) {
    // link() refuses an existing name, so no race replaces a file. Where
    // there are no hard links, the best left is to look first.
    int error = errno;
    const bool noHardLinks = error == EPERM || error == EOPNOTSUPP || error == EMLINK;
    struct stat st {};
    if (error == EEXIST || (noHardLinks && lstat(path_.c_str(), &st) == 0)) {
      existed_ = true;
      failure = ExistsReason(path_);
    } else if (!noHardLinks) {
      failure = path_ + ": " + SystemFailure("link", error);
    } else if (rename(temporary_.c_str(), path_.c_str()) != 0) {
      failure = path_ + ": " + SystemFailure("rename", errno);
    }
  }
  // Gone already when it was renamed.
  unlink(temporary_.c_str());
  temporary_.clear();
  // Released only after the unlink, so a signal arriving before that still finds the name in the
  // table.
  ReleaseSlot();
  if (!failure.empty()) {
    *reason = failure;
    return false;
  }
  return true;
}

void OutputFile::Abandon() {
  // Each part is cleared once dropped, so a repeated call does nothing more. An unnamed file
  // vanishes when its descriptor closes.
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
  ReleaseSlot();
}

}  // namespace vekconv
