#include "tools/framework_content/font_page.h"

#include "graphics/toolkits/charset.h"
#include "tests/graphics/toolkits/bmp_writer.h"

namespace qfcontent {

namespace {

// The glyphs' baseline: capitals stand on row 11 of the 15, so 4 rows lie
// below it.
constexpr int kBaselineRows = 4;

}  // namespace

FontPage MakeFontPage(const std::string& image) {
    FontPage page;
    page.intensity.assign(static_cast<size_t>(kFontPageSize) * kFontPageSize, 0);
    page.metrics = "METRICS1\n" + image + " " + image + "\n" + std::to_string(kBaselineRows * kFontScale) + "\n";
    const int perRow = kFontPageSize / kFontBoxWidth;
    for (int k = 0; k < qfCHARSETGLYPHS; ++k) {
        const int left = (k % perRow) * kFontBoxWidth;
        const int top = (k / perRow) * kFontBoxHeight;
        for (int row = 0; row < qfCHARSETGLYPHROWS; ++row) {
            const uint8_t bits = QfCharsetGlyphs[k][row];
            for (int column = 0; column < 8; ++column) {
                if ((bits >> column & 1) == 0) continue;
                for (int dy = 0; dy < kFontScale; ++dy) {
                    for (int dx = 0; dx < kFontScale; ++dx) {
                        const int x = left + column * kFontScale + dx;
                        const int y = top + row * kFontScale + dy;
                        page.intensity[static_cast<size_t>(y) * kFontPageSize + static_cast<size_t>(x)] = 255;
                    }
                }
            }
        }
        page.metrics += std::to_string(qfCHARSETFIRSTCODE + k) + " " + std::to_string(left) + " " +
                        std::to_string(top) + " " + std::to_string(left + kFontBoxWidth) + " " +
                        std::to_string(top + kFontBoxHeight) + "\n";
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
