#include "platform/files.h"

namespace vekshow {

// One line at a time through the service's own operations; a service that
// can find line ends in bulk does better.
LineSkip FileService::SkipLines(BoundedText& lastLine) {
  LineSkip skip;
  while (!SkipOneLine(lastLine, skip)) {
  }
  return skip;
}

bool FileService::SkipOneLine(BoundedText& lastLine, LineSkip& skip) {
  skip.error = ReadLine(lastLine);
  if (skip.error != kIoOk) return true;
  ++skip.lines;
  skip.error = TextAtEnd(skip.atEnd);
  if (skip.error != kIoOk) {
    skip.endTestFailed = true;
    return true;
  }
  skip.terminator = TextEquals(lastLine, "eop");
  return skip.terminator || skip.atEnd;
}

}  // namespace vekshow
