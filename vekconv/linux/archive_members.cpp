/*
 * Walks an archive with libarchive and copies the members a visitor wants to the end of the
 * unpacked store. ReadArchive drives it: a Reader opens the archive, libarchive pulls raw bytes
 * through the callbacks of Source, and each entry is checked by path, type, the visitor's wish and
 * declared size before its data are unpacked. Bytes of a member that is refused midway are
 * rewound, so the next one starts where it did. A Reader serves one opening only; damage that
 * stops libarchive calls for a new one, with the count of members dealt with carried over.
 */
#include "vekconv/linux/archive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <vector>

#include "host/common/host_locale.h"
#include "vekconv/core/outputs.h"
#include "vekconv/core/system_error.h"

namespace vekconv {

namespace {

// 65,536 bytes, for the raw reads in Source as well as for the unpacked data in ReadArchive, which
// looks at the cancel flag after each such block.
constexpr std::size_t kBlock = std::size_t{64} * 1024;

// The decompression filters libarchive does itself; one that would run
// another program for it (its answer ARCHIVE_WARN) is left out, so that
// what an archive holds never starts a program.
using FilterSupport = int (*)(struct archive*);
constexpr FilterSupport kFilters[] = {archive_read_support_filter_gzip,    archive_read_support_filter_bzip2,
                                      archive_read_support_filter_xz,      archive_read_support_filter_lzma,
                                      archive_read_support_filter_zstd,    archive_read_support_filter_lzip,
                                      archive_read_support_filter_compress};

// The filters are tried out on the first call and the list is kept; a function's static is
// initialised once even if several threads arrive together.
const std::vector<FilterSupport>& OwnFilters() {
  static const std::vector<FilterSupport> filters = [] {
    std::vector<FilterSupport> own;
    for (FilterSupport filter : kFilters) {
      // Asking a filter also enables it on the handle, so each is asked on a throwaway one. On the
      // real handle, a filter that answers ARCHIVE_WARN would already be in place.
      struct archive* probe = archive_read_new();
      if (filter(probe) == ARCHIVE_OK) own.push_back(filter);
      archive_read_free(probe);
    }
    return own;
  }();
  return filters;
}

// While archives are read, names are made in the file name character set:
// the locale's, or UTF-8 where the locale knows only ASCII.
class NamesInFileNameCharset {
 public:
  // When the two character sets agree, or the locale cannot be made, utf8_ stays null and the
  // destructor has nothing to undo.
  NamesInFileNameCharset() {
    if (std::strcmp(vekshow::FileNameCharset(), vekshow::LocaleCharset()) == 0) return;
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // uselocale changes the calling thread only, so other workers keep their locale. The object
    // must therefore be destroyed on the thread that made it.
    if (utf8_ != static_cast<locale_t>(nullptr)) before_ = uselocale(utf8_);
  }
  ~NamesInFileNameCharset() {
    if (utf8_ == static_cast<locale_t>(nullptr)) return;
    // The old locale goes back first: a locale must not be freed while a thread still uses it.
    uselocale(before_);
    freelocale(utf8_);
  }
  NamesInFileNameCharset(const NamesInFileNameCharset&) = delete;
  NamesInFileNameCharset& operator=(const NamesInFileNameCharset&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(nullptr);
  locale_t before_ = static_cast<locale_t>(nullptr);
};

// An archive's bytes as libarchive asks for them: a stretch of an open file.
struct Source {
  int fd = -1;
  // False for the store's descriptor, which is borrowed and must stay open for the members still
  // to be read from it.
  bool ownsFd = false;
  Stretch stretch;
  std::uint64_t at = 0;
  std::vector<char> buffer = std::vector<char>(kBlock);

  ~Source() {
    if (ownsFd) close(fd);
  }

  static la_ssize_t OnRead(struct archive* a, void* data, const void** block) {
    auto* self = static_cast<Source*>(data);
    std::size_t got = 0;
    vekshow::IoError error = ReadStretch(self->fd, self->stretch, self->at, self->buffer.data(), kBlock, got);
    if (error != vekshow::kIoOk) {
      // The text is left with libarchive, where Reader::Error finds it, so a failed read is
      // reported with the system's reason.
      archive_set_error(a, error, "%s", SystemFailure("read", error).c_str());
      return -1;
    }
    self->at += got;
    *block = self->buffer.data();
    // Zero tells libarchive that the bytes have ended. The block handed out is this object's own
    // buffer and holds only until the next read.
    return static_cast<la_ssize_t>(got);
  }

