// The palette quantiser: exact palettes for few colours, tree order, leaf
// means, box splitting bounds, mapping and packing.
#include "graphics/core/images/palette_quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "graphics/core/images/image.h"
#include "tests/graphics/core/image_engine.h"

namespace {

using Colour = std::array<uint8_t, 4>;

// TearDown deinitialises the quantiser only after Init succeeded, so a test that stops earlier
// never deinitialises a quantiser it never set up.
class PaletteQuantizerTest : public qftest::ImageEngine {
protected:
    void TearDown() override {
        if (initialised_) QfPaletteQuantizerDeinit(&quantizer_);
        ImageEngine::TearDown();
    }
    void Init() {
        ASSERT_EQ(QfPaletteQuantizerInit(&quantizer_), 1);
        initialised_ = true;
    }
    // Builds a 32-bit image from pixels in row-major order; pixels must hold width * height
    // colours.
    static QfImage* MakeImage(int32_t width, int32_t height, const std::vector<Colour>& pixels) {
        QfImage* image = QfImageCreate(width, height, 32);
        QfImageAllocatePixels(image);
        for (int32_t i = 0; i < width * height; ++i) {
            std::memcpy(image->pixels + (i / width) * image->stride + 4 * (i % width), pixels[static_cast<size_t>(i)].data(), 4);
        }
        return image;
    }
    static Colour At(const QfImage* image, int32_t x, int32_t y) {
        Colour c;
        std::memcpy(c.data(), image->pixels + y * image->stride + 4 * x, 4);
        return c;
    }
    // Indices of every pixel, one per byte.
    std::vector<uint8_t> Map(const QfImage* image) {
        // Filled with 0xEE first so indices the mapper leaves unwritten stand out.
        std::vector<uint8_t> indices(static_cast<size_t>(image->width * image->height), 0xEE);
        QfPaletteQuantizerMapImage(indices.data(), image->width, 8, 0, &quantizer_, image);
        return indices;
    }
    // A photo-like picture: smooth ramps with a ripple.
    static std::vector<Colour> Gradient(int32_t width, int32_t height) {
        std::vector<Colour> pixels;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // The ripple adds up to 22 * 3 to blue in a stepped pattern, so the image holds
                // many colours rather than three smooth ramps.
                const int ripple = (x * y / 7) % 23;
                pixels.push_back({static_cast<uint8_t>(x * 255 / (width - 1)), static_cast<uint8_t>(y * 255 / (height - 1)),
                                  static_cast<uint8_t>((x + y) * 127 / (width + height) + ripple * 3), 255});
            }
        }
        return pixels;
    }

    // Value-initialised, so the quantiser is zeroed before Init.
    QfPaletteQuantizer quantizer_{};
    bool initialised_ = false;
};

// Key order of the tree walk: bits 7 to 2 of red, green, blue, alpha interleaved.
uint32_t TreeOrder(const Colour& c) {
    // Builds a 24-bit key: for each bit from 7 down to 2, one bit from each of red, green, blue
    // and alpha. Colours that differ only in their low two bits share a key; (4, 0, 0, 0) gives 8.
    uint32_t order = 0;
    for (int bit = 7; bit >= 2; --bit) {
        for (int channel = 0; channel < 4; ++channel) order = order << 1 | ((c[static_cast<size_t>(channel)] >> bit) & 1u);
    }
    return order;
}

// Colours are drawn until 256 distinct keys exist, so each has its own leaf and the palette can
// hold every one exactly.
TEST_F(PaletteQuantizerTest, FewColoursGiveAnExactPalette) {
    // 256 colours in 256 different leaves.
    std::mt19937 random(7);
    std::vector<Colour> colours;
    std::set<uint32_t> cells;
    while (colours.size() < 256) {
        Colour c{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                 static_cast<uint8_t>(random())};
        if (cells.insert(TreeOrder(c)).second) colours.push_back(c);
    }
    std::vector<Colour> pixels;
    // 11 is coprime with 256, so (i * 11) % 256 visits every colour, four times across 1024
    // pixels.
    for (int i = 0; i < 32 * 32; ++i) pixels.push_back(colours[static_cast<size_t>((i * 11) % 256)]);
    QfImage* image = MakeImage(32, 32, pixels);
    Init();
    ASSERT_EQ(QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f), 1);
    uint8_t palette[256][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 256, &quantizer_), 256);
    const std::vector<uint8_t> indices = Map(image);
    for (int32_t i = 0; i < 32 * 32; ++i) {
        const Colour original = At(image, i % 32, i / 32);
        ASSERT_EQ(0, std::memcmp(palette[indices[static_cast<size_t>(i)]], original.data(), 4)) << i;
    }
    QfImageDestroy(image);
}

