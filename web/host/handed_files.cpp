/*
 * Finds handed-in files by name and reads them through handles. Open compares the name with the
 * files in the order they were handed in and puts the match in a slot of openings_, whose index is
 * the handle. The other calls find the slot again through OpeningOf and refuse a handle that is
 * out of range or closed. Each opening has its own offset, so one file can be open several times.
 */
#include "web/host/handed_files.h"

#include <utility>

#include "platform/text/code_page_437.h"

namespace vekshow {

namespace {

// Folds only a to z and the slash; accented letters keep their case, so é (130) and É (144) stay
// different.
unsigned char FoldForName(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c == '/') return '\\';
  return c;
}

bool IsWildcard(unsigned char c) { return c == '?' || c == '*'; }

}  // namespace

void TakeGivenName(const std::u32string& given, BoundedText& name, GivenCharacters& spelling) {
  ClearText(name);
  spelling.characters.clear();
  for (char32_t c : given) {
    // Text and spelling stop at the same character, which keeps their positions in step; StandsFor
    // relies on that.
    if (name.length == kMaxTextLength) break;
    int code = CodePage437OfUnicode(c);
    AppendChar(name, static_cast<unsigned char>(code < 0 ? '?' : code));
    spelling.characters += c;
  }
}

void HandedFileSystem::Hand(std::u32string name, HandedBytes& bytes) { files_.push_back({std::move(name), &bytes}); }

HandedFileSystem::Match HandedFileSystem::Compare(const BoundedText& name, const std::u32string& fileName) const {
  if (fileName.size() != name.length) return Match::kNone;
  bool exact = true;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    const unsigned char wanted = name.chars[i];
    const int code = CodePage437OfUnicode(fileName[i]);
    if (code < 0) {
      // Only the character itself, as the user spelled it.
      if (wanted != '?' || !spelling_.StandsFor(i, fileName[i])) return Match::kNone;
      continue;
    }
    const auto have = static_cast<unsigned char>(code);
    if (IsWildcard(wanted) || FoldForName(have) != FoldForName(wanted)) return Match::kNone;
    if (have != wanted) exact = false;
  }
  return exact ? Match::kExact : Match::kFolded;
}

IoError HandedFileSystem::Open(const BoundedText& name, int& handle) {
  handle = -1;
  // The size of the list stands for no match yet.
  std::size_t found = files_.size();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    Match match = Compare(name, files_[i].name);
    if (match == Match::kNone) continue;
    // A folded match is kept only if it is the first, but an exact one replaces it: with files pic
    // and PIC, asking for PIC finds index 0 folded, then takes index 1.
    if (found == files_.size() || match == Match::kExact) found = i;
    if (match == Match::kExact) break;
  }
  if (found == files_.size()) return kNoSuchFile;
  // The first closed slot is used again, so a handle kept after Close may come to mean another
  // opening.
  std::size_t slot = 0;
  while (slot < openings_.size() && openings_[slot].open) ++slot;
  if (slot == openings_.size()) openings_.emplace_back();
  openings_[slot] = Opening{true, found, 0};
  handle = static_cast<int>(slot);
  return kIoOk;
}

// The pointer holds only until the next Open, which may grow the vector and move its elements.
HandedFileSystem::Opening* HandedFileSystem::OpeningOf(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= openings_.size()) return nullptr;
  Opening& opening = openings_[static_cast<std::size_t>(handle)];
  return opening.open ? &opening : nullptr;
}

IoError HandedFileSystem::Read(int handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  Opening* opening = OpeningOf(handle);
  if (opening == nullptr) return kBadHandle;
  // If CopyAt throws ReadCancelled, the offset has not moved and got is still 0.
  got = files_[opening->file].bytes->CopyAt(opening->offset, buffer, count);
  opening->offset += got;
  return kIoOk;
}

IoError HandedFileSystem::Size(int handle, std::uint64_t& size) {
  Opening* opening = OpeningOf(handle);
  if (opening == nullptr) return kBadHandle;
  size = files_[opening->file].bytes->Size();
  return kIoOk;
}

IoError HandedFileSystem::Seek(int handle, std::uint64_t offset) {
  Opening* opening = OpeningOf(handle);
  if (opening == nullptr) return kBadHandle;
  opening->offset = offset;
  return kIoOk;
}

IoError HandedFileSystem::Close(int handle) {
  Opening* opening = OpeningOf(handle);
  if (opening == nullptr) return kBadHandle;
  opening->open = false;
  return kIoOk;
}

bool HandedFileSystem::Stamp(int handle, FileStamp& stamp) {
  Opening* opening = OpeningOf(handle);
  if (opening == nullptr) return false;
  stamp = FileStamp{};
  // Counted from 1, so that the first file does not get 0; two openings of one file give the same
  // number.
  stamp.inode = opening->file + 1;
  stamp.size = files_[opening->file].bytes->Size();
  return true;
}

// The file is kept under a fixed name, and Open asks for that same name instead of the caller's.
OneHandedFile::OneHandedFile(HandedBytes& file) {
  files_.Hand(U"P", file);
  files_.UseSpelling({});
}

IoError OneHandedFile::Open(const BoundedText&, int& handle) { return files_.Open(MakeText("P"), handle); }

}  // namespace vekshow
