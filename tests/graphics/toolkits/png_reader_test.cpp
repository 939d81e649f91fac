// The PNG reader: each colour type and bit depth, palettes with
// transparency, interlacing, and malformed or truncated files.
#include "graphics/toolkits/png_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/toolkits/bmp_reader.h"
#include "tests/graphics/toolkits/bmp_writer.h"
#include "tests/graphics/toolkits/image_file_reader_test.h"
#include "tests/graphics/toolkits/png_writer.h"

namespace {

using qftest::PngFile;
using qftest::WritePng;

class PngReaderTest : public qftest::ImageFileReaderTest {
protected:
    // Each test reads through the base fixture's ReadWith with the PNG stream reader, so every PNG
    // test shares that helper's stream handling and allocator checks.
    static QfImage* Read(const std::vector<uint8_t>& bytes) {
        return ReadWith(QfImageReadPngStream, bytes);
    }
    // Packs the four bytes of a 32-bit pixel so that the first byte in memory is the highest:
    // bytes 1, 2, 3, 255 compare as 0x010203FF, which is how the expected values below are
    // written.
    static uint32_t Rgba(const QfImage* image, int x, int y) {
        const uint8_t* p = image->pixels + static_cast<size_t>(y) * image->stride + x * 4;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // One byte per pixel. The tests use it on depth-8 images and also on depth-4 palette images,
    // where they expect each index in its own byte.
    static uint8_t Index(const QfImage* image, int x, int y) {
        return image->pixels[static_cast<size_t>(y) * image->stride + x];
    }
    // Palette entry i is 4 bytes, packed the same way as Rgba, so an opaque grey of 77 reads
    // 0x4D4D4DFF.
    static uint32_t Entry(const QfImage* image, int i) {
        const uint8_t* p = image->palette + i * 4;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
};

// A 4 x 2 picture of 2-bit grey where each row is one byte of four samples, high bits first.
// 0b00011011 unpacks to 0, 1, 2, 3 and 0b11100100 to 3, 2, 1, 0. With transparency set, the writer
// adds a tRNS chunk for grey 0.
PngFile Grey2(bool transparency) {
    PngFile f;
    f.width = 4;
    f.height = 2;
    f.bitDepth = 2;
    f.colourType = PNG_COLOR_TYPE_GRAY;
    f.greyTransparency = transparency;
    f.rows = {{0b00011011}, {0b11100100}};
    return f;
}

// A 2-bit sample s widens to s * 85, so 3 becomes 255. The image keeps depth 8, and its palette is
// the full identity ramp.
TEST_F(PngReaderTest, TwoBitGreyIsExpandedToEightBitsWithAGreyRamp) {
    // A transparency chunk on a grey picture must not turn its rows into
    // grey-and-alpha pairs that pass the 8-bit rows.
    for (bool transparency : {false, true}) {
        QfImage* image = Read(WritePng(Grey2(transparency)));
        ASSERT_NE(image, nullptr) << transparency;
        EXPECT_EQ(image->depth, 8);
        const uint8_t expected[2][4] = {{0, 85, 170, 255}, {255, 170, 85, 0}};
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(Index(image, x, y), expected[y][x]) << x << "," << y;
        }
        // Each entry i must be (i, i, i, 255). For i = 2, 0x02020200 + 255 gives 0x020202FF.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(Entry(image, i), uint32_t(i) * 0x01010100u + 255) << i;
        QfImageDestroy(image);
    }
}

// The row byte 0b00011000 unpacks to indices 0, 1, 2, 0. tRNS gives alpha 0 to entry 0 and 128 to
// entry 1. Entry 2 has no alpha in the file and reads opaque. The 2-bit picture comes back at
// depth 4.
TEST_F(PngReaderTest, TwoBitPaletteBecomesFourBitWithTransparency) {
    PngFile f;
    f.width = 4;
    f.height = 1;
    f.bitDepth = 2;
    f.colourType = PNG_COLOR_TYPE_PALETTE;
    f.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    f.transparency = {0, 128};
    f.rows = {{0b00011000}};
    QfImage* image = Read(WritePng(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    EXPECT_EQ(Index(image, 0, 0), 0);
    EXPECT_EQ(Index(image, 1, 0), 1);
    EXPECT_EQ(Index(image, 2, 0), 2);
    EXPECT_EQ(Index(image, 3, 0), 0);
    EXPECT_EQ(Entry(image, 0), 0x0A141E00u);
    EXPECT_EQ(Entry(image, 1), 0x28323C80u);
    EXPECT_EQ(Entry(image, 2), 0x46505AFFu);
    EXPECT_EQ(Entry(image, 3), 0x030303FFu);  // past the file's palette: the ramp
    QfImageDestroy(image);
}

// 200 file entries at 8 bits keep depth 8. Entry 200 is past the file's palette and reads the
// ramp's 0xC8 = 200 grey, opaque.
TEST_F(PngReaderTest, EightBitPaletteStaysEightBit) {
    PngFile f;
    f.width = 2;
    f.colourType = PNG_COLOR_TYPE_PALETTE;
    f.palette.assign(200, png_color{1, 2, 3});
    f.palette[199] = {9, 8, 7};
    f.rows = {{199, 0}};
    QfImage* image = Read(WritePng(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(Index(image, 0, 0), 199);
    EXPECT_EQ(Entry(image, 199), 0x090807FFu);
    EXPECT_EQ(Entry(image, 200), 0xC8C8C8FFu);
    QfImageDestroy(image);
}

// Each case is one row of two pixels. The expected words follow Rgba's packing, with pictures
// without alpha filled to 255.
TEST_F(PngReaderTest, TrueColourTypesBecomeRgba) {
    struct Case {
        const char* what;
        PngFile file;
        uint32_t first;
        uint32_t second;
    };
    // Height is left at the PngFile default of 1, so the single row is the whole picture.
    const auto make = [](int type, int depth, std::vector<uint8_t> row) {
        PngFile f;
        f.width = 2;
        f.colourType = type;
        f.bitDepth = depth;
        f.rows = {row};
        return f;
    };
    // Grey and alpha 9, 100 becomes 0x09090964. For 16-bit samples only the high byte survives, so
    // 0x01FF reads 0x01 and 0xAB00 reads 0xAB.
    const Case cases[] = {
        {"RGB", make(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), 0x010203FFu, 0x040506FFu},
        {"grey and alpha", make(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 100, 200, 0}), 0x09090964u,
         0xC8C8C800u},
        {"RGBA", make(PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}), 0x01020304u,
         0x05060708u},
        {"16-bit RGB", make(PNG_COLOR_TYPE_RGB, 16, {1, 0xFF, 2, 0, 3, 0, 0xAB, 0, 0xCD, 0, 0xEF, 0}),
         0x010203FFu, 0xABCDEFFFu},
        {"16-bit RGBA",
         make(PNG_COLOR_TYPE_RGB_ALPHA, 16, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}),
         0x01020304u, 0x05060708u},
    };
    for (const Case& c : cases) {
        QfImage* image = Read(WritePng(c.file));
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->depth, 32) << c.what;
        EXPECT_EQ(Rgba(image, 0, 0), c.first) << c.what;
        EXPECT_EQ(Rgba(image, 1, 0), c.second) << c.what;
        QfImageDestroy(image);
    }
}

// The 16-bit samples 0x1234 and 0xFEDC keep only their high bytes, 0x12 and 0xFE, and the image
// stays one byte per pixel.
TEST_F(PngReaderTest, SixteenBitGreyIsStrippedToEightBits) {
    PngFile f;
    f.width = 2;
    f.colourType = PNG_COLOR_TYPE_GRAY;
    f.bitDepth = 16;
    f.rows = {{0x12, 0x34, 0xFE, 0xDC}};
    QfImage* image = Read(WritePng(f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(Index(image, 0, 0), 0x12);
    EXPECT_EQ(Index(image, 1, 0), 0xFE);
    QfImageDestroy(image);
}

// 13 x 11 is not a multiple of 8, so the Adam7 passes cover partial blocks. Both reads must match
// each other and GradientRgba's formula at every pixel.
TEST_F(PngReaderTest, InterlacedPicturesReadAsPlainOnes) {
    PngFile plain = qftest::GradientRgba(13, 11);
    PngFile interlaced = plain;
    interlaced.interlaced = true;
    QfImage* a = Read(WritePng(plain));
    QfImage* b = Read(WritePng(interlaced));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 13; ++x) {
            ASSERT_EQ(Rgba(b, x, y), Rgba(a, x, y)) << x << "," << y;
            ASSERT_EQ(Rgba(a, x, y), uint32_t(x) << 24 | uint32_t(y) << 16 | uint32_t(x ^ y) << 8 |
                                         uint32_t(255 - x));
        }
    }
    QfImageDestroy(a);
    QfImageDestroy(b);
}

// Widths 16385 and 1000000 must be refused from the header alone. No allocation stays live, and
// fewer than 20 are made, far below one per pixel row.
TEST_F(PngReaderTest, OversizedPicturesAreRefusedBeforeAllocation) {
    // Only the header matters: the reader must stop before the pixels.
    for (uint32_t side : {16385u, 1000000u}) {
        PngFile wide;
        wide.width = side;
        wide.height = 1;
        wide.colourType = PNG_COLOR_TYPE_GRAY;
        wide.rows = {std::vector<uint8_t>(side, 0)};
        // The writer must still produce the oversized file, or the read below would test nothing.
        const std::vector<uint8_t> bytes = WritePng(wide);
        ASSERT_FALSE(bytes.empty());
        const int64_t live = QfCountingAllocator::live;
        const int64_t peak = QfCountingAllocator::allocations;
        EXPECT_EQ(Read(bytes), nullptr) << side;
        EXPECT_EQ(QfCountingAllocator::live, live);
        EXPECT_LT(QfCountingAllocator::allocations - peak, 20) << side;
    }
    // Clears the error record the refused reads left, so it cannot carry into later tests.
    TakeError();
}

// The 8192 header asks for 8192 * 8192 * 4 bytes = 256 MiB, and the 2048 header for 16 MiB. No
// single block of 1 MiB or more may be taken, and the error must be qfERRBADARGUMENT.
TEST_F(PngReaderTest, AHeaderPromisingMorePixelsThanItsFileCanHoldAllocatesNone) {
    // Inside the side and pixel limits, but no 50-byte file can deflate
    // to 256 MiB (or 16 MiB) of rows.
    for (uint32_t side : {8192u, 2048u}) {
        const std::vector<uint8_t> bytes = qftest::PngHeaderPromising(side, side);
        const int64_t first = QfCountingAllocator::allocations;
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(bytes), nullptr) << side;
        EXPECT_EQ(TakeError(), qfERRBADARGUMENT) << side;
        EXPECT_LT(QfCountingAllocator::LargestSince(first), size_t{1} << 20) << side;
        EXPECT_EQ(QfCountingAllocator::live, live) << side;
    }
}

// Bytes beginning 'B', 'M' record 0x80000009u, the same code as a bad signature below. Null
// streams and null files record 0x80000016u, the code later given for a too-wide picture.
TEST_F(PngReaderTest, NonPngDataAndNullStreamsFail) {
    EXPECT_EQ(Read(std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}), nullptr);
    EXPECT_EQ(TakeError(), 0x80000009u);
    EXPECT_EQ(QfImageReadPngStream(nullptr), nullptr);
    EXPECT_EQ(TakeError(), 0x80000016u);
    EXPECT_EQ(QfImageReadPng(nullptr), nullptr);
    EXPECT_EQ(TakeError(), 0x80000016u);
}

