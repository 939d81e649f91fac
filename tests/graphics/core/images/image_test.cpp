// Image records, pixel blocks, masks, conversions, gamma and the image chunk.
#include "graphics/core/images/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "graphics/core/images/image_module.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/graphics/core/picture_chunks.h"

namespace {

using qftest::Bytes;

// Make reports failed creation or allocation with EXPECT, so the test records the failure and
// continues.
class ImageTest : public qftest::ImageEngine {
protected:
    // A new image with pixels.
    static QfImage* Make(int32_t width, int32_t height, int32_t depth) {
        QfImage* image = QfImageCreate(width, height, depth);
        EXPECT_NE(image, nullptr);
        EXPECT_EQ(QfImageAllocatePixels(image), image);
        return image;
    }
    // The size_t cast makes y * stride use size_t arithmetic. The four-byte step fits 32-bit
    // images only.
    static uint8_t* Pixel(QfImage* image, int32_t x, int32_t y) {
        return image->pixels + static_cast<size_t>(y) * image->stride + 4 * x;
    }
    // Feeds a chunk body to QfImageStreamRead through the engine's ReadThrough helper and returns
    // the image read, or nullptr.
    static QfImage* ReadBody(Bytes body) { return ReadThrough(std::move(body), QfImageStreamRead); }
};

// One case of the stride table: the stride and palette entry count expected for a width and depth.
struct StrideCase {
    int32_t width;
    int32_t depth;
    int32_t stride;
    size_t paletteEntries;
};

TEST_F(ImageTest, StrideAndPaletteFollowWidthAndDepth) {
    // Palettised rows take one byte per pixel and 32-bit rows four, each rounded up to a multiple
    // of four. Width 5 at depth 4 or 8 gives 8, and width 3 at 32 bits gives 12. Palettes have 16
    // entries at depth 4, 256 at depth 8 and none at 32.
    const StrideCase cases[] = {{5, 4, 8, 16}, {1, 4, 4, 16}, {4, 8, 4, 256}, {5, 8, 8, 256},
                                {3, 32, 12, 0}, {1, 32, 4, 0},  {7, 8, 8, 256}};
    for (const StrideCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at depth " << c.depth);
        QfImage* image = Make(c.width, 3, c.depth);
        EXPECT_EQ(image->stride, c.stride);
        EXPECT_EQ(image->flags & qfIMAGEOWNSPIXELS, qfIMAGEOWNSPIXELS);
        if (c.paletteEntries) {
            // One block: rows, then the palette.
            EXPECT_EQ(image->palette, image->pixels + 3 * c.stride);
        } else {
            EXPECT_EQ(image->palette, nullptr);
        }
        // Freeing clears the pixels and the ownership flag together; the record stays for
        // QfImageDestroy.
        QfImageFreePixels(image);
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->flags & qfIMAGEOWNSPIXELS, 0u);
        QfImageDestroy(image);
    }
}

// When the pixel allocation fails, QfImageAllocatePixels returns nullptr, records qfERRNOMEMORY
// and leaves pixels null, so the record can still be destroyed.
TEST_F(ImageTest, FailedPixelAllocationRecordsOutOfMemory) {
    QfImage* image = QfImageCreate(4, 4, 32);
    FailAllocation(1);
    EXPECT_EQ(QfImageAllocatePixels(image), nullptr);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    EXPECT_EQ(image->pixels, nullptr);
    QfImageDestroy(image);
}

// Alpha becomes the largest of red, green and blue, whatever it was before: (10, 200, 30) gets 200
// and (90, 20, 91) gets 91. On an 8-bit image the palette is changed instead, so entry 7 with blue
// 77 gets alpha 77.
TEST_F(ImageTest, AlphaFromIntensityTakesTheBrightestChannel) {
    QfImage* image = Make(2, 1, 32);
    const uint8_t pixels[8] = {10, 200, 30, 0, 90, 20, 91, 255};
    std::memcpy(image->pixels, pixels, sizeof pixels);
    QfImageAlphaFromIntensity(image);
    EXPECT_EQ(Pixel(image, 0, 0)[3], 200);
    EXPECT_EQ(Pixel(image, 1, 0)[3], 91);
    QfImage* indexed = Make(1, 1, 8);
    std::memset(indexed->palette, 0, 256 * 4);
    indexed->palette[4 * 7 + 0] = 5;
    indexed->palette[4 * 7 + 2] = 77;
    QfImageAlphaFromIntensity(indexed);
    EXPECT_EQ(indexed->palette[4 * 7 + 3], 77);
    QfImageDestroy(indexed);
    QfImageDestroy(image);
}

