// The page's file system: the files the user handed to the page (picked,
// or dropped on it), read where their bytes are kept, never uploaded. The
// viewer finds a file by its resolved name as the Linux host finds one on
// disk: without regard to the case of a to z, and a backslash separating
// like a slash. A character of the file's name that code page 437 lacks
// stands as "?" in the viewer's texts; there it matches only itself, as the
// user spelled it (the given spelling). A "?" or "*" that stands for itself
// is a wildcard to the old file services, and opens no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// Thrown by a read that the user gave up while the page fetched its bytes:
// the run it serves ends there, with no exit code, as a process that is
// killed.
struct ReadCancelled {};

// The bytes of one handed-in file, wherever the page keeps them.
class HandedBytes {
 public:
  virtual ~HandedBytes() = default;
  virtual std::uint64_t Size() = 0;
  // Copies up to `count` bytes from `offset` on; gives how many (0 at the
  // end). May throw ReadCancelled.
  virtual std::size_t CopyAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

// How the user spelled a picture name: its characters, one for each
// position of the code page 437 text made of it. (The Linux host keeps the
// same as bytes in the file names' character set.)
struct GivenCharacters {
  std::u32string characters;

  // Whether the "?" at position `index` (from 0) stands for `character`,
  // one that code page 437 lacks.
  bool StandsFor(std::size_t index, char32_t character) const {
    return index < characters.size() && characters[index] == character;
  }
};

// A name as the user gave it, turned into code page 437: a character it
// lacks stands as "?", and the spelling remembers which it was.
void TakeGivenName(const std::u32string& given, BoundedText& name, GivenCharacters& spelling);

class HandedFileSystem final : public FileSystem {
 public:
  // `name` is the file's name as the page has it; `bytes` must outlive the
  // file system.
  void Hand(std::u32string name, HandedBytes& bytes);
  void UseSpelling(const GivenCharacters& spelling) { spelling_ = spelling; }

  // A name that matches no file, or holds a wildcard, fails with 2 (no such
  // file), as on the Linux host. Of several that match, the one spelled
  // exactly as the name wins, otherwise the first handed in.
  IoError Open(const BoundedText& name, int& handle) override;
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override;
  IoError Size(int handle, std::uint64_t& size) override;
  IoError Seek(int handle, std::uint64_t offset) override;
  IoError Close(int handle) override;
  // The handed-in bytes never change under the reader.
  bool Stamp(int handle, FileStamp& stamp) override;

  // Error numbers as the Linux host gives them.
  static constexpr IoError kNoSuchFile = 2;
  static constexpr IoError kBadHandle = 9;

 private:
  struct File {
    std::u32string name;
    HandedBytes* bytes;
  };
  struct Opening {
    bool open = false;
    std::size_t file = 0;
    std::uint64_t offset = 0;
  };
  enum class Match : std::uint8_t { kNone, kFolded, kExact };

  Match Compare(const BoundedText& name, const std::u32string& fileName) const;
  Opening* OpeningOf(int handle);

  std::vector<File> files_;
  std::vector<Opening> openings_;
  GivenCharacters spelling_;
};

// The one handed-in file, whatever name the reader asks for: a picture as
// vekconv reads the file it is given, for its outputs and its report.
class OneHandedFile final : public FileSystem {
 public:
  explicit OneHandedFile(HandedBytes& file);
  IoError Open(const BoundedText& name, int& handle) override;
  IoError Read(int handle, void* buffer, std::size_t count, std::size_t& got) override {
    return files_.Read(handle, buffer, count, got);
  }
  IoError Size(int handle, std::uint64_t& size) override { return files_.Size(handle, size); }
  IoError Seek(int handle, std::uint64_t offset) override { return files_.Seek(handle, offset); }
  IoError Close(int handle) override { return files_.Close(handle); }
  bool Stamp(int handle, FileStamp& stamp) override { return files_.Stamp(handle, stamp); }

 private:
  HandedFileSystem files_;
};

}  // namespace vekshow