// The one rule of both readers: an index past the file's palette reads the
// grey ramp's entry, opaque, whichever format the picture came in.
TEST_F(PngReaderTest, AnIndexPastThePaletteReadsTheSameGreyInBothReaders) {
    // The PNG and the 8-bit BMP carry the same two colours and the same out-of-range index 77.
    // Both readers must answer index 77 with the ramp's 0x4D grey and entry 255 with white.
    PngFile png;
    png.width = 2;
    png.colourType = PNG_COLOR_TYPE_PALETTE;
    png.palette = {{10, 20, 30}, {40, 50, 60}};
    png.rows = {{1, 77}};
    qftest::BmpFile bmp;
    bmp.bitCount = 8;
    bmp.width = 2;
    bmp.coloursUsed = 2;
    bmp.palette = {0x0A141E, 0x28323C};
    bmp.pixels = qftest::PadRows({{1, 77}});
    QfImage* fromPng = Read(WritePng(png));
    QfImage* fromBmp = ReadWith(QfImageReadBmpStream, qftest::WriteBmp(bmp));
    ASSERT_NE(fromPng, nullptr);
    ASSERT_NE(fromBmp, nullptr);
    for (const QfImage* image : {fromPng, fromBmp}) {
        EXPECT_EQ(Index(image, 1, 0), 77);
        EXPECT_EQ(Entry(image, 1), 0x28323CFFu);
        EXPECT_EQ(Entry(image, 77), 0x4D4D4DFFu);
        EXPECT_EQ(Entry(image, 255), 0xFFFFFFFFu);
    }
    QfImageDestroy(fromPng);
    QfImageDestroy(fromBmp);
}