// Masking a palettised image expands it to 32 bits, keeps its gamma flag and takes each pixel's
// alpha from the mask.
TEST_F(ImageTest, MaskOnEightBitImageLeavesThirtyTwoBitsWithMaskAlpha) {
    QfImage* image = Make(2, 2, 8);
    std::memset(image->palette, 0, 256 * 4);
    const uint8_t colours[2][4] = {{10, 20, 30, 255}, {40, 50, 60, 255}};
    std::memcpy(image->palette + 4 * 3, colours[0], 4);
    std::memcpy(image->palette + 4 * 9, colours[1], 4);
    image->pixels[0] = 3;
    image->pixels[1] = 9;
    image->pixels[image->stride] = 9;
    image->pixels[image->stride + 1] = 3;
    image->flags |= qfIMAGEGAMMACORRECTED;
    QfImage* mask = Make(2, 2, 32);
    // The mask greys are 50, 100, 150 and 200 with alpha 0; QfImageAlphaFromIntensity turns them
    // into the alphas the mask supplies.
    for (int i = 0; i < 4; ++i) {
        uint8_t* m = Pixel(mask, i % 2, i / 2);
        m[0] = m[1] = m[2] = static_cast<uint8_t>(50 * (i + 1));
        m[3] = 0;
    }
    QfImageAlphaFromIntensity(mask);
    ASSERT_EQ(QfImageApplyMask(image, mask), image);
    EXPECT_EQ(image->depth, 32);
    // Two pixels of four bytes give a stride of 8.
    EXPECT_EQ(image->stride, 8);
    EXPECT_EQ(image->palette, nullptr);
    EXPECT_EQ(image->flags & qfIMAGEGAMMACORRECTED, qfIMAGEGAMMACORRECTED);
    const int expected[4] = {3, 9, 9, 3};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = Pixel(image, i % 2, i / 2);
        const uint8_t* colour = expected[i] == 3 ? colours[0] : colours[1];
        EXPECT_EQ(p[0], colour[0]);
        EXPECT_EQ(p[1], colour[1]);
        EXPECT_EQ(p[2], colour[2]);
        EXPECT_EQ(p[3], 50 * (i + 1));
    }
    QfImageDestroy(mask);
    QfImageDestroy(image);
}

// A mask of another size is refused with qfERRIMAGESIZES, and the image keeps depth 8.
TEST_F(ImageTest, MaskRefusesOtherSizesAndKeepsTheImage) {
    QfImage* image = Make(2, 2, 8);
    QfImage* mask = Make(2, 3, 32);
    EXPECT_EQ(QfImageApplyMask(image, mask), nullptr);
    EXPECT_EQ(TakeError(), qfERRIMAGESIZES);
    EXPECT_EQ(image->depth, 8);
    QfImageDestroy(mask);
    // A failed expansion leaves the palettised image whole.
    mask = Make(2, 2, 8);
    // With the second allocation failing, the call fails yet the image keeps depth 8 and its
    // palette, so the expanded form replaces it only on success.
    FailAllocation(2);
    EXPECT_EQ(QfImageApplyMask(image, mask), nullptr);
    EXPECT_EQ(image->depth, 8);
    EXPECT_NE(image->palette, nullptr);
    QfImageDestroy(mask);
    QfImageDestroy(image);
}

