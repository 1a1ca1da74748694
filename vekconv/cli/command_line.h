// vekconv's command line: every option is described here once, for the
// program and for its shell completion, which the build makes from the
// same description (tools/vekconv_completion.cpp).
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "vekconv/linux/batch.h"

namespace vekconv {

// What the command line gives, before it is checked as a whole.
struct CommandLine {
  RunSettings settings;
  std::vector<std::string> files;
  std::string to;
  std::string screen;
  int jobs = 1;
  bool noEop = false;
};

// Every option of vekconv, each storing into `line`, with --help and
// --version.
void DescribeCommandLine(CLI::App& app, CommandLine& line);

// Reads the arguments and runs the conversion: the exit code.
int ParseAndRun(int argc, char** argv);

}  // namespace vekconv
