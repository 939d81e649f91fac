// The BMP reader: every bit count, both header kinds, RLE8 and malformed or
// truncated files.
#include "graphics/toolkits/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/core/images/image.h"
#include "tests/graphics/toolkits/image_file_reader_test.h"
#include "tests/graphics/toolkits/bmp_writer.h"

namespace {

using qftest::BmpFile;
using qftest::PadRows;
using qftest::WriteBmp;

// Fixture that reads byte vectors through QfImageReadBmpStream. Its helpers read pixels and
// palette entries back as 0xRRGGBBAA, so expected colours can be written as single constants.
class BmpReaderTest : public qftest::ImageFileReaderTest {
protected:
    static QfImage* Read(const std::vector<uint8_t>& bytes) {
        return ReadWith(QfImageReadBmpStream, bytes);
    }
    // Rows are stride bytes apart. A pixel takes 4 bytes at depth 32 and 1 byte at any other
    // depth, so a 4-bit image holds one index per byte.
    static const uint8_t* Pixel(const QfImage* image, int x, int y) {
        const int bytes = image->depth == 32 ? 4 : 1;
        return image->pixels + static_cast<size_t>(y) * image->stride + x * bytes;
    }
    // Packs the four bytes of a 32-bit pixel in stored order, R, G, B, A; opaque red reads
    // 0xFF0000FF.
    static uint32_t Rgba(const QfImage* image, int x, int y) {
        const uint8_t* p = Pixel(image, x, y);
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // Palette entries are four bytes each in the same order, so entry 1 starts at palette + 4.
    static uint32_t Entry(const QfImage* image, int i) {
        const uint8_t* p = image->palette + i * 4;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
};

// Rows are given bottom first, so the image's row 0 is the second row given. Its bytes 9,8,7 are
// stored blue first and read 0x070809FF. Each 9-byte row pads to 12, which gives the 24 bytes
// checked. Alpha is 0xFF.
TEST_F(BmpReaderTest, TwentyFourBitRowsArePaddedAndStoredBottomUp) {
    BmpFile f;
    f.width = 3;
    f.height = 2;
    // bottom row: red, green, blue; top row: white, black, grey (blue, green, red order)
    f.pixels = PadRows({{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 255, 255, 0, 0, 0, 9, 8, 7}});
    ASSERT_EQ(f.pixels.size(), 24u);
    QfImage* image = Read(WriteBmp(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(Rgba(image, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Rgba(image, 1, 0), 0x000000FFu);
    EXPECT_EQ(Rgba(image, 2, 0), 0x070809FFu);
    EXPECT_EQ(Rgba(image, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(Rgba(image, 1, 1), 0x00FF00FFu);
    EXPECT_EQ(Rgba(image, 2, 1), 0x0000FFFFu);
    QfImageDestroy(image);
}

// Bits are read most significant first: 0b10110000 gives 1,0,1,1,0,0,0,0 and the top two bits of
// 0b01000000 give 0,1. The image is widened to depth 4 with 16 entries. The file's two colours get
// alpha 0xFF, and entry i for i from 2 holds i,i,i,255, so entry 2 is 0x020202FF.
TEST_F(BmpReaderTest, OneBitGivesIndicesAndASixteenEntryPalette) {
    BmpFile f;
    f.bitCount = 1;
    f.width = 10;
    f.height = 1;
    f.palette = {0x102030, 0xA0B0C0};
    f.pixels = PadRows({{0b10110000, 0b01000000}});
    QfImage* image = Read(WriteBmp(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    const std::vector<uint8_t> expected{1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(image->pixels, image->pixels + 10), expected);
    EXPECT_EQ(Entry(image, 0), 0x102030FFu);
    EXPECT_EQ(Entry(image, 1), 0xA0B0C0FFu);
    // Entries the file does not give are the grey ramp, never old memory.
    for (int i = 2; i < 16; ++i) EXPECT_EQ(Entry(image, i), uint32_t(i) * 0x01010100u + 255) << i;
    QfImageDestroy(image);
}

// Width 3 takes F and 1 from 0xF1 and 7 from 0x70; the low nibble 0 lies past the width.
TEST_F(BmpReaderTest, FourBitTakesTheHighNibbleFirst) {
    BmpFile f;
    f.bitCount = 4;
    f.width = 3;
    f.palette.assign(16, 0x010203);
    f.pixels = PadRows({{0xF1, 0x70}});
    QfImage* image = Read(WriteBmp(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    EXPECT_EQ(image->pixels[0], 0xF);
    EXPECT_EQ(image->pixels[1], 0x1);
    EXPECT_EQ(image->pixels[2], 0x7);
    QfImageDestroy(image);
}

// A coloursUsed of 0, or of 300 (more than 256), makes all 256 entries be read. Entry 7 holds red
// 7 and blue 255-7 = 0xF8. With coloursUsed 2 only two entries are read, so entry 2 is the ramp
// value 0x020202FF.
TEST_F(BmpReaderTest, EightBitColoursUsedOutsideItsRangeReadsAllEntries) {
    for (uint32_t used : {0u, 300u}) {
        BmpFile f;
        f.bitCount = 8;
        f.width = 2;
        f.coloursUsed = used;
        for (uint32_t i = 0; i < 256; ++i) f.palette.push_back(i << 16 | (255 - i));
        f.pixels = PadRows({{255, 7}});
        QfImage* image = Read(WriteBmp(f));
        ASSERT_NE(image, nullptr) << used;
        EXPECT_EQ(image->depth, 8);
        EXPECT_EQ(image->pixels[0], 255);
        EXPECT_EQ(image->pixels[1], 7);
        EXPECT_EQ(Entry(image, 255), 0xFF0000FFu);
        EXPECT_EQ(Entry(image, 7), 0x0700F8FFu);
        QfImageDestroy(image);
    }
    BmpFile f;
    f.bitCount = 8;
    f.coloursUsed = 2;
    f.palette = {0x111111, 0x222222};
    f.pixels = PadRows({{1}});
    QfImage* image = Read(WriteBmp(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Entry(image, 1), 0x222222FFu);
    EXPECT_EQ(Entry(image, 2), 0x020202FFu);
    QfImageDestroy(image);
}

// A 16-bit file without bit fields holds 5-5-5 words (the top bit unused);
// bit fields may say 5-6-5 or 5-5-5 instead.
TEST_F(BmpReaderTest, SixteenAndFifteenBitWordsSplitIntoChannels) {
    // Without masks, a word is 5-5-5 and each channel is shifted up three bits, so 0x7C00 gives
    // red 0xF8. The top bit is dropped, so 0xF800 keeps only bits 11-14 (red 0xF0) and 0x8000 is
    // black. With 5-6-5 masks, green has six bits and 0x07E0 gives 0xFC. A bit count of 15 decodes
    // like 16 without masks.
    const std::vector<uint32_t> none;
    const std::vector<uint32_t> m565{0xF800, 0x07E0, 0x001F};
    const std::vector<uint32_t> m555{0x7C00, 0x03E0, 0x001F};
    struct Case {
        uint16_t bits;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint16_t word;
        uint32_t rgba;
    };
    const Case cases[] = {
        {16, 0, none, 0x7C00, 0xF80000FFu}, {16, 0, none, 0x03E0, 0x00F800FFu},
        {16, 0, none, 0x001F, 0x0000F8FFu}, {16, 0, none, 0xF800, 0xF00000FFu},
        {16, 0, none, 0x8000, 0x000000FFu},
        {16, 3, m565, 0xF800, 0xF80000FFu}, {16, 3, m565, 0x07E0, 0x00FC00FFu},
        {16, 3, m565, 0x001F, 0x0000F8FFu},
        {16, 3, m555, 0x7C00, 0xF80000FFu}, {16, 3, m555, 0x03E0, 0x00F800FFu},
        {15, 0, none, 0x7C00, 0xF80000FFu}, {15, 0, none, 0x03E0, 0x00F800FFu},
        {15, 0, none, 0x001F, 0x0000F8FFu},
    };
    for (const Case& c : cases) {
        BmpFile f;
        f.bitCount = c.bits;
        f.compression = c.compression;
        f.masks = c.masks;
        // The word is stored low byte first; PadRows pads it to four bytes.
        f.pixels = PadRows({{static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8)}});
        QfImage* image = Read(WriteBmp(f));
        ASSERT_NE(image, nullptr) << c.bits << " " << c.masks.size();
        EXPECT_EQ(Rgba(image, 0, 0), c.rgba) << c.bits << " " << c.masks.size() << " " << c.word;
        QfImageDestroy(image);
    }
}

// Masks after a 40-byte header and inside a longer one are read; layouts the
// converters do not serve are refused rather than decoded into wrong colours.
TEST_F(BmpReaderTest, BitFieldsOfOtherLayoutsAreRefused) {
    // One pixel: 16-bit files hold the word 0x7C1F, which 5-5-5 reads as 0xF800F8FF. 32-bit files
    // hold bytes 1,2,3,4, which the 8-8-8 masks read as red 3, green 2, blue 1.
    const auto make = [](uint16_t bits, std::vector<uint32_t> masks) {
        BmpFile f;
        f.bitCount = bits;
        f.compression = 3;
        f.masks = std::move(masks);
        f.pixels = bits == 16 ? std::vector<uint8_t>{0x1F, 0x7C, 0, 0} : std::vector<uint8_t>{1, 2, 3, 4};
        return f;
    };
    struct Case {
        const char* what;
        BmpFile file;
        uint32_t rgba;  // 0: refused
    };
    const Case cases[] = {
        {"32 bits, 8-8-8", make(32, {0xFF0000, 0xFF00, 0xFF}), 0x030201FFu},
        {"32 bits, blue first", make(32, {0xFF, 0xFF00, 0xFF0000}), 0},
        {"32 bits, shifted", make(32, {0xFF000000, 0xFF0000, 0xFF00}), 0},
        {"16 bits, 4-4-4", make(16, {0x0F00, 0x00F0, 0x000F}), 0},
        {"16 bits, no masks", make(16, {0, 0, 0}), 0},
        {"16 bits, 5-5-5", make(16, {0x7C00, 0x03E0, 0x001F}), 0xF800F8FFu},
    };
    // Each refused layout must return null with error 0x80000009. The allocator's live count must
    // end where it began, so a refusal leaves nothing allocated.
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        QfImage* image = Read(WriteBmp(c.file));
        if (c.rgba == 0) {
            EXPECT_EQ(image, nullptr) << c.what;
            EXPECT_EQ(TakeError(), 0x80000009u) << c.what;
        } else {
            ASSERT_NE(image, nullptr) << c.what;
            EXPECT_EQ(Rgba(image, 0, 0), c.rgba) << c.what;
            QfImageDestroy(image);
        }
        EXPECT_EQ(QfCountingAllocator::live, live) << c.what;
    }
    // A 108-byte header carries the masks at its offset 40.
    for (uint32_t red : {0x00FF0000u, 0x000000FFu}) {
        // A 108-byte header is written with zeroed extra space, then the masks are patched in low
        // byte first at file offset 14 + 40. The usual order decodes to 0x030201FF; swapping red
        // and blue is refused.
        BmpFile f;
        f.headerSize = 108;
        f.bitCount = 32;
        f.compression = 3;
        f.pixels = {1, 2, 3, 4};
        std::vector<uint8_t> bytes = WriteBmp(f);
        const uint32_t masks[3] = {red, 0xFF00, red == 0xFF ? 0xFF0000u : 0xFFu};
        for (int m = 0; m < 3; ++m) {
            for (int b = 0; b < 4; ++b) bytes[14 + 40 + m * 4 + b] = static_cast<uint8_t>(masks[m] >> (8 * b));
        }
        QfImage* image = Read(bytes);
        if (red == 0xFF) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(TakeError(), 0x80000009u);
        } else {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(Rgba(image, 0, 0), 0x030201FFu);
            QfImageDestroy(image);
        }
    }
}

// Bytes between the palette and the pixel-data offset are skipped exactly.
TEST_F(BmpReaderTest, AGapBeforeThePixelsIsSkipped) {
    // Gaps of 1, 2 and 7 bytes are filled with 0xEE, so any misplaced start would show in the
    // decoded indices.
    for (int64_t gap : {1, 2, 7}) {
        BmpFile f;
        f.bitCount = 8;
        f.width = 4;
        f.palette.assign(256, 0x010203);
        f.pixels = {11, 22, 33, 44};
        // The 14-byte file header, the 40-byte header and 256 four-byte entries come before the
        // gap.
        f.pixelOffset = 14 + 40 + 256 * 4 + gap;
        std::vector<uint8_t> bytes = WriteBmp(f);
        for (int64_t i = 0; i < gap; ++i) bytes[static_cast<size_t>(f.pixelOffset - 1 - i)] = 0xEE;
        QfImage* image = Read(bytes);
        ASSERT_NE(image, nullptr) << gap;
        EXPECT_EQ(std::vector<uint8_t>(image->pixels, image->pixels + 4), (std::vector<uint8_t>{11, 22, 33, 44}))
            << gap;
        QfImageDestroy(image);
    }
}

// A 32-bit pixel is blue, green, red and a fourth byte. Alpha reads 0xFF whether that byte is 0 or
// 77.
TEST_F(BmpReaderTest, ThirtyTwoBitIgnoresTheReservedByte) {
    BmpFile f;
    f.bitCount = 32;
    f.width = 2;
    f.pixels = {1, 2, 3, 0, 4, 5, 6, 77};
    QfImage* image = Read(WriteBmp(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Rgba(image, 0, 0), 0x030201FFu);
    EXPECT_EQ(Rgba(image, 1, 0), 0x060504FFu);
    QfImageDestroy(image);
}

// The 12-byte core header stores width and height in two bytes each and palette entries in three
// bytes. The bottom row {1,2} lands in image row 1, so image row 0 starts with 3, and entry 4 is
// 0x040404FF.
TEST_F(BmpReaderTest, CoreHeaderHasSixteenBitSizesAndThreeBytePalette) {
    BmpFile f;
    f.headerSize = 12;
    f.bitCount = 8;
    f.width = 2;
    f.height = 2;
    for (uint32_t i = 0; i < 256; ++i) f.palette.push_back(i * 0x010101u);
    f.pixels = PadRows({{1, 2}, {3, 4}});
    QfImage* image = Read(WriteBmp(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels[0], 3);
    EXPECT_EQ(Pixel(image, 1, 1)[0], 2);
    EXPECT_EQ(Entry(image, 4), 0x040404FFu);
    QfImageDestroy(image);
}

// Builds an 8-bit file with compression 1, a zeroed 256-entry palette and the given stream as
// pixel data.
BmpFile Rle8(int32_t width, int32_t height, std::vector<uint8_t> data) {
    BmpFile f;
    f.bitCount = 8;
    f.compression = 1;
    f.width = width;
    f.height = height;
    f.palette.assign(256, 0);
    f.pixels = std::move(data);
    return f;
}

TEST_F(BmpReaderTest, Rle8RunsLiteralsAndEscapes) {
    // Row 0 (bottom): run of three 0x41, end of row. Row 1: literal of three
    // (with its pad byte), run of one, end of picture. Row 2 never reached.
    QfImage* image = Read(WriteBmp(Rle8(4, 3, {3, 0x41, 0, 0, 0, 3, 7, 8, 9, 0, 1, 5, 0, 1})));
    ASSERT_NE(image, nullptr);
    const auto row = [&](int y) { return std::vector<uint8_t>(Pixel(image, 0, y), Pixel(image, 4, y)); };
    // Image rows run top-down, so row(2) is the file's bottom row. Pixels no code writes stay 0:
    // the fourth pixel there and all of row 0.
    EXPECT_EQ(row(2), (std::vector<uint8_t>{0x41, 0x41, 0x41, 0}));
    EXPECT_EQ(row(1), (std::vector<uint8_t>{7, 8, 9, 5}));
    EXPECT_EQ(row(0), (std::vector<uint8_t>{0, 0, 0, 0}));
    QfImageDestroy(image);
}

TEST_F(BmpReaderTest, Rle8RunsAndLiteralsAreCutAtTheRowEnd) {
    // Runs of 255 and a literal of 5 in rows of width 2; more rows than the
    // picture's two follow.
    QfImage* image = Read(WriteBmp(
        Rle8(2, 2, {255, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 9, 9, 0, 0, 9, 9, 0, 0, 0, 1})));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 0, 1)[0], 1);
    EXPECT_EQ(Pixel(image, 1, 1)[0], 1);
    EXPECT_EQ(Pixel(image, 0, 0)[0], 1);
    EXPECT_EQ(Pixel(image, 1, 0)[0], 2);
    QfImageDestroy(image);
}

TEST_F(BmpReaderTest, Rle8OfWidePixelsConvertsNoOldMemory) {
    // One byte a pixel is decoded, but 16-bit pixels are converted from two:
    // the rest of the row buffer reads as zero, not as what malloc left.
    QfCountingAllocator::scribble = 0xA5;
    BmpFile f = Rle8(2, 1, {2, 0x7C, 0, 1});
    f.bitCount = 16;
    f.palette.clear();
    QfImage* image = Read(WriteBmp(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Rgba(image, 0, 0), 0xF818E0FFu);  // the 5-5-5 word 0x7C7C
    EXPECT_EQ(Rgba(image, 1, 0), 0x000000FFu);
    QfImageDestroy(image);
}

TEST_F(BmpReaderTest, Rle8DeltaFailsTheRead) {
    // The escape 0,2 with offsets 1,1 makes the whole read return null.
    EXPECT_EQ(Read(WriteBmp(Rle8(4, 2, {0, 2, 1, 1, 0, 1}))), nullptr);
}

// Each case must return null with its own error, and the live allocation count must not change.
// For "not BM", the pixel data is dropped and the second signature byte altered; the expected
// error value is 0.
TEST_F(BmpReaderTest, MalformedHeadersAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        BmpFile file;
        uint32_t error;
    };
    // Starts from a valid 1x1 8-bit file with 256 zero entries and one padded row, then applies a
    // single change.
    const auto with = [](auto change) {
        BmpFile f;
        f.bitCount = 8;
        f.palette.assign(256, 0);
        f.pixels = PadRows({{0}});
        change(f);
        return f;
    };
    const Case cases[] = {
        {"header size 0", with([](BmpFile& f) { f.headerSize = 0; }), 0x80000009u},
        {"header size 3", with([](BmpFile& f) { f.headerSize = 3; }), 0x80000009u},
        {"header size 39", with([](BmpFile& f) { f.headerSize = 39; }), 0x80000009u},
        {"header size 2000", with([](BmpFile& f) { f.headerSize = 2000; }), 0x80000009u},
        {"palette with header 64", with([](BmpFile& f) { f.headerSize = 64; }), 0x80000009u},
        {"width 0", with([](BmpFile& f) { f.width = 0; }), 0x80000016u},
        {"top-down", with([](BmpFile& f) { f.height = -1; }), 0x80000016u},
        {"huge", with([](BmpFile& f) { f.width = 100000; }), 0x80000016u},
        {"too many pixels", with([](BmpFile& f) { f.width = f.height = 16384; }), 0x80000016u},
        {"bit count 0", with([](BmpFile& f) { f.bitCount = 0; }), 0x80000008u},
        {"bit count 2", with([](BmpFile& f) { f.bitCount = 2; }), 0x80000008u},
        {"bit count 65535", with([](BmpFile& f) { f.bitCount = 65535; }), 0x80000008u},
        {"RLE4", with([](BmpFile& f) { f.compression = 2; }), 0x80000009u},
        {"bit fields at 8", with([](BmpFile& f) { f.compression = 3; }), 0x80000009u},
        {"offset inside the palette", with([](BmpFile& f) { f.pixelOffset = 100; }), 0x80000016u},
        {"not BM", with([](BmpFile& f) { f.pixels.clear(); }), 0u},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = WriteBmp(c.file);
        // The signature is altered after writing, so only its second byte differs from a valid
        // file.
        if (std::strcmp(c.what, "not BM") == 0) bytes[1] = 'A';
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(bytes), nullptr) << c.what;
        EXPECT_EQ(TakeError(), c.error) << c.what;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.what;
    }
}

// With the pair 8 to 32, the converter returns 0, sets error 0x80000008 and leaves out untouched.
// With the pair 8 to 8, it returns 1 and copies the bytes, so out[1] is 2.
TEST_F(BmpReaderTest, ConverterRefusesPairsItDoesNotServe) {
    uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    EXPECT_EQ(QfBmpConvertRow(out, row, 2, 8, 32), 0);
    EXPECT_EQ(TakeError(), 0x80000008u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(QfBmpConvertRow(out, row, 2, 8, 8), 1);
    EXPECT_EQ(out[1], 2);
}

// Four files are returned: 24-bit, 4-bit with a 40-byte header, the same 4-bit file with the
// 12-byte core header, and RLE8. Each 4-bit row is three bytes padded to four, which holds five
// nibbles.
std::vector<std::vector<uint8_t>> SweepFixtures() {
    BmpFile palettised;
    palettised.bitCount = 4;
    palettised.width = 5;
    palettised.height = 3;
    palettised.palette.assign(16, 0x123456);
    palettised.pixels = PadRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    BmpFile core = palettised;
    core.headerSize = 12;
    return {WriteBmp(qftest::Gradient24(5, 4)), WriteBmp(palettised), WriteBmp(core),
            WriteBmp(Rle8(3, 2, {2, 1, 0, 0, 0, 3, 4, 5, 6, 0, 0, 1}))};
}

TEST_F(BmpReaderTest, EveryTruncationFailsCleanly) { SweepTruncations(QfImageReadBmpStream, SweepFixtures()); }

TEST_F(BmpReaderTest, AllocationFailuresLeaveNothing) { SweepReadAllocations(QfImageReadBmpStream, SweepFixtures()); }

}  // namespace