// Copies that keep or raise the depth (4 to 8, 4 or 8 to 32, 8 to 8) succeed and carry the gamma
// flag. Lowering the depth is refused with qfERRIMAGEDEPTHOPERATION and leaves the destination's
// flag clear.
TEST_F(ImageTest, ConversionPairs) {
    struct Case {
        int32_t from;
        int32_t to;
        bool ok;
    };
    const Case cases[] = {{4, 8, true},  {4, 32, true}, {8, 32, true},  {8, 8, true},
                          {32, 8, false}, {8, 4, false}, {32, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        QfImage* source = Make(3, 2, c.from);
        QfImage* destination = Make(3, 2, c.to);
        for (int32_t y = 0; y < 2; ++y) {
            // Pixel (x, y) gets index x + 3y, so (2, 1) holds 5. Palettised rows use one byte per
            // pixel.
            for (int32_t x = 0; x < 3; ++x) source->pixels[y * source->stride + x] = static_cast<uint8_t>(x + 3 * y);
        }
        if (source->palette) {
            // Palette byte i holds i, so entry 5 is bytes 20 to 23. A 32-bit source has no palette
            // and skips this; depth 8 fills (1 << 8) * 4 = 1024 bytes.
            for (int i = 0; i < (1 << c.from) * 4; ++i) source->palette[i] = static_cast<uint8_t>(i);
        }
        source->flags |= qfIMAGEGAMMACORRECTED;
        EXPECT_EQ(QfImageCopy(destination, source) != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(TakeError(), qfERRIMAGEDEPTHOPERATION);
            EXPECT_EQ(destination->flags & qfIMAGEGAMMACORRECTED, 0u);
        } else {
            EXPECT_EQ(destination->flags & qfIMAGEGAMMACORRECTED, qfIMAGEGAMMACORRECTED);
            const uint8_t index = 5;  // x 2, y 1
            if (c.to == 32) {
                EXPECT_EQ(0, std::memcmp(Pixel(destination, 2, 1), source->palette + 4 * index, 4));
            } else {
                // A copy between palettised depths keeps the index itself.
                EXPECT_EQ(destination->pixels[destination->stride + 2], index);
            }
        }
        QfImageDestroy(destination);
        QfImageDestroy(source);
    }
}

TEST_F(ImageTest, GammaOneIsTheIdentityAndTwoPointTwoMatchesTheFormula) {
    const uint8_t* table = QfImageModuleData()->gammaTable;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
    // QfImageSetGamma returns 1 on success and 0 on refusal.
    ASSERT_EQ(QfImageSetGamma(2.2f), 1);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[128], static_cast<int>(255.0f * powf(128 * 0.003921569f, 1.0f / 2.2f) + 0.5f));
    EXPECT_EQ(table[128], 186);
    EXPECT_EQ(table[255], 255);
}

// Zero, negative and NaN gammas are refused as bad arguments, and the table keeps its 2.2 values.
TEST_F(ImageTest, GammaOfZeroOrBelowIsRefusedAndKeepsTheTable) {
    ASSERT_EQ(QfImageSetGamma(2.2f), 1);
    const uint8_t before = QfImageModuleData()->gammaTable[100];
    for (float gamma : {0.0f, -1.0f, NAN}) {
        EXPECT_EQ(QfImageSetGamma(gamma), 0);
        EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
        EXPECT_EQ(QfImageModuleData()->gammaTable[100], before);
    }
}

// Gammas at the ends of the float range are accepted: every entry of the
// table saturates to 0..255 and the ends stay black and white.
TEST_F(ImageTest, GammaAtTheEndsOfTheFloatRangeSaturatesTheTable) {
    const uint8_t* table = QfImageModuleData()->gammaTable;
    struct Case {
        float gamma;
        uint8_t middle;  // table[128]
    } cases[] = {{1e-30f, 0}, {1e-45f, 0}, {1e30f, 255}, {INFINITY, 255}, {3.4e38f, 255}};
    for (const Case& c : cases) {
        ASSERT_EQ(QfImageSetGamma(c.gamma), 1) << c.gamma;
        EXPECT_EQ(table[0], 0) << c.gamma;
        EXPECT_EQ(table[128], c.middle) << c.gamma;
        EXPECT_EQ(table[255], 255) << c.gamma;
    }
    // Puts the module-wide table back to the identity.
    ASSERT_EQ(QfImageSetGamma(1.0f), 1);
}

