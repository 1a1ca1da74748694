#include "platform/files.h"

namespace vekshow {

// One line at a time through the service's own operations; a service that
// can find line ends in bulk does better.
LineSkip FileService::SkipLines(BoundedText& lastLine) {
  LineSkip skip;
  for (;;) {
    skip.error = ReadLine(lastLine);
    if (skip.error != kIoOk) return skip;
    ++skip.lines;
    skip.error = TextAtEnd(skip.atEnd);
    if (skip.error != kIoOk) {
      skip.endTestFailed = true;
      return skip;
    }
    skip.terminator = TextEquals(lastLine, "eop");
    if (skip.terminator || skip.atEnd) return skip;
  }
}

}  // namespace vekshow
