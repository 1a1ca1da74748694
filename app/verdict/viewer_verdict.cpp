// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
#include "app/verdict/viewer_verdict.h"

#include <memory>

#include "picture/memory_picture.h"
#include "picture/picture_name.h"
#include "picture/row_sink.h"
#include "platform/files/buffered_files.h"

namespace vekshow {

namespace {

// Leaves the line empty for the caller to fill. Verdicts reached before graphics come on pass
// false for leavesGraphics, those from the reader pass true.
ViewerVerdict ConsoleLine(std::uint8_t exitCode, bool leavesGraphics) {
  ViewerVerdict verdict;
  verdict.exitCode = exitCode;
  verdict.goes = VerdictLineGoes::kConsole;
  verdict.leavesGraphics = leavesGraphics;
  return verdict;
}

// Writes exactly `count` digits, at most 8, filled from the last to the first: value 2 with count
// 3 and base 10 gives "002". Higher digits that do not fit are dropped. The base may be at most
// 16, the length of the digit table.
void AppendDigits(BoundedText& text, std::uint32_t value, int count, std::uint32_t base) {
  static const char kDigits[] = "0123456789ABCDEF";
  unsigned char digits[8];
  for (int i = count - 1; i >= 0; --i) {
    digits[i] = static_cast<unsigned char>(kDigits[value % base]);
    value /= base;
  }
  AppendBytes(text, digits, static_cast<std::size_t>(count));
}

}  // namespace

ViewerVerdict MissingFileVerdict(const BoundedText& name) {
  ViewerVerdict verdict = ConsoleLine(1, false);
  // The name is copied and the text appended to the copy, so the caller's name stays as it was.
  verdict.line = name;
  AppendLiteral(verdict.line, " nicht vorhanden !");
  return verdict;
}

ViewerVerdict IoErrorVerdict(IoError error, IoSite site) {
  ViewerVerdict verdict;
  // The number serves twice: error 5 ends the run with exit code 5 and prints as "005".
  verdict.exitCode = static_cast<std::uint8_t>(error);
  verdict.goes = VerdictLineGoes::kStandardOutput;
  AssignLiteral(verdict.line, "Runtime error ");
  AppendDigits(verdict.line, error % 1000u, 3, 10);
  AppendLiteral(verdict.line, " at ");
  // Unit and operation are each four upper-case hexadecimal digits, padded with zeros, so the
  // report keeps a fixed width.
  AppendDigits(verdict.line, SiteUnit(site), 4, 16);
  AppendChar(verdict.line, ':');
  AppendDigits(verdict.line, SiteOperation(site), 4, 16);
  AppendChar(verdict.line, '.');
  return verdict;
}

ViewerVerdict VerdictOf(const PictureOutcome& outcome, const BoundedText& name) {
  ViewerVerdict verdict;
  switch (outcome.verdict) {
    // The defaults already say it: exit code 0, no line, graphics untouched.
    case PictureVerdict::kAccepted: break;
    case PictureVerdict::kNotVekFile:
      verdict = ConsoleLine(2, true);
      verdict.line = name;
      // \x81 is the u umlaut in code page 437. The escape ends only because "l" is no hexadecimal
      // digit; a reworded text with 0-9 or a-f right behind it would need the literal split.
      AppendLiteral(verdict.line, " ist kein g\x81ltiges VEK-File !");
      break;
    case PictureVerdict::kBadFormat:
      verdict = ConsoleLine(3, true);
      AssignLiteral(verdict.line, "Ung\x81ltiges VEK-Format: sop");
      AppendDecimal(verdict.line, outcome.format);
      AppendLiteral(verdict.line, " !");
      break;
    case PictureVerdict::kFileFailed: verdict = IoErrorVerdict(outcome.error, outcome.site); break;
    // No line is set, so a stopped reading ends silently, with only its exit code to show for it.
    case PictureVerdict::kCancelled: verdict.exitCode = 255; break;
  }
  return verdict;
}

bool TestPictureOpens(FileService& files, const BoundedText& name, ViewerVerdict& verdict) {
  // Whatever the reason for the failed open, it is told as a missing file; only a failing close
  // gives the runtime error report. On success `verdict` is not touched.
  if (files.OpenText(name) != kIoOk) {
    verdict = MissingFileVerdict(name);
    return false;
  }
  IoError error = files.CloseText();
  if (error == kIoOk) return true;
  verdict = IoErrorVerdict(error, kExistenceCloseSite);
  return false;
}

PictureJudgement JudgePicture(FileService& files, const char* argument, const std::atomic<bool>* cancel) {
  PictureJudgement judgement;
  TakePictureName(argument, judgement.name);
  // On failure the test has already filled in the verdict; `opened` stays false and the outcome
  // keeps its defaults, so callers should look at `opened` before using the outcome.
  if (!TestPictureOpens(files, judgement.name, judgement.verdict)) return judgement;
  judgement.opened = true;
  CountingSink counting;
  PictureReader reader(files, judgement.name, counting);
  // Null when the caller gave no flag. It has to be set before ReadPicture starts, which takes the
  // reader with all its settings.
  reader.cancel = cancel;
  judgement.outcome = ReadPicture(reader);
  judgement.verdict = VerdictOf(judgement.outcome, judgement.name);
  return judgement;
}

PictureJudgement JudgePictureInMemory(const void* bytes, std::size_t size, const char* argument) {
  // Declared before the file service built on it, so it is destroyed after that service. No cancel
  // flag is passed on, so this reading cannot be stopped from outside.
  PictureInMemory picture(bytes, size);
  auto files = std::make_unique<BufferedFileService>(picture);
  return JudgePicture(*files, argument);
}

}  // namespace vekshow