// A chunk that declares a gigabyte in a file of a few dozen bytes: libpng
// only warns that it is too large, so the reader's memory functions must
// refuse the block; the read ends at the short stream, quickly.
TEST_F(PngReaderTest, AnOversizedAncillaryChunkIsNeverAllocated) {
    // Each type is written after a 1x1 grey header as a chunk declaring 0x3FFFFFFF bytes but
    // holding three. Clearing the size log first makes the largest-block check see only this read.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"}) {
        const std::vector<uint8_t> bytes = qftest::PngWithOversizedChunk(type);
        ASSERT_LT(bytes.size(), 60u);
        QfCountingAllocator::sizes.clear();
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(bytes), nullptr) << type;
        EXPECT_EQ(TakeError(), qfERRENDOFSTREAM) << type;  // the stream's own record
        EXPECT_EQ(QfCountingAllocator::live, live) << type;
        const size_t largest = QfCountingAllocator::sizes.empty()
                                   ? 0
                                   : *std::max_element(QfCountingAllocator::sizes.begin(),
                                                       QfCountingAllocator::sizes.end());
        EXPECT_LE(largest, qfPNGLARGESTBLOCK) << type;
    }
    // A text chunk of ordinary size still reads with its picture.
    std::vector<uint8_t> bytes = WritePng(qftest::GradientRgba(3, 2));
    std::vector<uint8_t> text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    text.resize(200000, 'x');
    std::vector<uint8_t> chunk;
    qftest::AppendPngChunk(chunk, "tEXt", text, static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    QfImage* image = Read(bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Rgba(image, 2, 1), 0x020103FDu);
    QfImageDestroy(image);
}

