// A converter's output until it is complete: an unnamed temporary file in
// the target directory (O_TMPFILE), linked to its name only when the job
// has succeeded. A failed or cancelled job, a full disk or a killed process
// leaves nothing behind, and an existing file is replaced only when asked
// to, in one rename.
//
// Where the file system has no unnamed files, a hidden named temporary
// takes their place; those names are kept where the signal handler can
// remove them (RemoveTemporaries) when the run ends at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vekconv {

// Room for the named temporaries of `count` workers; called once, before
// any worker starts.
void PrepareTemporarySlots(std::size_t count);

// Removes the named temporaries that exist now. Async-signal-safe.
void RemoveTemporaries();

// Why an output was not written: it is there already. Says the two ways
// on: replacing it, or leaving it be (as a batch run again to resume it).
std::string ExistsReason(const std::string& path);

// Gives the file the modification time `modifiedNs` (nanoseconds since
// 1970), as cp -p gives its copy the original's; its last access is now.
// Once all of it is written: a write after it would set the time anew.
void GiveTime(std::FILE* file, std::int64_t modifiedNs);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons an output not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // A temporary in the directory of `path`, for the worker owning `slot`.
  // `unnamed` false skips O_TMPFILE (the tests take that path on purpose).
  bool Create(const std::string& path, std::size_t slot, std::string* reason, bool unnamed = true);
  std::FILE* File() const { return file_; }
  bool IsUnnamed() const { return unnamed_; }

  // Writes out what is buffered and gives the file its name. Without
  // `force` an existing file of that name stays and the commit fails;
  // Existed() then tells so.
  bool Commit(bool force, std::string* reason);
  bool Existed() const { return existed_; }
  // Drops the temporary.
  void Abandon();

 private:
  bool LinkUnnamed(const std::string& to, int* error) const;
  void ClaimSlot(const std::string& name);
  void ReleaseSlot();

  std::string path_;
  std::string temporary_;  // the named temporary, if there is one
  std::FILE* file_ = nullptr;
  std::size_t slot_ = 0;
  bool unnamed_ = false;
  bool slotClaimed_ = false;
  bool existed_ = false;
};

}  // namespace vekconv
