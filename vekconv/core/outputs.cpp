#include "vekconv/core/outputs.h"

namespace vekconv {

static_assert(OutputOf(Target::kPng).target == Target::kPng && OutputOf(Target::kPgm).target == Target::kPgm &&
                  OutputOf(Target::kVek).target == Target::kVek &&
                  OutputOf(Target::kThumbnail).target == Target::kThumbnail &&
                  OutputOf(Target::kScreen).target == Target::kScreen,
              "kOutputs stands in the order of Target");
std::string WithExtension(const std::string& name, Target target) {
  const char* ext = OutputOf(target).extension;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + ext;
  return name.substr(0, dot) + ext;
}

bool HasExtension(std::string_view name, std::string_view extension) {
  if (name.size() <= extension.size()) return false;
  std::string_view tail = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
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