  static la_int64_t OnSkip(struct archive*, void* data, la_int64_t request) {
    auto* self = static_cast<Source*>(data);
    // A seek may have gone past the end; the inner min then makes this 0, where a plain
    // subtraction would wrap round to a huge number. With size 1000, at 900 and a request of 500,
    // left is 100 and the skip stops at 1000.
    const std::uint64_t left = self->stretch.size - std::min(self->at, self->stretch.size);
    const std::uint64_t skipped = std::min(left, static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)));
    self->at += skipped;
    return static_cast<la_int64_t>(skipped);
  }

  static la_int64_t OnSeek(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<Source*>(data);
    // Stays 0 for SEEK_SET. Positions count from the start of the stretch, not of the file: with
    // size 1000, SEEK_END and offset -22 give 978.
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(self->at);
    if (whence == SEEK_END) base = static_cast<la_int64_t>(self->stretch.size);
    const la_int64_t to = base + offset;
    if (to < 0) return ARCHIVE_FATAL;
    self->at = static_cast<std::uint64_t>(to);
    return to;
  }
};

// One opening of an archive.
class Reader {
 public:
  ~Reader() {
    // Runs before source_ is destroyed, so the callbacks' data and descriptor outlive the
    // libarchive handle.
    if (archive_ != nullptr) archive_read_free(archive_);
  }