// Each way a read fails leaves its reason in the error record.
TEST_F(PngReaderTest, AFailedReadRecordsWhy) {
    // Byte 29 is 8 + 4 + 4 + 13, the first checksum byte of IHDR.
    const std::vector<uint8_t> good = WritePng(qftest::GradientRgba(3, 2));
    std::vector<uint8_t> badSignature = good;
    badSignature[1] = 'Q';
    std::vector<uint8_t> badChecksum = good;
    badChecksum[29] ^= 1;  // the header chunk's checksum
    std::vector<uint8_t> badData = good;
    // The last 12 bytes are IEND and the 4 before them are IDAT's checksum, so size - 20 lies in
    // IDAT's data.
    badData[good.size() - 20] ^= 0x55;  // inside the compressed pixels
    PngFile wide;
    wide.width = 20000;
    wide.colourType = PNG_COLOR_TYPE_GRAY;
    wide.rows = {std::vector<uint8_t>(20000, 0)};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t error;
    };
    // Cutting 30 bytes drops IEND, IDAT's checksum and 14 data bytes. That reads as a stream
    // ending, not as a bad file.
    const Case cases[] = {
        {"empty", {}, qfERRENDOFSTREAM},
        {"cut in the pixels", std::vector<uint8_t>(good.begin(), good.end() - 30), qfERRENDOFSTREAM},
        {"bad signature", badSignature, 0x80000009u},
        {"bad checksum", badChecksum, 0x80000009u},
        {"bad compressed data", badData, 0x80000009u},
        {"too wide", WritePng(wide), 0x80000016u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.bytes), nullptr) << c.what;
        EXPECT_EQ(TakeError(), c.error) << c.what;
    }
    // Memory refused at the reader's first allocation, and at each later
    // one, the stream taken back to its start for each read.
    std::vector<uint8_t> copy = good;
    // One stream serves every step of the sweep. Rewinding by its current offset starts each read
    // at the first byte. Every failed read must record 0x80000013u, and the callback reports
    // whether the read succeeded.
    QfStream* stream = Reader(copy);
    ASSERT_NE(stream, nullptr);
    SweepAllocationFailures([&](int64_t k) {
        EXPECT_NE(QfStreamRewind(stream, static_cast<size_t>(stream->offset)), nullptr) << k;
        QfImage* image = QfImageReadPngStream(stream);
        if (!image) {
            EXPECT_EQ(TakeError(), 0x80000013u) << k;
            return false;
        }
        QfImageDestroy(image);
        return true;
    });
    QfStreamClose(stream, nullptr);
}

// Four fixtures for the sweeps: plain RGBA, a 4-bit palette with one tRNS alpha, an interlaced 9 x
// 7, and 2-bit grey with tRNS. Each palette row 0x12, 0x34, 0x50 holds indices 1 to 5, with the
// last low nibble as padding.
std::vector<std::vector<uint8_t>> SweepFixtures() {
    PngFile palette;
    palette.width = 5;
    palette.height = 3;
    palette.bitDepth = 4;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette.assign(16, png_color{1, 2, 3});
    palette.transparency = {7};
    palette.rows.assign(3, {0x12, 0x34, 0x50});
    PngFile interlaced = qftest::GradientRgba(9, 7);
    interlaced.interlaced = true;
    return {WritePng(qftest::GradientRgba(6, 5)), WritePng(palette), WritePng(interlaced),
            WritePng(Grey2(true))};
}

// Both sweeps come from the base fixture and run on all four SweepFixtures files.
TEST_F(PngReaderTest, EveryTruncationFailsCleanly) { SweepTruncations(QfImageReadPngStream, SweepFixtures()); }

TEST_F(PngReaderTest, AllocationFailuresLeaveNothing) { SweepReadAllocations(QfImageReadPngStream, SweepFixtures()); }

}  // namespace
