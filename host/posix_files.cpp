#include "host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/common/code_page_437.h"
#include "host/common/file_descriptors.h"
#include "host/common/host_locale.h"

namespace vekshow {

namespace {

bool IsSeparator(unsigned char c) { return c == '/' || c == '\\'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the entry is the part without regard to the case of a to z.
// `folds` marks the bytes of the part that are letters a to z of their own,
// not bytes of a longer character, which matches only itself.
bool SameIgnoringCase(const char* entry, const char* part, const bool* folds) {
  for (; *entry != '\0' && *part != '\0'; ++entry, ++part, ++folds)
    if (*entry != *part && !(*folds && LowerAscii(*entry) == LowerAscii(*part))) return false;
  return *entry == *part;
}

void CopyName(char* to, const char* from, std::size_t room) {
  std::size_t length = std::strlen(from);
  if (length >= room) length = room - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// Whether the entry, followed where it is a link, is a directory.
bool IsDirectoryEntry(int dirFd, const char* entry, unsigned char type = DT_UNKNOWN) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN && type != DT_LNK) return false;
  struct stat status;
  return fstatat(dirFd, entry, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

// The entry of directory `dirFd` that a part of the name means. `written`,
// the part exactly as the user wrote it out (null when some of it was
// appended), wins whenever it is there. Otherwise, of the entries that
// match `resolved` without regard to the case of a to z (`folds` as in
// SameIgnoringCase): one of the kind the part names before one of the other
// kind, of those `resolved` itself, then the first in byte order. Only when
// no exact spelling settles it is the directory listed.
IoError FindEntry(int dirFd, const char* resolved, const bool* folds, const char* written, bool wantDirectory,
                  char* entryName, std::size_t room) {
  struct stat status;
  for (const char* exact : {written, resolved}) {
    if (exact == nullptr) continue;
    if (fstatat(dirFd, exact, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return LastIoError();
      continue;
    }
    if (exact == written || IsDirectoryEntry(dirFd, exact) == wantDirectory) {
      CopyName(entryName, exact, room);
      return kIoOk;
    }
  }

  int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return LastIoError();
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    IoError error = LastIoError();
    close(listFd);
    return error;
  }
  int bestRank = -1;
  while (const dirent* entry = readdir(dir)) {
    if (!SameIgnoringCase(entry->d_name, resolved, folds)) continue;
    int rank = (IsDirectoryEntry(dirFd, entry->d_name, entry->d_type) == wantDirectory ? 0 : 2) +
               (std::strcmp(entry->d_name, resolved) == 0 ? 0 : 1);
    if (bestRank < 0 || rank < bestRank || (rank == bestRank && std::strcmp(entry->d_name, entryName) < 0)) {
      CopyName(entryName, entry->d_name, room);
      bestRank = rank;
    }
  }
  closedir(dir);
  return bestRank >= 0 ? kIoOk : static_cast<IoError>(ENOENT);
}

}  // namespace

PosixFileSystem::PosixFileSystem() : PosixFileSystem(FileNameCharset()) {}

PosixFileSystem::PosixFileSystem(const char* charset) : toHost_(iconv_open(charset, kCodePage437)) {}

PosixFileSystem::~PosixFileSystem() {
  if (toHost_ != kNoConversion) iconv_close(toHost_);
}

// "?" and "*" are wildcards to the file services, never part of a file's
// name: a name holding one opens no file. Only a "?" that stands for a
// character the user gave and code page 437 lacks is that character.
bool PosixFileSystem::HoldsWildcard(const BoundedText& name, bool fits) const {
  for (int pos = 1; pos <= name.length; ++pos) {
    unsigned char c = name.At(pos);
    if (c == '*') return true;
    if (c == '?' && !(fits && pos <= given_->Length() && given_->LackedAt(pos))) return true;
  }
  return false;
}

// Positions `first` to `last` of the name in the file name character set,
// NUL-terminated: where the name fits the given spelling, a character the
// code page lacks as the user gave it, and with `asWritten` every character
// so (a to z in the user's case). `folds` (when not null) marks the bytes
// that are letters a to z of their own.
bool PosixFileSystem::SpellPart(const BoundedText& name, int first, int last, bool fits, bool asWritten, char* hostPart,
                                bool* folds) {
  char* out = hostPart;
  std::size_t outLeft = kMaxHostPart - 1;
  for (int pos = first; pos <= last; ++pos) {
    char* spelled = out;
    unsigned char c = name.At(pos);
    if (fits && pos <= given_->Length() && (asWritten || given_->LackedAt(pos))) {
      std::size_t count = 0;
      const unsigned char* bytes = given_->BytesAt(pos, count);
      if (count > outLeft) return false;
      std::memcpy(out, bytes, count);
      out += count;
      outLeft -= count;
    } else if (toHost_ == kNoConversion) {
      if (c >= 128 || outLeft == 0) return false;
      *out++ = static_cast<char>(c);
      --outLeft;
    } else {
      char* in = reinterpret_cast<char*>(&c);
      std::size_t inLeft = 1;
      if (iconv(toHost_, &in, &inLeft, &out, &outLeft) == kIconvFailed) return false;
    }
    if (folds != nullptr) {
      bool letter = LowerAscii(static_cast<char>(c)) >= 'a' && LowerAscii(static_cast<char>(c)) <= 'z';
      for (char* at = spelled; at < out; ++at) folds[at - hostPart] = letter && out - spelled == 1;
    }
  }
  char* shiftBack = out;
  if (toHost_ != kNoConversion && iconv(toHost_, nullptr, nullptr, &out, &outLeft) == kIconvFailed) return false;
  if (folds != nullptr)
    for (char* at = shiftBack; at < out; ++at) folds[at - hostPart] = false;
  *out = '\0';
  return true;
}

IoError PosixFileSystem::Open(const BoundedText& name, int& handle) {
  handle = -1;
  if (name.length == 0 || std::memchr(name.chars, 0, name.length) != nullptr) return ENOENT;
  const bool fits = given_ != nullptr && given_->Fits(name);
  if (HoldsWildcard(name, fits)) return ENOENT;
  if (toHost_ != kNoConversion) iconv(toHost_, nullptr, nullptr, nullptr, nullptr);

  int dirFd = AT_FDCWD;
  if (IsSeparator(name.At(1))) {
    dirFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return LastIoError();
  }
  IoError result = EISDIR;  // a name of separators only is the root directory
  char resolved[kMaxHostPart];
  bool folds[kMaxHostPart];
  char written[kMaxHostPart];
  char entryName[kMaxHostPart];
  int pos = 1;
  for (;;) {
    while (pos <= name.length && IsSeparator(name.At(pos))) ++pos;
    if (pos > name.length) break;
    const int first = pos;
    while (pos <= name.length && !IsSeparator(name.At(pos))) ++pos;
    const int last = pos - 1;
    while (pos <= name.length && IsSeparator(name.At(pos))) ++pos;
    const bool isLast = pos > name.length;

    // The user wrote this part out when none of it was appended.
    const bool wroteOut = fits && last <= given_->Length();
    if (!SpellPart(name, first, last, fits, false, resolved, folds) ||
        (wroteOut && !SpellPart(name, first, last, fits, true, written, nullptr))) {
      result = ENOENT;
      break;
    }
    result = FindEntry(dirFd, resolved, folds, wroteOut ? written : nullptr, !isLast, entryName, sizeof entryName);
    if (result == kIoOk) {
      if (isLast) {
        result = OpenForReading(dirFd, entryName, handle);
      } else {
        int next = openat(dirFd, entryName, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) result = LastIoError();
        if (dirFd != AT_FDCWD) close(dirFd);
        dirFd = next;
      }
    }
    if (result != kIoOk || isLast) break;
  }
  if (dirFd != AT_FDCWD && dirFd >= 0) close(dirFd);
  return result;
}

void PosixFileSystem::WatchBreakKey(const BreakKey& breakKey, void (*onBreak)()) {
  breakKey_ = &breakKey;
  onBreak_ = onBreak;
}

IoError PosixFileSystem::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  return ReadDescriptor(handle, buffer, count, got, {breakKey_, onBreak_});
}

IoError PosixFileSystem::Size(int handle, std::uint64_t& size) { return DescriptorSize(handle, size); }

IoError PosixFileSystem::Seek(int handle, std::uint64_t offset) { return SeekDescriptor(handle, offset); }

bool PosixFileSystem::Stamp(int handle, FileStamp& stamp) { return StampDescriptor(handle, stamp); }

bool PosixFileSystem::ReadsAtOffsets(int handle) { return IsPlainFile(handle); }

IoError PosixFileSystem::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  return ReadDescriptorAt(handle, offset, buffer, count, got, {breakKey_, onBreak_});
}

IoError PosixFileSystem::Close(int handle) { return CloseDescriptor(handle); }

}  // namespace vekshow
