// The viewer's main sequence and every way it ends.
#pragma once

#include "app/viewer.h"
#include "picture/io_sites.h"
#include "platform/files/files.h"

namespace vekshow {

// Runs the viewer from the display check to the banner; ends the process.
[[noreturn]] void RunViewer(Viewer& viewer, int argc, const char* const* argv);

// Writes what failed, ": " and the graphics error text; exit code 1.
[[noreturn]] void FailGraphics(Viewer& viewer, const char* what);

// The reader's verdicts on a bad file. Both leave graphics first.
[[noreturn]] void ExitNotVekFile(Viewer& viewer);
[[noreturn]] void ExitBadFormat(Viewer& viewer, std::int16_t format);

// A file operation failed: the fatal I/O error report on standard output,
//   Runtime error NNN at SSSS:OOOO.
// with the error number as exit code. Graphics stay as they are.
[[noreturn]] void ExitIoError(Viewer& viewer, IoError error, IoSite site);

// The banner line after a shown picture.
inline constexpr const char* kBanner = "VekShow V1.0  (c) 2026 die vekshow-Entwickler";

}  // namespace vekshow
