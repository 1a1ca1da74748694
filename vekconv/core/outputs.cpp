/*
 * Works out the names of outputs, which files a directory walk picks up, and the word lists for
 * the command line. All of it is derived from the kOutputs table and the screen modes, so a new
 * entry there reaches these functions without a change here. The walk's tests build on WalkEnters,
 * which alone decides what counts as hidden.
 */
#include "vekconv/core/outputs.h"

#include "vekconv/core/image_kind.h"

namespace vekconv {

// OutputOf uses the enum's value as an index, so a row out of place would quietly give one output
// the extension and row making of another.
static_assert(OutputOf(Target::kPng).target == Target::kPng && OutputOf(Target::kPgm).target == Target::kPgm &&
                  OutputOf(Target::kVek).target == Target::kVek &&
                  OutputOf(Target::kThumbnail).target == Target::kThumbnail &&
                  OutputOf(Target::kScreen).target == Target::kScreen,
              "kOutputs stands in the order of Target");
std::string WithExtension(const std::string& name, Target target) {
  const char* ext = OutputOf(target).extension;
  std::size_t dot = name.rfind('.');
  // A dot in front is part of a hidden name, not the start of an extension: ".vek" becomes
  // ".vek.png", while "a.b.vek" becomes "a.b.png".
  if (dot == std::string::npos || dot == 0) return name + ext;
  return name.substr(0, dot) + ext;
}

std::string ScreenNameOf(const std::string& name, const vekshow::ScreenMode& mode) {
  const std::string png = WithExtension(name, Target::kScreen);
  const std::size_t dot = png.rfind('.');
  return png.substr(0, dot) + "-" + mode.name + png.substr(dot);
}

bool WalkEnters(std::string_view folder) { return folder.empty() || folder.front() != '.'; }

bool WalkTakes(std::string_view name, bool images) {
  if (!WalkEnters(name)) return false;
  return images ? HasImageExtension(name) : HasExtension(name, OutputOf(Target::kVek).extension);
}

bool WalkReaches(std::string_view path) {
  // Tests the parts from the left: "a/.b/c.vek" stops at ".b". An empty part, as in front of a
  // leading slash, does not count as hidden.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
    if (!WalkEnters(path.substr(0, slash))) return false;
    path.remove_prefix(slash + 1);
  }
  return WalkEnters(path);
}

bool WalkTakesPath(std::string_view path, bool images) {
  const std::size_t slash = path.rfind('/');
  return WalkReaches(path) && WalkTakes(slash == std::string_view::npos ? path : path.substr(slash + 1), images);
}

bool HasExtension(std::string_view name, std::string_view extension) {
  // A name that is nothing but the extension does not match.
  if (name.size() <= extension.size()) return false;
  std::string_view tail = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    // Only the name is lowered, and only its ASCII letters, so `extension` must be given in lower
    // case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

std::string OptionOf(Target target) {
  const OutputKind& output = OutputOf(target);
  return output.toWord ? std::string("--to ") + output.name : std::string("--") + output.name;
}

const OutputKind* FindToWord(std::string_view word) {
  for (const OutputKind& output : kOutputs) {
    if (output.toWord && word == output.name) return &output;
  }
  return nullptr;
}

std::string ToWords(std::string_view separator) {
  std::string words;
  for (const OutputKind& output : kOutputs) {
    if (!output.toWord) continue;
    if (!words.empty()) words += separator;
    words += output.name;
  }
  return words;
}

std::string ScreenModeNames(std::string_view separator) {
  std::string names;
  for (const vekshow::ScreenMode& mode : vekshow::kScreenModes) {
    if (!names.empty()) names += separator;
    names += mode.name;
  }
  return names;
}

}  // namespace vekconv