// Gamma 2.2 raises red 64, and a second call raises it again; nothing blocks a repeat. Alpha 17 is
// untouched, and the flag is set after the first call.
TEST_F(ImageTest, GammaAppliedTwiceBrightensTwiceAndLeavesAlpha) {
    ASSERT_EQ(QfImageSetGamma(2.2f), 1);
    QfImage* image = Make(1, 1, 32);
    const uint8_t pixel[4] = {64, 128, 200, 17};
    std::memcpy(image->pixels, pixel, 4);
    ASSERT_EQ(QfImageApplyGamma(image), image);
    EXPECT_EQ(image->flags & qfIMAGEGAMMACORRECTED, qfIMAGEGAMMACORRECTED);
    const uint8_t once = image->pixels[0];
    EXPECT_GT(once, 64);
    QfImageApplyGamma(image);
    EXPECT_GT(image->pixels[0], once);
    EXPECT_EQ(image->pixels[3], 17);
    QfImageDestroy(image);
    // An 8-bit record without pixels is refused as a bad argument. With the depth forced to 16,
    // the error becomes qfERRIMAGEDEPTH instead.
    QfImage* bare = QfImageCreate(1, 1, 8);
    EXPECT_EQ(QfImageApplyGamma(bare), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    bare->depth = 16;
    EXPECT_EQ(QfImageApplyGamma(bare), nullptr);
    EXPECT_EQ(TakeError(), qfERRIMAGEDEPTH);
    QfImageDestroy(bare);
}

// When the stored stride equals the computed one, rows are copied as stored, and so is the palette
// at depths 4 and 8.
TEST_F(ImageTest, ChunkWithMatchingStrideReadsRowsAndPalette) {
    for (int32_t depth : {4, 8, 32}) {
        SCOPED_TRACE(depth);
        const qftest::StoredImage stored = qftest::MakeStoredImage(5, 3, depth);
        QfImage* image = ReadBody(qftest::ImageChunkBody(stored));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 5);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->stride, stored.stride);
        EXPECT_EQ(0, std::memcmp(image->pixels, stored.rows.data(), stored.rows.size()));
        if (depth != 32) {
            EXPECT_EQ(0, std::memcmp(image->palette, stored.palette.data(), stored.palette.size()));
        }
        QfImageDestroy(image);
    }
}

TEST_F(ImageTest, ChunkWithWiderStoredStrideSkipsTheRest) {
    // Stored rows are 12 bytes but the computed stride is 8, so the first 8 bytes of each stored
    // row are kept and the other 4 are skipped.
    const qftest::StoredImage stored = qftest::MakeStoredImage(2, 3, 32, 12);
    QfImage* image = ReadBody(qftest::ImageChunkBody(stored));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->stride, 8);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(0, std::memcmp(image->pixels + 8 * y, stored.rows.data() + 12 * y, 8)) << y;
    }
    QfImageDestroy(image);
}

TEST_F(ImageTest, ChunkWithNarrowerStoredStrideFillsThePrefixOfEachRow) {
    // Rows stored without their padding: 5 bytes of the computed 8.
    qftest::StoredImage stored = qftest::MakeStoredImage(5, 2, 8, 5);
    // Width 5 at 8 bits computes a stride of 8 while 5 bytes are stored, so each row's first 5
    // bytes come from the stream.
    QfImage* image = ReadBody(qftest::ImageChunkBody(stored));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->stride, 8);
    EXPECT_EQ(0, std::memcmp(image->pixels, stored.rows.data(), 5));
    EXPECT_EQ(0, std::memcmp(image->pixels + 8, stored.rows.data() + 5, 5));
    // The rest of each row is index 0, not whatever the block held.
    const uint8_t zeros[3] = {};
    EXPECT_EQ(0, std::memcmp(image->pixels + 5, zeros, 3));
    EXPECT_EQ(0, std::memcmp(image->pixels + 13, zeros, 3));
    EXPECT_EQ(0, std::memcmp(image->palette, stored.palette.data(), 1024));
    QfImageDestroy(image);
}

// A 4-bit palette has 16 entries, so index 16 at x = 4 of the second row is refused with
// qfERRIMAGEDEPTH, and nothing allocated for it stays live.
TEST_F(ImageTest, FourBitChunkWithAnIndexBeyondItsPaletteIsRefused) {
    qftest::StoredImage stored = qftest::MakeStoredImage(5, 2, 4);
    stored.rows[stored.stride + 4] = 16;
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(ReadBody(qftest::ImageChunkBody(stored)), nullptr);
    EXPECT_EQ(TakeError(), qfERRIMAGEDEPTH);
    EXPECT_EQ(QfCountingAllocator::live, live);
    // Padding bytes beyond the width are not indices.
    stored.rows[stored.stride + 4] = 15;
    // Byte 6 of the row lies past width 5, in the padding, so 0xFF there is accepted.
    stored.rows[stored.stride + 6] = 0xFF;
    QfImage* image = ReadBody(qftest::ImageChunkBody(stored));
    ASSERT_NE(image, nullptr);
    QfImageDestroy(image);
}

