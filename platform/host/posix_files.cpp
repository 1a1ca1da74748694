/*
 * Opens files by their code page 437 names on a POSIX host and reads them through descriptors.
 * Open spells the name in the host's character set, then walks it part by part, each directory
 * found being the base for the next lookup; either slash separates, and the case of ASCII letters
 * is ignored where no exact match exists. Reads carry the break key and callback that
 * WatchBreakKey stored. One iconv descriptor serves every Open, so two must not run at once on the
 * same object.
 */
#include "platform/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/code_page_437.h"
#include "platform/host/file_descriptors.h"
#include "platform/host/host_locale.h"

namespace vekshow {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  // Equal only if both ended together: "ab" against "abc" compares the terminator with 'c'.
  return *a == *b;
}

// The entry of directory `dirFd` that `part` names: `part` itself when it is
// there, else the first entry in byte order that matches it without regard
// to the case of a to z.
IoError FindEntry(int dirFd, const char* part, char* entryName, std::size_t room) {
  struct stat status;
  // A symbolic link counts as an entry itself, even if its target is gone.
  if (fstatat(dirFd, part, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    std::strncpy(entryName, part, room);
    return kIoOk;
  }
  // Only a missing entry is worth a search of the directory; other errors go back as they are.
  if (errno != ENOENT) return LastIoError();

  // A descriptor opened with O_PATH cannot be listed, so the directory is opened again. The new
  // descriptor passes to fdopendir and is closed by closedir, while dirFd stays the caller's.
  int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return LastIoError();
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    // Kept before close, which may change errno.
    IoError error = LastIoError();
    close(listFd);
    return error;
  }
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (!SameIgnoringCase(entry->d_name, part)) continue;
    // The order of readdir is not fixed, so the smallest name is kept: for "readme", "README" wins
    // over "Readme", as 'E' is 69 and 'e' 101.
    if (!found || std::strcmp(entry->d_name, entryName) < 0) {
      std::strncpy(entryName, entry->d_name, room);
      found = true;
    }
  }
  closedir(dir);
  return found ? kIoOk : static_cast<IoError>(ENOENT);
}

}  // namespace

PosixFileSystem::PosixFileSystem() : PosixFileSystem(FileNameCharset()) {}

// A failed iconv_open is no error here; names of pure ASCII can still be spelled.
PosixFileSystem::PosixFileSystem(const char* charset) : toHost_(iconv_open(charset, kCodePage437)) {}

PosixFileSystem::~PosixFileSystem() {
  if (toHost_ != kNoConversion) iconv_close(toHost_);
}

// hostName must have room for kMaxHostName bytes. False means that the name cannot be spelled,
// which Open reports as ENOENT.
bool PosixFileSystem::SpellOnHost(const BoundedText& name, char* hostName) {
  if (name.length == 0 || std::memchr(name.chars, 0, name.length) != nullptr) return false;
  // "?" and "*" are wildcards, never part of a file's name: a name holding
  // one (a typed character the viewer's code page lacks stands as "?")
  // opens no file.
  if (std::memchr(name.chars, '?', name.length) != nullptr || std::memchr(name.chars, '*', name.length) != nullptr)
    return false;
  if (toHost_ == kNoConversion) {
    for (int i = 0; i < name.length; ++i) {
      if (name.chars[i] >= 128) return false;
      hostName[i] = static_cast<char>(name.chars[i]);
    }
    hostName[name.length] = '\0';
    return true;
  }
  // Clears any state that an earlier failed conversion left behind.
  iconv(toHost_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(name.chars));
  std::size_t inLeft = name.length;
  char* out = hostName;
  std::size_t outLeft = kMaxHostName - 1;
  if (iconv(toHost_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
  // Sets with shift states may need closing bytes, which have to stand before the terminator; one
  // byte was held back for that.
  if (iconv(toHost_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
  *out = '\0';
  return true;
}

// For "\docs\a.txt" this opens "/", then finds and opens "docs" below it, and opens "a.txt" for
// reading relative to that. A name without a leading separator starts at the working directory. On
// failure before the last part is opened, handle stays -1.
IoError PosixFileSystem::Open(const BoundedText& name, int& handle) {
  handle = -1;
  char hostName[kMaxHostName];
  if (!SpellOnHost(name, hostName)) return ENOENT;

  const char* rest = hostName;
  int dirFd = AT_FDCWD;
  if (IsSeparator(*rest)) {
    // O_PATH asks for no read permission on the directory, so one that may be searched but not
    // listed can still be passed through.
    dirFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return LastIoError();
  }
  IoError result = EISDIR;  // a name of separators only is the root directory
  char part[kMaxHostName];
  char entryName[kMaxHostName];
  for (;;) {
    while (IsSeparator(*rest)) ++rest;
    if (*rest == '\0') break;
    std::size_t length = 0;
    while (rest[length] != '\0' && !IsSeparator(rest[length])) ++length;
    std::memcpy(part, rest, length);
    part[length] = '\0';
    rest += length;
    while (IsSeparator(*rest)) ++rest;
    // Separators behind the part are already skipped, so in "docs/" the part "docs" is the last.
    bool last = *rest == '\0';

    result = FindEntry(dirFd, part, entryName, sizeof entryName);
    if (result == kIoOk) {
      if (last) {
        result = OpenForReading(dirFd, entryName, handle);
      } else {
        int next = openat(dirFd, entryName, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) result = LastIoError();
        // AT_FDCWD is a marker, not an open descriptor, and must not be closed.
        if (dirFd != AT_FDCWD) close(dirFd);
        // After a failed openat this is -1, which the close behind the loop checks for.
        dirFd = next;
      }
    }
    if (result != kIoOk || last) break;
  }
  if (dirFd != AT_FDCWD && dirFd >= 0) close(dirFd);
  return result;
}

void PosixFileSystem::WatchBreakKey(const BreakKey& breakKey, void (*onBreak)()) {
  // Only the address is kept, so the key has to outlive the reads that use it.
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

// ReadAhead calls ReadAt from several threads at once, so the key and callback must be set before
// such reads start and stay unchanged during them.
IoError PosixFileSystem::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  return ReadDescriptorAt(handle, offset, buffer, count, got, {breakKey_, onBreak_});
}

IoError PosixFileSystem::Close(int handle) { return CloseDescriptor(handle); }

}  // namespace vekshow