  bool Open(const ArchivePlace& place, UnpackedStore& store, std::string* reason) {
    if (place.path.empty()) {
      source_.fd = store.Descriptor();
      source_.stretch = place.stretch;
    } else {
      // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the fstat below
      // then turns it away.
      source_.fd = open(place.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (source_.fd < 0) {
        *reason = SystemFailure("open", errno);
        return false;
      }
      // Set before the checks, so that a refusal there still closes the descriptor.
      source_.ownsFd = true;
      struct stat status {};
      if (fstat(source_.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *reason = "not a plain file";
        return false;
      }
      source_.stretch = {0, static_cast<std::uint64_t>(status.st_size)};
    }
    archive_ = archive_read_new();
    for (auto format :
         {archive_read_support_format_zip, archive_read_support_format_lha, archive_read_support_format_tar,
          archive_read_support_format_7zip, archive_read_support_format_cab, archive_read_support_format_rar,
          archive_read_support_format_rar5, archive_read_support_format_iso9660, archive_read_support_format_cpio})
      format(archive_);
    for (FilterSupport filter : OwnFilters()) filter(archive_);
    // DOS wrote its names in code page 437; ZIP says so by the lack of its
    // UTF-8 flag.
    archive_read_set_format_option(archive_, "zip", "hdrcharset", "CP437");
    // An option goes to a format by its name, so both calls must come after the formats are
    // enabled.
    archive_read_set_format_option(archive_, "lha", "hdrcharset", "CP437");
    archive_read_set_callback_data(archive_, &source_);
    archive_read_set_read_callback(archive_, Source::OnRead);
    archive_read_set_skip_callback(archive_, Source::OnSkip);
    archive_read_set_seek_callback(archive_, Source::OnSeek);
    if (archive_read_open1(archive_) != ARCHIVE_OK) {
      *reason = UnreadableArchive(Error());
      return false;
    }
    return true;
  }

  struct archive* Archive() const {
    return archive_;
  }
  std::string Error() const {
    const char* text = archive_error_string(archive_);
    return text != nullptr ? text : "unreadable";
  }

 private:
  Source source_;
  struct archive* archive_ = nullptr;
};

// What the entry is, as its header says.
MemberType TypeOf(struct archive_entry* entry) {
  const mode_t type = archive_entry_filetype(entry);
  if (type == AE_IFDIR) return MemberType::kFolder;
  if (type == AE_IFLNK) return MemberType::kSymbolicLink;
  // Asked before the plain file test, since a hard link's entry can also carry the type of a
  // regular file and would pass for one without data.
  if (archive_entry_hardlink(entry) != nullptr) return MemberType::kHardLink;
  return type == AE_IFREG ? MemberType::kPlainFile : MemberType::kOther;
}

// How a member's data ended: kDone hands it over, kRefused drops it and goes on with the next,
// kBroken drops it and opens the archive again, kFull drops it and ends the reading.
enum class Unpacking : std::uint8_t { kDone, kRefused, kBroken, kFull };

}  // namespace

bool ReadArchive(const ArchivePlace& place, UnpackedStore& store, const ArchiveLimits& limits, MemberVisitor& visitor,
                 const std::atomic<bool>& cancel, std::string* reason) {
  // Stands outside the loop because the names of every opening are converted under it.
  NamesInFileNameCharset names;
  std::vector<char> block(kBlock);
  // A member whose data break off breaks the archive's reading: it is
  // opened again, and the members dealt with are passed over.
  std::uint64_t dealtWith = 0;
  for (;;) {
    Reader reader;
    if (!reader.Open(place, store, reason)) return false;
    struct archive* a = reader.Archive();
    bool again = false;
    for (std::uint64_t index = 0; !again; ++index) {
      // A cancelled reading also returns true and sets no reason; the caller has to look at the
      // flag itself.
      if (cancel.load()) return true;
      struct archive_entry* entry = nullptr;
      const int header = archive_read_next_header(a, &entry);
      if (header == ARCHIVE_EOF) return true;
      if (header == ARCHIVE_FATAL) {
        *reason = index == 0 ? UnreadableArchive(reader.Error()) : DamagedArchive(reader.Error());
        return false;
      }
      if (index < dealtWith) continue;
      // Counted before anything can go wrong with the member. If index 4 breaks, dealtWith is 5
      // and the next opening resumes at index 5; as each reopening follows a higher count, the
      // same member is never tried twice.
      dealtWith = index + 1;
      const char* raw = archive_entry_pathname(entry);
      const std::string shown = raw != nullptr && raw[0] != '\0' ? raw : UnnamedMember(index + 1);
      if (header == ARCHIVE_FAILED) {
        visitor.Refuse(shown, DamagedMember(reader.Error()));
        continue;
      }
      std::string path;
      std::string why;
      if (!TakeMemberPath(raw, path, why)) {
        visitor.Refuse(shown, why);
        continue;
      }
      const MemberStep step = StepOfType(TypeOf(entry), why);
      if (step == MemberStep::kPassOver) continue;
      if (step == MemberStep::kRefuse) {
        visitor.Refuse(path, why);
        continue;
      }
      // Asked before any data are read; the next header call skips what an unwanted member holds.
      if (!visitor.Wants(path)) continue;
      // Only the declared size is judged here, which spares the unpacking. A header may give none
      // or a wrong one, so the loop below counts the real bytes too.
      if (OverMemberLimit(archive_entry_size_is_set(entry) != 0, static_cast<std::uint64_t>(archive_entry_size(entry)),
                          limits, why)) {
        visitor.Refuse(path, why);
        continue;
      }
      MemberFound member;
      member.path = path;
      // Members lie in the store one after another, so this offset is both the member's start and
      // the point to rewind to. An empty member is taken with size 0.
      member.bytes.offset = store.End();
      member.hasTime = archive_entry_mtime_is_set(entry) != 0;
      member.modifiedNs =
          static_cast<std::int64_t>(archive_entry_mtime(entry)) * 1000000000 + archive_entry_mtime_nsec(entry);
      Unpacking unpacking = Unpacking::kDone;
      for (;;) {
        const la_ssize_t got = archive_read_data(a, block.data(), block.size());
        if (got == 0) break;
        if (got < 0) {
          visitor.Refuse(path, DamagedMember(reader.Error()));
          unpacking = got == ARCHIVE_FATAL ? Unpacking::kBroken : Unpacking::kRefused;
          break;
        }
        const auto size = static_cast<std::uint64_t>(got);
        // Checked before the append, so a block that would pass a limit is not stored.
        const LimitPassed passed = LimitPassedBy(member.bytes.size, store.End(), size, limits);
        if (passed == LimitPassed::kMember) {
          visitor.Refuse(path, TooBigMember(limits));
          unpacking = Unpacking::kRefused;
          break;
        }
        if (passed == LimitPassed::kTotal) {
          // No Refuse here: the reason returned names the member instead, and those already taken
          // stand.
          unpacking = Unpacking::kFull;
          break;
        }
        if (!store.Append(block.data(), static_cast<std::size_t>(got), reason)) return false;
        member.bytes.size += size;
        if (cancel.load()) return true;
      }
      switch (unpacking) {
        case Unpacking::kDone: visitor.Take(member); break;
        case Unpacking::kRefused: store.Rewind(member.bytes.offset); break;
        case Unpacking::kBroken:
          store.Rewind(member.bytes.offset);
          again = true;
          break;
        case Unpacking::kFull:
          store.Rewind(member.bytes.offset);
          *reason = TotalReached(limits, path);
          return false;
      }
    }
  }
}

}  // namespace vekconv
