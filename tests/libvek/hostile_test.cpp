// SPDX-License-Identifier: MIT
// Hostile files through libvek's C interface, from memory and from both
// kinds of stream: empty, NULs, random bytes, a line of 10 MB, ten million
// empty rows, a PNG, pictures cut short anywhere, a stream without end.
// None may crash, hang or allocate past the limits; each gets the viewer's
// verdict, the same whichever way it came. The program counts what is
// allocated (its own operator new, which libvek's calls reach too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/vek_builder.h"
#include "vek_support.h"

namespace {

std::atomic<std::size_t> g_allocated{0};
std::atomic<std::size_t> g_peak{0};

// Every block carries its size in front of it, in a head as wide as its
// alignment.
std::size_t HeadOf(std::size_t align) { return std::max(align, alignof(std::max_align_t)); }

void* Take(std::size_t size, std::size_t align) {
  const std::size_t head = HeadOf(align);
  void* raw = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (head + size + align - 1) / align * align)
                                                : std::malloc(head + size);
  if (raw == nullptr) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  const std::size_t now = g_allocated += size;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(raw) + head;
}

void Give(void* block, std::size_t align) {
  if (block == nullptr) return;
  char* raw = static_cast<char*>(block) - HeadOf(align);
  g_allocated -= *reinterpret_cast<std::size_t*>(raw);
  std::free(raw);
}

void* TakeOrThrow(std::size_t size, std::size_t align) {
  void* block = Take(size, align);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return TakeOrThrow(size, 0); }
