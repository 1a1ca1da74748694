// Makes vekconv's bash completion from its template at build time:
//
//   vekconv_completion TEMPLATE OUTPUT
//
// The template's words @OPTIONS@ (every option of the command line),
// @TO_WORDS@ (the words of --to), @SCREEN_MODES@ and @EXTENSIONS@ (the
// files vekconv reads, without their dots) are filled in from vekconv's own
// command line and tables, so the completion never spells a name of its
// own. A word of that form that is not one of these is an error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "vekconv/cli/command_line.h"
#include "vekconv/core/image_kind.h"
#include "vekconv/core/outputs.h"
#include "vekconv/linux/archive_members.h"

namespace {

std::string OptionNames() {
  CLI::App app;
  vekconv::CommandLine line;
  vekconv::DescribeCommandLine(app, line);
  std::string names;
  auto add = [&](const std::string& name) {
    if (!names.empty()) names += ' ';
    names += name;
  };
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional()) continue;
    for (const std::string& name : option->get_snames()) add("-" + name);
    for (const std::string& name : option->get_lnames()) add("--" + name);
  }
  return names;
}

std::string Extensions() {
  std::string words = std::string(vekconv::OutputOf(vekconv::Target::kVek).extension).substr(1);
  for (const char* extension : vekconv::kImageExtensions) words += " " + std::string(extension).substr(1);
  for (const char* extension : vekconv::kArchiveExtensions) words += " " + std::string(extension).substr(1);
  return words;
}

bool IsPlaceholderChar(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vekconv_completion TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vekconv_completion: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();

  const std::map<std::string, std::string> words = {
      {"OPTIONS", OptionNames()},
      {"TO_WORDS", vekconv::ToWords(" ")},
      {"SCREEN_MODES", vekconv::ScreenModeNames(" ")},
      {"EXTENSIONS", Extensions()},
  };
  std::string made;
  for (std::size_t at = 0; at < source.size();) {
    std::size_t end = at + 1;
    while (source[at] == '@' && end < source.size() && IsPlaceholderChar(source[end])) ++end;
    if (source[at] == '@' && end > at + 1 && end < source.size() && source[end] == '@') {
      const std::string name = source.substr(at + 1, end - at - 1);
      auto found = words.find(name);
      if (found == words.end()) {
        std::fprintf(stderr, "vekconv_completion: %s: unknown @%s@\n", argv[1], name.c_str());
        return 1;
      }
      made += found->second;
      at = end + 1;
      continue;
    }
    made += source[at++];
  }

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << made;
  out.close();
  if (!out) {
    std::fprintf(stderr, "vekconv_completion: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
