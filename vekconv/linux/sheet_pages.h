// The pages of a contact sheet (contact_sheet.h) as a file: one 8-bit grey
// PNG image, or a PDF of A4 pages through Cairo, each page one image at
// 300 dpi placed dot for dot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vekconv/core/byte_sink.h"
#include "vekconv/core/contact_sheet.h"

namespace vekconv {

// The sheet's kind by the name of its file: .pdf is paper, .png an image.
enum class SheetKind : std::uint8_t { kNone, kImage, kPaper };
SheetKind SheetKindOf(const std::string& path);

// Pages written to `out`, which must outlive them.
std::unique_ptr<SheetPages> MakeSheetPages(SheetKind kind, ByteSink& out);

}  // namespace vekconv