void* operator new[](std::size_t size) { return TakeOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size, 0); }
void* operator new(std::size_t size, std::align_val_t align) { return TakeOrThrow(size, std::size_t(align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return TakeOrThrow(size, std::size_t(align)); }
void operator delete(void* block) noexcept { Give(block, 0); }
void operator delete[](void* block) noexcept { Give(block, 0); }
void operator delete(void* block, std::size_t) noexcept { Give(block, 0); }
void operator delete[](void* block, std::size_t) noexcept { Give(block, 0); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Give(block, 0); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Give(block, 0); }
void operator delete(void* block, std::align_val_t align) noexcept { Give(block, std::size_t(align)); }
void operator delete[](void* block, std::align_val_t align) noexcept { Give(block, std::size_t(align)); }
void operator delete(void* block, std::size_t, std::align_val_t align) noexcept { Give(block, std::size_t(align)); }
void operator delete[](void* block, std::size_t, std::align_val_t align) noexcept { Give(block, std::size_t(align)); }

namespace {

using vekshow::testing::EncodeRow;
using vektest::Handle;
using vektest::TestStream;

// What a handle takes whatever the picture: its block buffers and its
// bookkeeping.
constexpr std::size_t kFixed = std::size_t{1} << 20;

std::string RandomBytes(unsigned seed, std::size_t count) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A run of one character, as long as hostile files make them.
std::string Many(std::size_t count, char c) {
  std::string run;
  run.assign(count, c);
  return run;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Seen {
  int status;
  int format;
  std::uint64_t rows;
  std::vector<std::uint8_t> pixels;
  bool operator==(const Seen&) const = default;
};

// Opens and reads the picture one way (0 memory, 1 seekable stream, 2 one
// that cannot seek) under the limits, and says what it saw; the
// allocations beyond what was there before stay within `allowed`.
Seen SeeOneWay(const std::string& file, int way, std::uint64_t maxPixels, std::uint64_t maxBytes, std::size_t allowed) {
  TestStream stream(file);
  stream.seekable = way == 1;
  stream.piece = 4093;
  const std::size_t before = g_allocated.load();
  g_peak = before;
  Seen seen{};
  {
    Handle h;
    vek_set_limits(h.p, 0, maxPixels, maxBytes);
    seen.status = way == 0 ? vek_open_memory(h.p, file.data(), file.size()) : stream.Open(h.p);
    seen.format = vek_format(h.p);
    seen.rows = vek_rows(h.p);
    EXPECT_STRNE(vek_message(h.p, VEK_TEXT_ENGLISH), "");
    EXPECT_EQ(std::string(vek_message(h.p, VEK_TEXT_CP437)).empty(), seen.status <= 0);
    const std::size_t counted = g_peak.load() - before;
    EXPECT_LE(counted, allowed) << "way " << way << ": opening took " << counted << " bytes";
    if (seen.status == VEK_OK) {
      seen.pixels.resize(static_cast<std::size_t>(vek_width(h.p) * seen.rows));
      g_peak = g_allocated.load();
      EXPECT_EQ(vek_read_all(h.p, seen.pixels.data(), vek_width(h.p), VEK_GREYS), VEK_OK);
    }
  }
  const std::size_t taken = g_peak.load() - before - seen.pixels.size();
  EXPECT_LE(taken, allowed) << "way " << way << " took " << taken << " bytes";
  EXPECT_EQ(g_allocated.load(), before + seen.pixels.capacity()) << "way " << way << " left blocks behind";
  return seen;
}

// The same from memory and from both streams; what memory saw. Memory and
// a stream that seeks take the fixed buffers alone; one that cannot seek
// keeps the file (in whole pieces of a mebibyte when there is no limit).
Seen See(const std::string& file, std::uint64_t maxPixels = 0, std::uint64_t maxBytes = 0) {
  const std::size_t kept = maxBytes != 0 ? maxBytes + 1 : (file.size() + kFixed) / kFixed * kFixed;
  const Seen fromMemory = SeeOneWay(file, 0, maxPixels, maxBytes, kFixed);
  EXPECT_EQ(SeeOneWay(file, 1, maxPixels, maxBytes, kFixed), fromMemory);
  EXPECT_EQ(SeeOneWay(file, 2, maxPixels, maxBytes, kFixed + kept), fromMemory);
  return fromMemory;
}

std::string Rows(int format, std::size_t count, const std::string& end = "\r\n") {
  const std::string row = EncodeRow(std::string(static_cast<std::size_t>(56 * format), '2'));
  std::string rows;
  for (std::size_t i = 0; i < count; ++i) rows += row + end;
  return rows;
}

struct HostileCase {
  const char* what;
  std::string file;
  int status;
  int format;
  std::uint64_t rows;
};

TEST(LibvekHostile, EveryFileGetsTheViewersVerdict) {
  std::string png = ReadFile(std::filesystem::path(VEKSHOW_SOURCE_DIR) / "desktop/icons/48x48/vekshow.png");
  ASSERT_GT(png.size(), 100u);
  const std::string head5 = "//vkpic\r\nSOP5\r\n";
  // clang-format off
  const HostileCase cases[] = {
      {"an empty file", "", VEK_NOT_VEK_FILE, 0, 0},
      {"a mebibyte of NULs", std::string(1 << 20, '\0'), VEK_NOT_VEK_FILE, 0, 0},
      {"random bytes", RandomBytes(6, 65536), VEK_NOT_VEK_FILE, 0, 0},
      {"a PNG", png, VEK_NOT_VEK_FILE, 0, 0},
      {"a line of 10 MB", Many(10'000'000, 'A') + "\r\n", VEK_NOT_VEK_FILE, 0, 0},
      {"a marker at the very end", std::string(100000, '\n') + "\r//vkpic\r\n", VEK_NOT_VEK_FILE, 0, 0},
      {"random bytes behind a format-5 header", head5 + RandomBytes(7, 65536), VEK_OK, 5, 0},
      {"a row line of 10 MB, rows behind it",
       "//vkpic\r\nSOP3\r\n" + Many(10'000'000, 'B') + "\r\n" + Rows(3, 20) + "eop\r\n", VEK_OK, 3, 21},
      {"a million empty rows", "//vkpic\r\nSOP1\r\n" + std::string(2'000'000, '\r'), VEK_OK, 1, 2'000'000},
      {"a header number of 40 digits", "//vkpic\r\nSOP" + std::string(40, '9') + "\r\n", VEK_BAD_FORMAT, 0, 0},
  };
  // clang-format on
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen seen = See(c.file);
    EXPECT_EQ(seen.status, c.status);
    if (c.status == VEK_OK && c.rows != 0) {
      EXPECT_EQ(seen.rows, c.rows);
    }
    EXPECT_EQ(seen.format, c.format == 0 && c.status == VEK_OK ? seen.format : c.format);
  }
}

// A picture cut short anywhere is still read to where it ends, on lines
// and unbroken, with its rows as the whole picture has them up there.
TEST(LibvekHostile, APictureCutShortAnywhereReadsToWhereItEnds) {
  const std::string lines = "Kopf\r\n//vkpic\r\nSOP2\r\n" + Rows(2, 40) + "eop\r\n";
  const std::string unbroken = "Kopf\r\n//vkpic\r\nSOP5\r\n" + Rows(5, 30, "") + "\r\neop\r\n";
  for (const std::string& whole : {lines, unbroken}) {
    const Seen all = See(whole);
    ASSERT_EQ(all.status, VEK_OK);
    for (std::size_t cut = 0; cut < whole.size(); cut += 37) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const Seen seen = See(whole.substr(0, cut));
      if (seen.status != VEK_OK) {
        EXPECT_EQ(seen.status, VEK_NOT_VEK_FILE);
        EXPECT_LT(cut, 30u);
        continue;
      }
      // Every row but the last, which the cut may have shortened, is the
      // whole picture's.
      ASSERT_LE(seen.rows, all.rows);
      const std::size_t width = all.pixels.size() / all.rows;
      const std::size_t kept = seen.rows > 1 ? static_cast<std::size_t>(seen.rows - 1) * width : 0;
      EXPECT_TRUE(
          std::equal(seen.pixels.begin(), seen.pixels.begin() + static_cast<std::ptrdiff_t>(kept), all.pixels.begin()));
    }
  }
}

// Limits refuse before anything grows with the picture: ten million rows
// over a limit of pixels, a stream without end over a limit of bytes.
TEST(LibvekHostile, LimitsHoldAgainstHugePicturesAndEndlessStreams) {
  const std::string tenMillionRows = "//vkpic\r\nSOP1\r\n" + Many(10'000'000, '\r');
  EXPECT_EQ(See(tenMillionRows, 56ull * 1'000'000).status, VEK_ERROR_LIMIT);
  EXPECT_EQ(See(tenMillionRows, 0, 1'000'000).status, VEK_ERROR_LIMIT);

  // /dev/zero: a stream that cannot seek is kept no further than the
  // limit; one that seeks is as long as it said it was (nothing).
  struct Zeros {
    static ptrdiff_t Read(void*, void* buffer, size_t size) {
      std::memset(buffer, 0, size);
      return static_cast<ptrdiff_t>(size);
    }
    static int64_t Seek(void*, int64_t, int) { return 0; }
  };
  for (std::uint64_t limit : {std::uint64_t{100}, std::uint64_t{3} << 20}) {
    const std::size_t before = g_allocated.load();
    g_peak = before;
    Handle h;
    vek_set_limits(h.p, 0, 0, limit);
    EXPECT_EQ(vek_open_stream(h.p, Zeros::Read, nullptr, nullptr), VEK_ERROR_LIMIT);
    EXPECT_LE(g_peak.load() - before, limit + 1 + kFixed);
    EXPECT_EQ(vek_open_stream(h.p, Zeros::Read, Zeros::Seek, nullptr), VEK_NOT_VEK_FILE);
  }
}

}  // namespace
