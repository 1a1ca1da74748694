// SPDX-License-Identifier: GPL-2.0-or-later OR MIT
// The viewer's last word on a picture: the exit code it ends with and the
// one line it writes (code page 437), made here from the reading's outcome
// and the picture's name, without the screen. Run control writes these
// lines itself, and every front end that tells what the viewer makes of a
// file takes them from here, so the words stand in one place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "picture/io_sites.h"
#include "picture/vek_reader.h"
#include "platform/files/files.h"
#include "platform/text/bounded_text.h"

namespace vekshow {

// Where the verdict's line goes.
enum class VerdictLineGoes : std::uint8_t {
  kNowhere,         // no line: the picture is shown (or the reading was stopped)
  kConsole,         // the console, where all the viewer's messages stand
  kStandardOutput,  // standard output: the fatal I/O error report
};

struct ViewerVerdict {
  // 0 for a picture the viewer shows (once a key is pressed); 255 for a
  // reading that was stopped, as the break key ends a run.
  std::uint8_t exitCode = 0;
  VerdictLineGoes goes = VerdictLineGoes::kNowhere;
  // Graphics are left first: the line stands alone on a cleared text screen.
  bool leavesGraphics = false;
  // Without its line end, CR LF. A name longer than any the viewer
  // resolves (126 characters and ".VEK") would be cut with it at 255.
  BoundedText line;
};

// The file `name` does not open: "NAME nicht vorhanden !", exit code 1.
ViewerVerdict MissingFileVerdict(const BoundedText& name);

// A file operation failed: "Runtime error NNN at SSSS:OOOO." on standard
// output, the error number (three digits) and where it was met; the exit
// code is the error number.
ViewerVerdict IoErrorVerdict(IoError error, IoSite site);

// The reader's outcome on the picture `name`: shown (exit code 0), not a
// VEK file ("NAME ist kein gültiges VEK-File !", 2), a bad format number
// ("Ungültiges VEK-Format: sopN !", 3), or a failed operation.
ViewerVerdict VerdictOf(const PictureOutcome& outcome, const BoundedText& name);

// The viewer's test that the picture's file opens, before graphics come
// on: opened as text and closed again at once. False, with the run's end
// in `verdict`, when it does not open (a missing file) or the close fails.
bool TestPictureOpens(FileService& files, const BoundedText& name, ViewerVerdict& verdict);

// What the viewer makes of a picture, without the screen.
struct PictureJudgement {
  BoundedText name;        // the picture name, resolved
  bool opened = false;     // the existence test passed, so the picture was read
  PictureOutcome outcome;  // that reading
  ViewerVerdict verdict;
};

// The viewer's run on the picture it is given as its first argument, but
// for the screen: the name taken and resolved as the viewer takes it, the
// existence test, and the reading, its rows only counted (as the rows below
// the screen are). What the viewer ends with does not depend on the screen
// it shows the picture on.
PictureJudgement JudgePicture(FileService& files, const char* argument, const std::atomic<bool>* cancel = nullptr);

// The same for a picture's bytes held in memory, which every name opens;
// `argument` names it in the lines. For front ends, not the viewer: it
// makes file services of its own, on the heap.
PictureJudgement JudgePictureInMemory(const void* bytes, std::size_t size, const char* argument);

}  // namespace vekshow
