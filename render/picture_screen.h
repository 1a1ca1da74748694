// The screen of a picture, as the viewer makes it: graphics entered in the
// mode the adapter offers, the picture's rows painted from the top-left
// corner, and, once the reading is accepted, its name as the caption. The
// viewer's run and every image of that screen (vekconv's --screen, the
// page's) are made by this one step.
#pragma once

#include <atomic>
#include <cstdint>

#include "picture/vek_reader.h"
#include "platform/files/files.h"
#include "platform/screen/graphics_display.h"
#include "platform/text/bounded_text.h"
#include "render/row_painter.h"

namespace vekshow {

// `adapter` and `mode` as DetectGraph gave them, `name` the resolved
// picture name. What InitGraph makes of them is not looked at: without
// graphics the screen's own rules end the run at the first pixel plotted
// or at the caption. A reading that is not accepted leaves the screen
// without its caption, for the caller to end as the outcome says.
PictureOutcome MakePictureScreen(GraphicsDisplay& graph, FileService& files, const BoundedText& name,
                                 std::int16_t& adapter, std::int16_t& mode, PixelCursor& cursor,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace vekshow