// Ten leaves give ten entries in ascending TreeOrder, and entries 10 to 255 are zeroed over the
// 0xAB fill.
TEST_F(PaletteQuantizerTest, TenColoursComeInTreeOrderAndTheRestIsZero) {
    std::vector<Colour> colours = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255}, {12, 34, 56, 78},
                                   {200, 100, 50, 0},  {1 << 2, 0, 0, 0},  {0, 0, 0, 0},     {128, 128, 128, 128},
                                   {64, 192, 32, 255}, {255, 255, 255, 255}};
    QfImage* image = MakeImage(10, 1, colours);
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    uint8_t palette[256][4];
    std::memset(palette, 0xAB, sizeof palette);
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 256, &quantizer_), 10);
    std::sort(colours.begin(), colours.end(), [](const Colour& a, const Colour& b) { return TreeOrder(a) < TreeOrder(b); });
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(0, std::memcmp(palette[i], colours[i].data(), 4)) << i;
    for (size_t i = 10; i < 256; ++i) {
        for (int c = 0; c < 4; ++c) ASSERT_EQ(palette[i][c], 0) << i;
    }
    QfImageDestroy(image);
}

// The two pixels differ only in their low two bits, so they share one leaf, whose entry is their
// mean; red, for example, is (100 + 103) / 2 = 101.5, within 1.
TEST_F(PaletteQuantizerTest, ColoursDifferingInTheLowTwoBitsShareTheirMean) {
    QfImage* image = MakeImage(2, 1, {{100, 100, 100, 255}, {103, 101, 102, 252}});
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    uint8_t palette[4][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 4, &quantizer_), 1);
    const float means[4] = {101.5f, 100.5f, 101.0f, 253.5f};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(palette[0][c], means[c], 1.0) << c;
    EXPECT_EQ(Map(image), (std::vector<uint8_t>{0, 0}));
    QfImageDestroy(image);
}

TEST_F(PaletteQuantizerTest, GradientStaysWithinItsErrorBound) {
    const int32_t width = 128, height = 96;
    QfImage* image = MakeImage(width, height, Gradient(width, height));
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    uint8_t palette[256][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 256, &quantizer_), 256);
    const std::vector<uint8_t> indices = Map(image);
    // Errors weighted by each channel's share of luminance, as the quantiser weighs them.
    const double share[4] = {0.299, 0.587, 0.114, 0.0};
    double error = 0.0;
    // For each palette entry, this accumulates the four channel sums and, in slot 4, the member
    // count.
    std::vector<std::array<double, 5>> members(256, {0, 0, 0, 0, 0});
    for (int32_t i = 0; i < width * height; ++i) {
        const uint8_t index = indices[static_cast<size_t>(i)];
        const Colour original = At(image, i % width, i / width);
        for (int c = 0; c < 4; ++c) {
            error += share[c] * std::abs(static_cast<int>(original[c]) - static_cast<int>(palette[index][c]));
            members[index][static_cast<size_t>(c)] += original[c];
        }
        members[index][4] += 1;
    }
    const double meanError = error / (width * height);
    // 5.5 measured; a uniform 8 x 8 x 4 palette would give about 9.
    EXPECT_LT(meanError, 6.5);
    // Each entry is the mean of its members, within rounding.
    for (size_t i = 0; i < 256; ++i) {
        // Entries no pixel mapped to have no members and no mean to compare.
        if (members[i][4] == 0) continue;
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(palette[i][c], members[i][static_cast<size_t>(c)] / members[i][4], 1.5) << i;
    }
    QfImageDestroy(image);
}

TEST_F(PaletteQuantizerTest, CutSearchFollowsTheHalfWithTheLargerError) {
    // Reds 120, 136 and 252 (6-bit cells 30, 34 and 63), two entries. The
    // first cut tried (cell 32) parts 120 from the other two; the upper half
    // holds the larger error, so the search moves up and finds the better
    // cut at 48, which keeps 120 and 136 together.
    QfImage* image = MakeImage(3, 1, {{120, 0, 0, 255}, {136, 0, 0, 255}, {252, 0, 0, 255}});
    // The mapping must put 120 and 136 on entry 0, whose red is their mean 128, and 252 on entry
    // 1.
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    uint8_t palette[2][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 2, &quantizer_), 2);
    const int expected[2][4] = {{128, 0, 0, 255}, {252, 0, 0, 255}};
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(palette[i][c], expected[i][c], 1) << i << " " << c;
    }
    EXPECT_EQ(Map(image), (std::vector<uint8_t>{0, 0, 1}));
    QfImageDestroy(image);
}

// A request for 1000 entries yields at most 256 and writes nothing past entry 255, which keeps its
// 0xAB fill.
TEST_F(PaletteQuantizerTest, MoreThanTwoHundredFiftySixColoursAreLimitedToTheBoxes) {
    QfImage* image = MakeImage(64, 64, Gradient(64, 64));
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    std::vector<std::array<uint8_t, 4>> palette(1024, {0xAB, 0xAB, 0xAB, 0xAB});
    EXPECT_EQ(QfPaletteQuantizerMakePalette(reinterpret_cast<uint8_t(*)[4]>(palette.data()), 1000, &quantizer_), 256);
    for (size_t i = 256; i < palette.size(); ++i) ASSERT_EQ(palette[i][0], 0xAB) << i;
    QfImageDestroy(image);
}

