// SPDX-License-Identifier: MIT
// libvek reading a picture held in memory to greys, as a host calls it:
// the opening (the rows counted) and every row, a row at a time into one
// row's buffer or all at once into the whole picture's; the median of
// several rounds. With --memory, one reading all at once and the peak of
// resident memory it took beyond the picture's pixels (the file is mapped
// and in memory before it starts).
//
//   libvek_bench PICTURE [--rounds N]      seconds: "row <s>" and "all <s>"
//   libvek_bench PICTURE --memory          "pixels <bytes> extra <bytes>"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vek.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// VmRSS or VmHWM of this process, in bytes.
std::size_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field) + 1, nullptr, 10) * 1024;
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

[[noreturn]] void Fail(vek_picture* p, const char* what) {
  std::fprintf(stderr, "libvek_bench: %s: %s\n", what, vek_message(p, VEK_TEXT_ENGLISH));
  std::exit(1);
}

double ReadRowByRow(const unsigned char* data, std::size_t size) {
  const auto start = std::chrono::steady_clock::now();
  vek_picture* p = vek_new();
  if (vek_open_memory(p, data, size) != VEK_OK) Fail(p, "open");
  std::vector<std::uint8_t> row(vek_width(p));
  unsigned sum = 0;
  for (std::uint64_t y = 0, rows = vek_rows(p); y < rows; ++y) {
    if (vek_read_row(p, row.data(), VEK_GREYS) != VEK_OK) Fail(p, "row");
    sum += row[y % row.size()];
  }
  const double took = Seconds(start);
  vek_free(p);
  if (sum == 1) std::fputc(' ', stderr);  // keeps the reads from being left out
  return took;
}

double ReadAllAtOnce(const unsigned char* data, std::size_t size, std::vector<std::uint8_t>& pixels) {
  const auto start = std::chrono::steady_clock::now();
  vek_picture* p = vek_new();
  if (vek_open_memory(p, data, size) != VEK_OK) Fail(p, "open");
  pixels.resize(static_cast<std::size_t>(vek_width(p) * vek_rows(p)));
  if (vek_read_all(p, pixels.data(), vek_width(p), VEK_GREYS) != VEK_OK) Fail(p, "rows");
  const double took = Seconds(start);
  vek_free(p);
  return took;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: libvek_bench PICTURE [--rounds N | --memory]\n");
    return 2;
  }
  int rounds = 5;
  bool memory = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory") == 0) memory = true;
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
  if (mapped == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  const auto* data = static_cast<const unsigned char*>(mapped);

  if (memory) {
    std::vector<std::uint8_t> pixels;
    const std::size_t before = StatusBytes("VmRSS:");
    ReadAllAtOnce(data, size, pixels);
    const std::size_t peak = StatusBytes("VmHWM:");
    const std::size_t extra = peak > before + pixels.size() ? peak - before - pixels.size() : 0;
    std::printf("pixels %zu extra %zu\n", pixels.size(), extra);
    return 0;
  }
  std::vector<double> rowTimes, allTimes;
  std::vector<std::uint8_t> pixels;
  for (int r = 0; r < rounds; ++r) {
    rowTimes.push_back(ReadRowByRow(data, size));
    allTimes.push_back(ReadAllAtOnce(data, size, pixels));
  }
  std::printf("row %.4f\nall %.4f\n", Median(rowTimes), Median(allTimes));
  return 0;
}
