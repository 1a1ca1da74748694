// The contact sheet's layout: where each cell and its name stand, the
// pages of paper, and the names as the viewer shows them.
#include "vekconv/core/contact_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/font8x8.h"

namespace vekconv {
namespace {

struct Page {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<std::uint8_t>> rows;
  bool ended = false;
  std::uint8_t At(std::uint32_t x, std::uint32_t y) const { return rows.at(y).at(x); }
};

class Pages final : public SheetPages {
 public:
  bool BeginPage(std::uint32_t width, std::uint32_t height) override {
    pages.push_back({width, height, {}, false});
    return true;
  }
  bool Row(const std::uint8_t* greys) override {
    pages.back().rows.emplace_back(greys, greys + pages.back().width);
    return true;
  }
  bool EndPage() override {
    pages.back().ended = true;
    return true;
  }
  bool EndSheet() override {
    sheetEnded = true;
    return true;
  }
  std::string Failure() const override { return {}; }

  std::vector<Page> pages;
  bool sheetEnded = false;
};

SheetCell Shown(std::uint32_t width, std::uint32_t height, const char* label) {
  SheetCell cell;
  cell.shown = true;
  cell.judged = true;
  cell.width = width;
  cell.height = height;
  for (std::uint32_t i = 0; i < width * height; ++i) cell.greys.push_back(static_cast<std::uint8_t>(1 + i));
  cell.label = vekshow::MakeText(label);
  return cell;
}

// The dots of `text` in the font, as the sheet draws them from (x, y).
bool WrittenAt(const Page& page, std::uint32_t x, std::uint32_t y, const char* text, std::uint32_t scale,
               std::uint8_t ink) {
  for (std::uint32_t i = 0; text[i] != '\0'; ++i)
    for (std::uint32_t row = 0; row < 8 * scale; ++row)
      for (std::uint32_t col = 0; col < 8 * scale; ++col) {
        const bool dot =
            (vekshow::kFont8x8[static_cast<unsigned char>(text[i])][row / scale] & (0x80u >> (col / scale))) != 0;
        if ((page.At(x + i * 8 * scale + col, y + row) == ink) != dot) return false;
      }
  return true;
}

TEST(ContactSheet, AnImageHasItsCellsInRowsOfTheColumns) {
  const SheetLayout layout = ImageSheetLayout(3);
  Pages pages;
  ContactSheet sheet(layout, 4, pages);
  ASSERT_TRUE(sheet.Add(Shown(4, 2, "AB")));
  SheetCell refused;
  refused.exitCode = 2;
  refused.judged = true;
  refused.label = vekshow::MakeText("KAPUTT.VEK");
  ASSERT_TRUE(sheet.Add(refused));
  ASSERT_TRUE(sheet.Add(Shown(128, 60, "C")));
  ASSERT_TRUE(sheet.Add(Shown(1, 1, "D")));
  ASSERT_TRUE(sheet.Finish());
  ASSERT_TRUE(pages.sheetEnded);
  ASSERT_EQ(pages.pages.size(), 1u);
  const Page& page = pages.pages[0];
  // Margins of 8, cells of 128 and gaps of 8; under each box 4 dots and a
  // line of the font.
  EXPECT_EQ(page.width, 8 + 3 * 128 + 2 * 8 + 8u);
  EXPECT_EQ(page.height, 8 + 2 * (128 + 12) + 8 + 8u);
  ASSERT_EQ(page.rows.size(), page.height);
  EXPECT_TRUE(page.ended);
  // The thumbnail of 4 x 2 stands in the middle of its box.
  const std::uint32_t left = 8 + 62;
  const std::uint32_t top = 8 + 63;
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(page.At(left + x, top + y), 1 + y * 4 + x);
  EXPECT_EQ(page.At(left - 1, top), 255);
  EXPECT_EQ(page.At(left, top - 1), 255);
  // Its name under the box, in the middle.
  EXPECT_TRUE(WrittenAt(page, 8 + 56, 8 + 132, "AB", 1, 0));
  // The cell of a file not shown: a light grey box with its exit code.
  const std::uint32_t second = 8 + 136;
  EXPECT_EQ(page.At(second, 8), 170);
  EXPECT_EQ(page.At(second + 127, 8 + 127), 170);
  EXPECT_TRUE(WrittenAt(page, second + 40, 8 + 60, "Exit 2", 1, 0));
  EXPECT_TRUE(WrittenAt(page, second + 24, 8 + 132, "KAPUTT.VEK", 1, 0));
  // The fourth cell opens the second row.
  EXPECT_EQ(page.At(8 + 63, 8 + 148 + 63), 1);
}

TEST(ContactSheet, PaperHasPagesOfA4) {
  const SheetLayout layout = PaperSheetLayout(kPaperSheetColumns);
  EXPECT_EQ(layout.box, (2480 - 2 * 118 - 5 * 24) / 6u);
  EXPECT_EQ(LabelCharacters(layout), layout.box / 24);
  Pages pages;
  const std::size_t cells = 100;
  ContactSheet sheet(layout, cells, pages);
  for (std::size_t i = 0; i < cells; ++i) ASSERT_TRUE(sheet.Add(Shown(280, 200, "MOND.VEK")));
  ASSERT_TRUE(sheet.Finish());
  // Seven rows of six to a page.
  ASSERT_EQ(pages.pages.size(), 3u);
  for (const Page& page : pages.pages) {
    EXPECT_EQ(page.width, kPaperWidth);
    EXPECT_EQ(page.height, kPaperHeight);
    EXPECT_EQ(page.rows.size(), kPaperHeight);
    EXPECT_TRUE(page.ended);
  }
  // The last page holds the 16 cells left: three rows, the rest paper.
  const Page& last = pages.pages[2];
  const std::uint32_t pitch = layout.box + 12 * 3 + layout.gap;
  const std::uint32_t thumbnailTop = 118 + (layout.box - 200) / 2;
  const std::uint32_t left = (kPaperWidth - (6 * layout.box + 5 * 24)) / 2 + (layout.box - 280) / 2;
  EXPECT_EQ(last.At(left, thumbnailTop + 2 * pitch), 1);
  EXPECT_EQ(last.At(left + 3 * (layout.box + 24), thumbnailTop + 2 * pitch), 1);
  EXPECT_EQ(last.At(left + 4 * (layout.box + 24), thumbnailTop + 2 * pitch), 255);
  EXPECT_EQ(last.At(left, thumbnailTop + 3 * pitch), 255);
  EXPECT_TRUE(WrittenAt(last, left + 140 - 4 * 24, 118 + layout.box + 12, "MOND.VEK", 3, 0));
}

TEST(ContactSheet, AnEmptyRunHasAnEmptyPage) {
  for (const SheetLayout& layout : {ImageSheetLayout(8), PaperSheetLayout(6)}) {
    Pages pages;
    ContactSheet sheet(layout, 0, pages);
    ASSERT_TRUE(sheet.Finish());
    ASSERT_EQ(pages.pages.size(), 1u);
    EXPECT_EQ(pages.pages[0].rows.size(), pages.pages[0].height);
  }
}

TEST(SheetLabel, IsTheNameTheViewerShows) {
  struct Case {
    const char* given;
    std::uint32_t characters;
    const char* label;
  };
  // clang-format off
  const Case cases[] = {
      {"archiv/a/bild.vek",         16, "BILD.VEK"},
      {"d:\\bilder\\mond",          16, "MOND.VEK"},
      {"bilder.alt/mond",           16, "MOND.VEK"},
      {"B\x84r.vek",                16, "B\x84R.VEK"},
      {"ein_sehr_langer_name.vek",  16, "EIN_SEHR_LANGER~"},
      {"abc.vek",                   3,  "AB~"},
      {"abc.vek",                   0,  ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    const vekshow::BoundedText label = SheetLabel(c.given, c.characters);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(label.chars), label.length), c.label) << c.given;
  }
}

}  // namespace
}  // namespace vekconv
