// Feeds arbitrary bytes to vekconv's archives read as folders, as an
// archive within an archive is read: from the run's store. Every member
// handed over must have a path that stays inside the archive (no absolute
// path, no ".." or empty part) and bytes within the limits and within the
// store; an archive among the members is read in its turn, as deep as the
// limits allow.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vekconv/linux/archive_members.h"

namespace {

void Fail() { __builtin_trap(); }

constexpr std::uint64_t kMemberLimit = std::uint64_t{1} << 20;
constexpr std::uint64_t kTotalLimit = std::uint64_t{4} << 20;

class Checker final : public vekconv::MemberVisitor {
 public:
  Checker(vekconv::UnpackedStore& store, std::uint64_t floor, int depth)
      : store_(store), floor_(floor), depth_(depth) {}

  bool Wants(const std::string& path) override { return !path.empty(); }

  void Take(const vekconv::MemberFound& member) override {
    const std::string& path = member.path;
    if (path.empty() || path.front() == '/' || path.back() == '/') Fail();
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) Fail();
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (member.bytes.size > kMemberLimit) Fail();
    if (member.bytes.offset < floor_ || member.bytes.offset + member.bytes.size > store_.End()) Fail();
    if (store_.End() - floor_ > kTotalLimit) Fail();
    if (depth_ < 2 && vekconv::HasArchiveExtension(path)) {
      vekconv::ArchivePlace place;
      place.stretch = member.bytes;
      Checker inner(store_, floor_, depth_ + 1);
      std::string reason;
      std::atomic<bool> cancel{false};
      vekconv::ArchiveLimits limits;
      limits.member = kMemberLimit;
      limits.total = kTotalLimit;
      vekconv::ReadArchive(place, store_, limits, inner, cancel, &reason);
    }
  }

  void Refuse(const std::string&, const std::string& reason) override {
    if (reason.empty()) Fail();
  }

 private:
  vekconv::UnpackedStore& store_;
  std::uint64_t floor_;
  int depth_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A store of its own for every input, so that its limit counts this one.
  vekconv::UnpackedStore store;
  std::string reason;
  if (size == 0 || !store.Append(data, size, &reason)) return 0;
  vekconv::ArchivePlace place;
  place.stretch = {0, size};
  Checker checker(store, size, 0);
  vekconv::ArchiveLimits limits;
  limits.member = kMemberLimit;
  limits.total = kTotalLimit + size;
  std::atomic<bool> cancel{false};
  vekconv::ReadArchive(place, store, limits, checker, cancel, &reason);
  return 0;
}