// Headers the reader must refuse without allocating what they ask for.
TEST_F(ImageTest, MalformedChunksAreRefusedAndLeaveNothing) {
    // Each case writes a 16-byte struct of width, height, depth and stored stride, followed by 64
    // zero bytes.
    struct Case {
        const char* what;
        int32_t width, height, depth, stride;
    };
    // Width 0x20000000 at 32 bits needs a 2^31-byte stride, beyond int32. 0x4000 pixels at 32 bits
    // over 0x40000 rows is 2^34 bytes. Four rows of stride 0x7FFFFFFF overflow as well. 2048 rows
    // of 8192 bytes are far more than the 64 bytes present.
    const Case cases[] = {
        {"depth 16", 2, 2, 16, 8},         {"depth 0", 2, 2, 0, 8},
        {"depth 64", 2, 2, 64, 8},         {"depth -8", 2, 2, -8, 8},
        {"width 0", 0, 2, 32, 8},          {"negative width", -4, 2, 32, 8},
        {"negative height", 2, -1, 32, 8}, {"negative stride", 2, 2, 32, -8},
        {"zero stride", 2, 2, 32, 0},      {"stride overflow", 0x20000000, 2, 32, 8},
        {"rows overflow", 0x4000, 0x40000, 32, 0x10000}, {"huge stored stride", 1, 4, 8, 0x7FFFFFFF},
        {"rows the stream does not hold", 2048, 2048, 32, 8192},
        {"stride narrower than a 32-bit row's pixels", 2, 2, 32, 4},
        {"stride narrower than an 8-bit row's pixels", 5, 2, 8, 4},
        {"stride narrower than a 4-bit row's pixels", 5, 2, 4, 4},
        {"a 2^27-pixel row stored in one byte", 0x8000000, 1, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes body;
        qftest::PutChunkHeader(body, qfCHUNKSTRUCT, 16);
        for (int32_t v : {c.width, c.height, c.depth, c.stride}) qftest::Put32(body, static_cast<uint32_t>(v));
        body.resize(body.size() + 64, 0);
        const int64_t before = QfCountingAllocator::allocations;
        EXPECT_EQ(ReadBody(body), nullptr);
        // Every case reports qfERRIMAGEDEPTH, whatever field is bad.
        EXPECT_EQ(TakeError(), qfERRIMAGEDEPTH);
        // Only the stream record was allocated.
        EXPECT_EQ(QfCountingAllocator::allocations - before, 1);
    }
}

// The struct chunk is declared 8 bytes long, short of the four 32-bit fields. Only that some error
// is recorded is checked.
TEST_F(ImageTest, ShortStructIsRefused) {
    Bytes body;
    qftest::PutChunkHeader(body, qfCHUNKSTRUCT, 8);
    for (int32_t v : {2, 2, 32, 8}) qftest::Put32(body, static_cast<uint32_t>(v));
    EXPECT_EQ(ReadBody(body), nullptr);
    EXPECT_NE(TakeError(), 0u);
}

// For each depth and stored stride, every proper prefix of a valid body must fail with nothing
// left allocated, and then the whole body must read.
TEST_F(ImageTest, EveryTruncationFailsCleanly) {
    for (int32_t depth : {4, 8, 32}) {
        for (int32_t stride : {0, 16, 3}) {
            // A stride of 3 holds the 3 pixels of a palettised row only.
            if (depth == 32 && stride == 3) continue;
            const qftest::StoredImage stored = qftest::MakeStoredImage(3, 4, depth, stride);
            const Bytes whole = qftest::ImageChunkBody(stored);
            for (size_t n = 0; n < whole.size(); ++n) {
                const int64_t live = QfCountingAllocator::live;
                ASSERT_EQ(ReadBody(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))), nullptr)
                    << "depth " << depth << " prefix " << n;
                ASSERT_EQ(QfCountingAllocator::live, live) << n;
                // Clears the recorded error so the next prefix starts clean.
                TakeError();
            }
            QfImage* image = ReadBody(whole);
            ASSERT_NE(image, nullptr);
            QfImageDestroy(image);
        }
    }
}

// The callback frees any image it got and reports whether the read succeeded.
TEST_F(ImageTest, EveryAllocationFailureFailsCleanly) {
    const Bytes body = qftest::ImageChunkBody(qftest::MakeStoredImage(3, 4, 8));
    SweepAllocationFailures([&](int64_t) {
        QfImage* image = ReadBody(body);
        if (image) QfImageDestroy(image);
        return image != nullptr;
    });
}

}  // namespace
