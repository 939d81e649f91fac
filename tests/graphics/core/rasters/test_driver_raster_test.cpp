// The headless test driver serves rasters from system memory through the
// standard functions; later tests of rasters, images and textures rely on it.
#include <gtest/gtest.h>

#include "graphics/core/engine/engine.h"
#include "graphics/core/rasters/raster.h"
#include "tests/graphics/core/started_engine.h"
#include "tests/support/driver/test_driver.h"

namespace {

// Calls the engine's standard-function slots directly, skipping the wrappers, on raster records
// the test keeps on its own stack.
class TestDriverRasters : public qftest::StartedEngine {
protected:
    // Returns the slot's own result: 1 when the driver serves the call, 0 when it refuses or does
    // not serve that slot.
    static int32_t Call(int32_t index, void* out, void* in, int32_t number) {
        return QfEngine->standardFunctions.slots[index](out, in, number);
    }
    // A zero-filled record with only its sizes set and no parent, as a record looks before the
    // driver's create.
    static QfRaster MakeRecord(int32_t width, int32_t height, int32_t depth) {
        QfRaster raster{};
        raster.parent = nullptr;
        raster.width = width;
        raster.height = height;
        raster.depth = depth;
        return raster;
    }
};

TEST_F(TestDriverRasters, MipmappedTextureLocksEachLevel) {
    QfRaster raster = MakeRecord(256, 128, 0);
    ASSERT_EQ(Call(qfSTDFNRASTERCREATE, nullptr, &raster,
                   qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP), 1);
    EXPECT_EQ(raster.type, qfRASTERTYPETEXTURE);
    EXPECT_EQ(raster.format, 0x85);
    EXPECT_EQ(raster.depth, 32);
    // A texture in 8888 format gets depth 32 and a stride of 256 * 4 = 1024 bytes.
    EXPECT_EQ(raster.stride, 1024);
    int32_t levels = 0;
    ASSERT_EQ(Call(qfSTDFNRASTERGETMIPLEVELS, &levels, &raster, 0), 1);
    // A 256x128 raster halves down to 1x1 in 9 levels, because the longer side, 256, needs 8
    // halvings.
    EXPECT_EQ(levels, 9);

    uint8_t* pixels = nullptr;
    // Level 3 goes into the number as 3 * 256, above the write mode in the low byte, which makes
    // 0x301.
    ASSERT_EQ(Call(qfSTDFNRASTERLOCK, &pixels, &raster, qfRASTERLOCKWRITE + 3 * 256), 1);
    EXPECT_EQ(QfTestDriverCalls().back().number, 0x301);
    // While locked, the record shows level 3: 256 >> 3 = 32 wide, 128 >> 3 = 16 high, and a stride
    // of 32 * 4 = 128.
    EXPECT_EQ(raster.width, 32);
    EXPECT_EQ(raster.height, 16);
    EXPECT_EQ(raster.stride, 128);
    ASSERT_NE(pixels, nullptr);
    pixels[raster.stride * raster.height - 1] = 0x5A;  // last byte of the level
    // A second lock while one is held answers 0.
    EXPECT_EQ(Call(qfSTDFNRASTERLOCK, &pixels, &raster, qfRASTERLOCKREAD), 0);  // one lock at a time
    // Unlock restores the size of level 0 and clears pixels and privateFlags; a second unlock
    // answers 0.
    ASSERT_EQ(Call(qfSTDFNRASTERUNLOCK, nullptr, &raster, 0), 1);
    EXPECT_EQ(raster.width, 256);
    EXPECT_EQ(raster.pixels, nullptr);
    EXPECT_EQ(raster.privateFlags, 0);
    EXPECT_EQ(Call(qfSTDFNRASTERUNLOCK, nullptr, &raster, 0), 0);  // not locked
    // The byte written through the lock is still in level 3's storage, at 32 * 4 * 16 - 1 = 2047.
    EXPECT_EQ(QfTestDriverRasterLevel(&raster, 3, nullptr, nullptr, nullptr)[32 * 4 * 16 - 1], 0x5A);
    // The levels run from 0 to 8, so level 9 is refused.
    EXPECT_EQ(Call(qfSTDFNRASTERLOCK, &pixels, &raster, 9 * 256), 0);  // no such level

    ASSERT_EQ(Call(qfSTDFNRASTERDESTROY, nullptr, &raster, 0), 1);
    // After destroy, the driver holds no raster.
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(TestDriverRasters, PalettesAndDefaultFormats) {
    struct Case {
        int32_t flags;
        int32_t depthIn;
        int32_t depth;
        uint8_t format;
        bool palette;
    };
    // Rows with depthIn 0 get the driver's default depth for their flags, while the fourth row
    // keeps the 16 passed in. Only the paletted rows can lock a palette.
    const Case cases[] = {
        {qfRASTERTYPETEXTURE | qfRASTERFORMATPAL8, 0, 8, 0x25, true},
        {qfRASTERTYPETEXTURE | qfRASTERFORMATPAL4 | qfRASTERFORMAT8888, 0, 4, 0x45, true},
        {qfRASTERTYPENORMAL, 0, 32, 0x05, false},
        {qfRASTERTYPENORMAL, 16, 16, 0x02, false},
        {qfRASTERTYPEZBUFFER, 0, 32, 0x08, false},
        {qfRASTERTYPECAMERA | qfRASTERFORMAT565, 0, 16, 0x02, false},
    };
    for (const Case& c : cases) {
        QfRaster raster = MakeRecord(8, 8, c.depthIn);
        ASSERT_EQ(Call(qfSTDFNRASTERCREATE, nullptr, &raster, c.flags), 1) << c.flags;
        EXPECT_EQ(raster.depth, c.depth) << c.flags;
        EXPECT_EQ(raster.format, c.format) << c.flags;
        uint8_t* palette = nullptr;
        EXPECT_EQ(Call(qfSTDFNRASTERLOCKPALETTE, &palette, &raster, qfRASTERLOCKWRITE), c.palette ? 1 : 0);
        if (c.palette) {
            EXPECT_EQ(raster.palette, palette);
            // A write lock of the palette sets both palette-lock bits; unlock clears them and the
            // palette pointer.
            EXPECT_EQ(raster.privateFlags, qfRASTERPALETTELOCKED | qfRASTERPALETTELOCKEDWRITE);
            Call(qfSTDFNRASTERUNLOCKPALETTE, nullptr, &raster, 0);
            EXPECT_EQ(raster.palette, nullptr);
            EXPECT_EQ(raster.privateFlags, 0);
        }
        Call(qfSTDFNRASTERDESTROY, nullptr, &raster, 0);
    }
}

TEST_F(TestDriverRasters, RefusedAndUnservedSlotsAnswerZero) {
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, true);
    QfRaster raster = MakeRecord(4, 4, 0);
    EXPECT_EQ(Call(qfSTDFNRASTERCREATE, nullptr, &raster, qfRASTERTYPETEXTURE), 0);
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
    // Slots with no raster function still answer 0 and are still logged as standard calls under
    // their own index.
    EXPECT_EQ(Call(qfSTDFNNONE, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Call(qfSTDFNNONE2, nullptr, nullptr, 0), 0);
    EXPECT_EQ(QfTestDriverCalls().back().kind, QfTestDriverCallKind::standard);
    EXPECT_EQ(QfTestDriverCalls().back().code, qfSTDFNNONE2);
    QfRaster empty = MakeRecord(0, 4, 0);
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, false);
    // With refusal turned off, a record of zero width is still refused.
    EXPECT_EQ(Call(qfSTDFNRASTERCREATE, nullptr, &empty, qfRASTERTYPETEXTURE), 0);
}

}  // namespace
