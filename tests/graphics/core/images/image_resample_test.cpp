// Area-averaging resampling.
#include "graphics/core/images/image_resample.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/core/images/image.h"
#include "tests/graphics/core/image_engine.h"

namespace {

// Fixture for the resampling tests. Its helpers treat every image as 32 bits deep with four bytes
// per pixel, so they fit only images made by Make or by QfImageCreateResampled.
class ImageResampleTest : public qftest::ImageEngine {
protected:
    // Creates a 32-bit image of the given size and gives it a pixel block. The pixel contents are
    // left for each test to set.
    static QfImage* Make(int32_t width, int32_t height) {
        QfImage* image = QfImageCreate(width, height, 32);
        QfImageAllocatePixels(image);
        return image;
    }
    // Rows lie stride bytes apart and each pixel takes four bytes, so channel c of (x, y) sits at
    // offset y * stride + 4x + c.
    static uint8_t* At(QfImage* image, int32_t x, int32_t y) { return image->pixels + y * image->stride + 4 * x; }
    // Sets every channel of every pixel from a callback of position and channel. The tests pass
    // lambdas without captures, which convert to this function pointer.
    static void Fill(QfImage* image, uint8_t (*colour)(int32_t x, int32_t y, int c)) {
        for (int32_t y = 0; y < image->height; ++y) {
            for (int32_t x = 0; x < image->width; ++x) {
                for (int c = 0; c < 4; ++c) At(image, x, y)[c] = colour(x, y, c);
            }
        }
    }
    // Averages channel c over all pixels, so a resampled image's mean colour can be compared with
    // its source's.
    static double Mean(QfImage* image, int c) {
        double sum = 0;
        for (int32_t y = 0; y < image->height; ++y) {
            for (int32_t x = 0; x < image->width; ++x) sum += At(image, x, y)[c];
        }
        return sum / (image->width * image->height);
    }
};

// The expected value models the fixed-point box weights rather than a plain four-way average. For
// channel 0, row0 is about 50.0 and row1 about 120.0, which combine to about 85.0 and round to 85.
TEST_F(ImageResampleTest, TwoByTwoToOneAveragesTheFourPixels) {
    QfImage* source = Make(2, 2);
    const uint8_t pixels[4][4] = {{0, 100, 200, 255}, {100, 100, 0, 255}, {200, 0, 100, 0}, {40, 60, 80, 100}};
    for (int i = 0; i < 4; ++i) std::memcpy(At(source, i % 2, i / 2), pixels[i], 4);
    QfImage* destination = Make(1, 1);
    // Resampling into an existing image returns that destination on success; the refusal test
    // shows nullptr on failure.
    ASSERT_EQ(QfImageResample(destination, source), destination);
    for (int c = 0; c < 4; ++c) {
        // Weights 1 and 0.99998 (the box ends one fixed-point step short).
        const double row0 = (pixels[0][c] + pixels[1][c] * (65535.0 / 65536)) / (131071.0 / 65536);
        // Each row is divided by its weight sum, 1 + 65535/65536 = 131071/65536, so a flat row
        // keeps its value.
        const double row1 = (pixels[2][c] + pixels[3][c] * (65535.0 / 65536)) / (131071.0 / 65536);
        // The two row means are combined vertically with the same pair of weights and the same
        // divisor.
        const double mean = (row0 + row1 * (65535.0 / 65536)) / (131071.0 / 65536);
        // Adding 0.5 before truncating gives round-to-nearest for these non-negative means.
        EXPECT_EQ(At(destination, 0, 0)[c], static_cast<int>(mean + 0.5)) << c;
    }
    QfImageDestroy(destination);
    QfImageDestroy(source);
}

// Scaling a single pixel up makes every destination box cover only that pixel, so all 35 outputs
// must equal it byte for byte.
TEST_F(ImageResampleTest, OnePixelScaledUpIsCopiedEverywhere) {
    QfImage* source = Make(1, 1);
    const uint8_t pixel[4] = {12, 34, 56, 78};
    std::memcpy(source->pixels, pixel, 4);
    // QfImageCreateResampled allocates the destination itself, and the test destroys it.
    QfImage* destination = QfImageCreateResampled(source, 7, 5);
    ASSERT_NE(destination, nullptr);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(0, std::memcmp(At(destination, x, y), pixel, 4)) << x << "," << y;
    }
    QfImageDestroy(destination);
    QfImageDestroy(source);
}

// Area averaging should keep the mean colour. A flat image gets a bound of 0.01; the checkerboard
// alternates far-apart values, so per-pixel rounding at uneven ratios moves its mean more, and it
// gets a bound of 1.5.
TEST_F(ImageResampleTest, FlatAndCheckeredImagesKeepTheirMeanColour) {
    struct Size {
        int32_t width, height;
    };
    // The sizes cover exact downscales (32x32, 16x8), uneven ratios (21x13, 7x64), an upscale
    // (100x70) and the identity (64x64).
    const Size sizes[] = {{32, 32}, {16, 8}, {21, 13}, {100, 70}, {64, 64}, {7, 64}};
    QfImage* flat = Make(64, 64);
    Fill(flat, [](int32_t, int32_t, int c) { return static_cast<uint8_t>(40 + 50 * c); });
    QfImage* checker = Make(64, 64);
    // Channel c alternates between 255 - 60c and 20c with the parity of x + y; for example,
    // channel 1 alternates between 195 and 20.
    Fill(checker, [](int32_t x, int32_t y, int c) { return static_cast<uint8_t>(((x + y) & 1) ? 255 - c * 60 : c * 20); });
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        QfImage* a = QfImageCreateResampled(flat, size.width, size.height);
        QfImage* b = QfImageCreateResampled(checker, size.width, size.height);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(Mean(a, c), Mean(flat, c), 0.01);
            EXPECT_NEAR(Mean(b, c), Mean(checker, c), 1.5);
        }
        QfImageDestroy(b);
        QfImageDestroy(a);
    }
    QfImageDestroy(checker);
    QfImageDestroy(flat);
}

