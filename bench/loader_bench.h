// SPDX-License-Identifier: MIT
// What the loaders' benchmarks share: the median of interleaved rounds of
// opening a VEK picture and its PNG in one host, and the peak resident
// memory of an opening beyond the decoded image.
//   BENCH --rounds N VEK PNG   prints "VEK s PNG s ratio r"
//   BENCH --memory VEK         prints "image BYTES extra BYTES"
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vekbench {

// The bytes of a decoded image the opening made, 0 when it failed.
using Open = std::function<std::size_t(const char* path)>;

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field)) * 1024;
  return 0;
}

inline double Seconds(const Open& open, const char* path) {
  const auto started = std::chrono::steady_clock::now();
  if (open(path) == 0) {
    std::fprintf(stderr, "could not open %s\n", path);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// `warm` is a small picture opened first, so that the host's and the
// loader's code is in memory before the measured opening.
inline int Run(int argc, char** argv, const Open& vek, const Open& png, const char* warm) {
  if (argc == 5 && std::strcmp(argv[1], "--rounds") == 0) {
    const int rounds = std::atoi(argv[2]);
    std::vector<double> vekSeconds, pngSeconds;
    Seconds(vek, argv[3]);
    Seconds(png, argv[4]);
    for (int i = 0; i < rounds; ++i) {
      vekSeconds.push_back(Seconds(vek, argv[3]));
      pngSeconds.push_back(Seconds(png, argv[4]));
    }
    const double v = Median(vekSeconds), p = Median(pngSeconds);
    std::printf("VEK %.5f s PNG %.5f s ratio %.3f\n", v, p, v / p);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
    Seconds(vek, warm);
    const long before = StatusBytes("VmRSS:");
    const std::size_t image = vek(argv[2]);
    const long peak = StatusBytes("VmHWM:");
    std::printf("image %zu extra %ld\n", image, peak - before - static_cast<long>(image));
    return 0;
  }
  std::fprintf(stderr, "usage: %s --rounds N VEK PNG | --memory VEK\n", argv[0]);
  return 2;
}

}  // namespace vekbench