// With 16 entries requested, every mapped index must be below 16.
TEST_F(PaletteQuantizerTest, FewerPaletteEntriesThanLeaves) {
    QfImage* image = MakeImage(64, 64, Gradient(64, 64));
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    uint8_t palette[16][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 16, &quantizer_), 16);
    for (uint8_t index : Map(image)) ASSERT_LT(index, 16);
    QfImageDestroy(image);
}

// (250, 250, 250, 255) was added and maps to its entry 1, after (10, 10, 10, 255) in tree order.
// (0, 128, 255, 0) was never added and maps to 0.
TEST_F(PaletteQuantizerTest, ColoursNeverAddedMapToZero) {
    QfImage* seen = MakeImage(2, 1, {{10, 10, 10, 255}, {250, 250, 250, 255}});
    QfImage* unseen = MakeImage(2, 1, {{250, 250, 250, 255}, {0, 128, 255, 0}});
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, seen, 1.0f);
    uint8_t palette[256][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 256, &quantizer_), 2);
    EXPECT_EQ(Map(unseen), (std::vector<uint8_t>{1, 0}));
    QfImageDestroy(unseen);
    QfImageDestroy(seen);
}

// The entries come in tree order: black 0, red 1, white 2. In packed mode, pixel 0 goes to the low
// nibble of byte 0 and pixel 1 to its high nibble. Pixel 2 goes to the low nibble of byte 1,
// keeping its 0xA high nibble, and byte 2 stays 0x55. Unpacked mode writes one index per byte and
// leaves byte 3 at 9.
TEST_F(PaletteQuantizerTest, PackedFourBitRowsPutTheFirstPixelInTheLowNibble) {
    QfImage* image = MakeImage(3, 1, {{0, 0, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 255}});
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    uint8_t palette[16][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 16, &quantizer_), 3);
    uint8_t packed[4] = {0x00, 0xA0, 0x55, 0x55};
    QfPaletteQuantizerMapImage(packed, 4, 4, 1, &quantizer_, image);
    EXPECT_EQ(packed[0], 0x10);  // indices 0 and 1
    EXPECT_EQ(packed[1], 0xA2);  // index 2, the high nibble kept
    EXPECT_EQ(packed[2], 0x55);
    uint8_t unpacked[4] = {9, 9, 9, 9};
    QfPaletteQuantizerMapImage(unpacked, 4, 4, 0, &quantizer_, image);
    EXPECT_EQ(unpacked[0], 0);
    EXPECT_EQ(unpacked[1], 1);
    EXPECT_EQ(unpacked[2], 2);
    EXPECT_EQ(unpacked[3], 9);
    QfImageDestroy(image);
}

// An 8-bit image is read through its palette: indices 200 and 7 add red and blue, giving two
// entries, and pixels with equal indices map to the same entry.
TEST_F(PaletteQuantizerTest, PalettisedImagesAreAddedAndMappedThroughTheirPalette) {
    QfImage* image = QfImageCreate(4, 1, 8);
    QfImageAllocatePixels(image);
    std::memset(image->palette, 0, 1024);
    const uint8_t red[4] = {255, 0, 0, 255};
    const uint8_t blue[4] = {0, 0, 255, 255};
    std::memcpy(image->palette + 4 * 200, red, 4);
    std::memcpy(image->palette + 4 * 7, blue, 4);
    const uint8_t pixels[4] = {200, 7, 7, 200};
    std::memcpy(image->pixels, pixels, 4);
    Init();
    QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f);
    uint8_t palette[256][4];
    ASSERT_EQ(QfPaletteQuantizerMakePalette(palette, 256, &quantizer_), 2);
    const std::vector<uint8_t> indices = Map(image);
    EXPECT_EQ(0, std::memcmp(palette[indices[0]], red, 4));
    EXPECT_EQ(0, std::memcmp(palette[indices[1]], blue, 4));
    EXPECT_EQ(indices[0], indices[3]);
    QfImageDestroy(image);
}

// When the third allocation fails during AddImage, it returns 0, and TearDown still deinitialises
// the quantiser.
TEST_F(PaletteQuantizerTest, NodeAllocationFailureIsReportedAndEverythingIsFreed) {
    QfImage* image = MakeImage(64, 64, Gradient(64, 64));
    Init();
    FailAllocation(3);
    EXPECT_EQ(QfPaletteQuantizerAddImage(&quantizer_, image, 1.0f), 0);
    // Disarms the failure so the cleanup allocations that follow succeed.
    FailAllocation(0);
    QfImageDestroy(image);
}

}  // namespace