TEST_F(ImageResampleTest, EverySmallSizePairStaysInsideTheSourceAndKeepsAFlatColour) {
    // Up, down and mixed scales with uneven ratios: every box ends inside
    // the source (its block is exact, so a read past it is caught) and its
    // weights sum to the divisor.
    for (int32_t sw = 1; sw <= 7; ++sw) {
        for (int32_t sh = 1; sh <= 7; ++sh) {
            QfImage* source = Make(sw, sh);
            Fill(source, [](int32_t, int32_t, int c) { return static_cast<uint8_t>(10 + 70 * c); });
            // Destination widths 1, 3, ..., 15 and heights 1, 4, ..., 13 against source sides 1 to
            // 7 give up, down and equal scales on each axis.
            for (int32_t dw = 1; dw <= 15; dw += 2) {
                for (int32_t dh = 1; dh <= 15; dh += 3) {
                    QfImage* resampled = QfImageCreateResampled(source, dw, dh);
                    ASSERT_NE(resampled, nullptr) << sw << "x" << sh << " to " << dw << "x" << dh;
                    for (int32_t y = 0; y < dh; ++y) {
                        for (int32_t x = 0; x < dw; ++x) {
                            for (int c = 0; c < 4; ++c) {
                                // A flat source must come back flat within 1. A box whose weights
                                // failed to sum to the divisor would shift the value.
                                ASSERT_NEAR(At(resampled, x, y)[c], 10 + 70 * c, 1)
                                    << sw << "x" << sh << " to " << dw << "x" << dh << " at " << x << "," << y;
                            }
                        }
                    }
                    QfImageDestroy(resampled);
                }
            }
            QfImageDestroy(source);
        }
    }
}

// The gamma-corrected flag on the source must appear on a destination made by
// QfImageCreateResampled.
TEST_F(ImageResampleTest, GammaFlagIsCarriedOver) {
    QfImage* source = Make(4, 4);
    // Four 4-byte pixels per row over four rows make the 64 bytes set here.
    std::memset(source->pixels, 9, 64);
    source->flags |= qfIMAGEGAMMACORRECTED;
    QfImage* destination = QfImageCreateResampled(source, 2, 2);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->flags & qfIMAGEGAMMACORRECTED, qfIMAGEGAMMACORRECTED);
    QfImageDestroy(destination);
    QfImageDestroy(source);
}

// Each refusal records an error that TakeError reads back and clears before the next call is
// checked.
TEST_F(ImageResampleTest, ZeroSizesAndScalesBeyondFixedPointAreRefused) {
    QfImage* source = Make(2, 2);
    std::memset(source->pixels, 0, 16);
    QfImage* empty = QfImageCreate(0, 3, 32);
    QfImageAllocatePixels(empty);
    EXPECT_EQ(QfImageResample(empty, source), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    EXPECT_EQ(QfImageResample(source, empty), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    QfImageDestroy(empty);
    QfImage* one = Make(1, 1);
    // A 70000-pixel destination from a 1-pixel source is a scale the test name places beyond fixed
    // point; it is refused as a bad argument.
    QfImage* wide = Make(70000, 1);
    EXPECT_EQ(QfImageResample(wide, one), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    QfImageDestroy(wide);
    QfImageDestroy(one);
    // The 8-bit destination has no pixel block, and it is refused on its depth with
    // qfERRIMAGEDEPTHOPERATION.
    QfImage* indexed = QfImageCreate(2, 2, 8);
    EXPECT_EQ(QfImageResample(indexed, source), nullptr);
    EXPECT_EQ(TakeError(), qfERRIMAGEDEPTHOPERATION);
    QfImageDestroy(indexed);
    QfImageDestroy(source);
}

// A 4-bit source is resampled through a temporary copy. Palette entry 3 has green 200, so the
// single output pixel's green must be 200.
TEST_F(ImageResampleTest, PalettisedSourcesGoThroughATemporaryCopy) {
    QfImage* source = QfImageCreate(2, 2, 4);
    QfImageAllocatePixels(source);
    // A 4-bit palette has 16 entries of four bytes, which makes 64 bytes.
    std::memset(source->palette, 0, 64);
    source->palette[4 * 3 + 1] = 200;
    // Palettised rows hold one index per byte (see the stride table in the image tests), so this
    // sets every pixel to index 3.
    std::memset(source->pixels, 3, static_cast<size_t>(source->stride) * 2);
    QfImage* resampled = QfImageCreateResampled(source, 1, 1);
    ASSERT_NE(resampled, nullptr);
    EXPECT_EQ(resampled->pixels[1], 200);
    QfImageDestroy(resampled);
    // Failing each of the first four allocations in turn must yield nullptr and leave the live
    // allocation count unchanged, so the temporary copy and the destination are released on every
    // failure path.
    for (int64_t k = 1; k <= 4; ++k) {
        const int64_t live = QfCountingAllocator::live;
        // FailAllocation(k) arms the k-th allocation to fail, and FailAllocation(0) disarms it
        // before the count is compared.
        FailAllocation(k);
        EXPECT_EQ(QfImageCreateResampled(source, 1, 1), nullptr) << k;
        FailAllocation(0);
        EXPECT_EQ(QfCountingAllocator::live, live) << k;
    }
    QfImageDestroy(source);
}

}  // namespace
