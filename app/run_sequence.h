// The viewer's main sequence and every way it ends.
#pragma once

#include "app/verdict/viewer_verdict.h"
#include "app/viewer.h"

namespace vekshow {

// Runs the viewer from the display check to the banner; ends the process.
[[noreturn]] void RunViewer(Viewer& viewer, int argc, const char* const* argv);

// Writes what failed, ": " and the graphics error text; exit code 1.
[[noreturn]] void FailGraphics(Viewer& viewer, const char* what);

// Ends the run as the verdict says: graphics left where it leaves them,
// its line written where it goes, its exit code.
[[noreturn]] void EndWithVerdict(Viewer& viewer, const ViewerVerdict& verdict);

// The banner line after a shown picture.
inline constexpr const char* kBanner = "VekShow V1.0  (c) 2026 die vekshow-Entwickler";

}  // namespace vekshow
