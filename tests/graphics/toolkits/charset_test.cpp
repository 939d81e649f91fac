// The raster character set: layout, the image written into the raster, and
// the toolkit's open and close.
#include "graphics/toolkits/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "graphics/core/rasters/raster.h"
#include "tests/graphics/core/image_engine.h"

namespace {

// Reads pixels back from the image the test driver last received, so the tests check what Create
// actually wrote, not only the glyph table.
class CharsetTest : public qftest::ImageEngine {
protected:
    // Every channel differs between the two colours, so a pixel can match at most one of them and
    // a swapped or blended channel is caught.
    static constexpr uint8_t fg[4] = {250, 240, 230, 255};
    static constexpr uint8_t bg[4] = {1, 2, 3, 4};

    static bool IsForeground(int x, int y) {
        const QfTestDriverImage& image = QfTestDriverLastImage();
        // Pixels are four bytes each in rows of image.width; for (2, 1) in a 128-wide image the
        // offset is (1 * 128 + 2) * 4 = 520.
        const uint8_t* p = image.rgba.data() + (static_cast<size_t>(y) * image.width + x) * 4;
        if (std::memcmp(p, fg, 4) == 0) return true;
        // A pixel that is not the foreground must be exactly the background; any third colour
        // fails here, though it is still reported as background.
        EXPECT_EQ(std::memcmp(p, bg, 4), 0) << x << "," << y;
        return false;
    }
    // The glyph's pixels as read back from its cell, one byte per row.
    static std::vector<uint8_t> Cell(int left, int top) {
        std::vector<uint8_t> rows;
        for (int row = 0; row < 15; ++row) {
            uint8_t bits = 0;
            // Column j sets bit j, so a row's leftmost pixel is its lowest bit, the same layout as
            // the rows of QfCharsetGlyphs.
            for (int j = 0; j < 8; ++j) bits |= IsForeground(left + j, top + row) << j;
            // Cells are 9 pixels wide: columns 0 to 7 hold the glyph and column 8 must stay
            // background as the gap.
            EXPECT_FALSE(IsForeground(left + 8, top + row)) << "ninth column";
            rows.push_back(bits);
        }
        return rows;
    }
};

TEST_F(CharsetTest, LayoutIsOneTwentyEightSquareWithFourteenGlyphsPerRow) {
    EXPECT_EQ(QfCharsetSide(), 128);
    EXPECT_EQ(QfCharsetGlyphsPerRow(), 14);
}

TEST_F(CharsetTest, GlyphsAreDistinctAndOnlySpaceIsEmpty) {
    const std::vector<uint8_t> a(QfCharsetGlyphs[33], QfCharsetGlyphs[33] + 15);
    EXPECT_EQ(a, (std::vector<uint8_t>{0, 0, 0x08, 0x1C, 0x36, 0x63, 0x63, 0x7F, 0x63, 0x63, 0x63, 0, 0, 0, 0}));
    std::set<std::vector<uint8_t>> seen;
    for (int k = 0; k < qfCHARSETGLYPHS; ++k) {
        const std::vector<uint8_t> rows(QfCharsetGlyphs[k], QfCharsetGlyphs[k] + 15);
        EXPECT_TRUE(seen.insert(rows).second) << "glyph " << k << " repeats another";
        bool any = false;
        for (uint8_t b : rows) any |= b != 0;
        EXPECT_EQ(any, k != 0) << k;
        // The fifteenth row is blank in every glyph.
        EXPECT_EQ(rows[14], 0) << k;
    }
}

TEST_F(CharsetTest, CreateWritesEveryGlyphAtItsCellInTheTwoColours) {
    QfRaster* raster = QfCharsetCreate(fg, bg);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 128);
    EXPECT_EQ(raster->height, 128);
    EXPECT_EQ(raster->type & qfRASTERTYPEMASK, qfRASTERTYPETEXTURE);
    const QfTestDriverImage& image = QfTestDriverLastImage();
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    EXPECT_EQ(Cell(0, 0), std::vector<uint8_t>(15, 0));  // space
    // Glyph 33 lies at column 33 % 14 = 5 and row 33 / 14 = 2, so its cell starts at (9 * 5, 15 *
    // 2) = (45, 30); glyph 90 likewise at (54, 90).
    EXPECT_EQ(Cell(45, 30), std::vector<uint8_t>(QfCharsetGlyphs[33], QfCharsetGlyphs[33] + 15));  // A
    EXPECT_EQ(Cell(54, 90), std::vector<uint8_t>(QfCharsetGlyphs[90], QfCharsetGlyphs[90] + 15));  // z
    for (int k = 0; k < qfCHARSETGLYPHS; ++k) {
        ASSERT_EQ(Cell(9 * (k % 14), 15 * (k / 14)),
                  std::vector<uint8_t>(QfCharsetGlyphs[k], QfCharsetGlyphs[k] + 15)) << k;
    }
    // Outside the 14 x 7 cells: background.
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Fourteen 9-pixel cells fill 126 columns and seven 15-pixel rows fill 105, so columns
            // 126 and 127 and rows from 105 on hold no glyph.
            if (x >= 126 || y >= 105) {
                ASSERT_FALSE(IsForeground(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(QfCharsetDestroy(raster), 1);
}

TEST_F(CharsetTest, NullColoursAndNullRastersAreRefused) {
    EXPECT_EQ(QfCharsetCreate(nullptr, bg), nullptr);
    EXPECT_EQ(TakeError(), 0x80000016u);
    EXPECT_EQ(QfCharsetCreate(fg, nullptr), nullptr);
    EXPECT_EQ(TakeError(), 0x80000016u);
    // Refused creates leave no raster behind in the driver.
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
    EXPECT_EQ(QfCharsetDestroy(nullptr), 0);
    EXPECT_EQ(TakeError(), 0x80000016u);
}

TEST_F(CharsetTest, AllocationFailuresLeaveNothing) {
    // The lambda reports whether Create succeeded and destroys whatever it made, so no raster may
    // be left after the sweep.
    SweepAllocationFailures([](int64_t) {
        QfRaster* raster = QfCharsetCreate(fg, bg);
        if (!raster) return false;
        QfCharsetDestroy(raster);
        return true;
    });
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(CharsetTest, OpenTwiceAndCloseLeaveNothing) {
    const int64_t live = QfCountingAllocator::live;
    ASSERT_EQ(QfCharsetOpen(), 1);
    // The first Open holds two blocks from the counting allocator; a second Open adds none, and
    // one Close gives both back.
    EXPECT_EQ(QfCountingAllocator::live, live + 2);
    ASSERT_EQ(QfCharsetOpen(), 1);
    EXPECT_EQ(QfCountingAllocator::live, live + 2);
    QfCharsetClose();
    EXPECT_EQ(QfCountingAllocator::live, live);
    SweepAllocationFailures([](int64_t) {
        if (!QfCharsetOpen()) return false;
        QfCharsetClose();
        return true;
    });
}

}  // namespace
