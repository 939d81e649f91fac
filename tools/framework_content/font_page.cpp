#include "tools/framework_content/font_page.h"

#include "tests/graphics/toolkits/bmp_writer.h"
#include "tools/framework_content/font_glyphs.h"

namespace qfcontent {

namespace {

// The glyphs' baseline: capitals stand on row 11 of the 15, so 4 rows lie
// below it.
constexpr int kBaselineRows = 4;

// A glyph's box on the page: a blank column, then the glyph with each drawn
// pixel one texel wider to the right, so that an upright stroke is a pixel
// and a half wide; one pixel wide, a stroke fades or vanishes wherever it
// falls between screen pixels. The blank column leads because a quad
// samples its box half a texel to the right: its left edge cuts into the
// blank column, its right edge reaches half a texel past the box, where a
// blank texel parts it from the next box.
constexpr int kStrokeWidening = 1;
constexpr int BoxWidth(int k) { return (1 + GlyphWidth(k)) * kFontScale + kStrokeWidening; }
constexpr int kBoxGap = 1;

// The boxes fill the page row by row.
struct BoxPlace {
    int left;
    int top;
};
constexpr BoxPlace Place(int k) {
    BoxPlace place{0, 0};
    for (int i = 0;; ++i) {
        if (place.left + BoxWidth(i) > kFontPageSize) place = BoxPlace{0, place.top + kFontBoxHeight};
        if (i == k) return place;
        place.left += BoxWidth(i) + kBoxGap;
    }
}
static_assert(Place(kGlyphCount - 1).top + kFontBoxHeight <= kFontPageSize, "the glyphs fit on one page");

}  // namespace

FontPage MakeFontPage(const std::string& image) {
    FontPage page;
    page.intensity.assign(static_cast<size_t>(kFontPageSize) * kFontPageSize, 0);
    page.metrics = "METRICS1\n" + image + " " + image + "\n" + std::to_string(kBaselineRows * kFontScale) + "\n";
    for (int k = 0; k < kGlyphCount; ++k) {
        const BoxPlace box = Place(k);
        for (int row = 0; row < kGlyphRows; ++row) {
            const std::string_view pixels = GlyphRow(k, row);
            for (int column = 0; column < static_cast<int>(pixels.size()); ++column) {
                if (pixels[static_cast<size_t>(column)] != '#') continue;
                for (int dy = 0; dy < kFontScale; ++dy) {
                    for (int dx = 0; dx < kFontScale + kStrokeWidening; ++dx) {
                        const int x = box.left + (1 + column) * kFontScale + dx;
                        const int y = box.top + (kGlyphTopRow + row) * kFontScale + dy;
                        page.intensity[static_cast<size_t>(y) * kFontPageSize + static_cast<size_t>(x)] = 255;
                    }
                }
            }
        }
        page.metrics += std::to_string(kGlyphFirstCode + k) + " " + std::to_string(box.left) + " " +
                        std::to_string(box.top) + " " + std::to_string(box.left + BoxWidth(k)) + " " +
                        std::to_string(box.top + kFontBoxHeight) + "\n";
    }
    return page;
}

std::vector<uint8_t> FontPageBmp(const FontPage& page) {
    qftest::BmpFile file;
    file.width = kFontPageSize;
    file.height = kFontPageSize;
    std::vector<std::vector<uint8_t>> rows(kFontPageSize);
    for (int row = 0; row < kFontPageSize; ++row) {
        const int y = kFontPageSize - 1 - row;  // BMP rows go bottom first
        for (int x = 0; x < kFontPageSize; ++x) {
            const uint8_t v = page.intensity[static_cast<size_t>(y) * kFontPageSize + static_cast<size_t>(x)];
            rows[static_cast<size_t>(row)].insert(rows[static_cast<size_t>(row)].end(), {v, v, v});
        }
    }
    file.pixels = qftest::PadRows(rows);
    return qftest::WriteBmp(file);
}

}  // namespace qfcontent
