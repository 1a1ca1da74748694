// vekconv: VEK pictures to PNG and back, one file or whole trees.
//
//   vekconv [OPTIONS] INPUT [OUTPUT]
//   vekconv [OPTIONS] -o DIR INPUT...
#include <cstdio>
#include <exception>

#include "vekconv/cli/command_line.h"

int main(int argc, char** argv) {
  try {
    return vekconv::ParseAndRun(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vekconv: %s\n", e.what());
    return 1;
  }
}
