/*
 * Drives the raster wrappers on an engine started on the headless test driver, then reads the
 * driver's call log to check the code, out, in and number each wrapper passes. StandardCalls picks
 * the standard calls of one index out of the log, which each test clears with
 * QfTestDriverClearCalls. UsedRasterRecords counts the records still in use in the raster module's
 * freelist, so a test can check that a refused create or a destroy leaves none behind. Every test
 * destroys what it creates, and QfTestDriverRasterCount then confirms the driver holds no raster
 * storage. TakeError clears the error a refused call records, so it cannot leak into the next
 * check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/core/memory/freelist.h"
#include "graphics/core/images/image.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/rasters/raster_module.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/memory/resources_module.h"
#include "tests/graphics/core/started_engine.h"

namespace {

// StartedEngine resets the test driver and starts the engine in SetUp, and stops it in TearDown,
// so every test here begins with an empty call log and no rasters.
class RasterTest : public qftest::StartedEngine {
protected:
    // StartedEngine::SetUp passes this value as the arena size to QfEngineInit, in place of the
    // base fixture's 0.
    std::int32_t ArenaSize() override { return 4096; }

    // Standard-function calls of one index since the log was cleared.
    static std::vector<QfTestDriverCall> StandardCalls(std::int32_t index) {
        // The log records calls of every kind; only standard calls whose code matches are kept, in
        // the order they were made.
        std::vector<QfTestDriverCall> calls;
        for (const QfTestDriverCall& c : QfTestDriverCalls())
            if (c.kind == QfTestDriverCallKind::standard && c.code == index) calls.push_back(c);
        return calls;
    }

    static int UsedRasterRecords() {
        int used = 0;
        // The callback ignores the record it is given and increments the int passed as user data,
        // so the result is the number of used records.
        QfFreeListForEachUsed(QfRasterModuleData()->freeList, [](void*, void* n) { ++*static_cast<int*>(n); }, &used);
        return used;
    }
};

TEST_F(RasterTest, MipmappedTextureAsksTheDriverForItsLevels) {
    QfTestDriverClearCalls();
    const std::int32_t flags = qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP;
    QfRaster* r = QfRasterCreate(256, 256, 32, flags);
    ASSERT_NE(r, nullptr);
    // Exactly one create reaches the driver, with the new record as in and the caller's flags as
    // number.
    const auto creates = StandardCalls(qfSTDFNRASTERCREATE);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].number, flags); // creation flags passed unchanged
    EXPECT_EQ(creates[0].in, r);
    // A raster made by QfRasterCreate is its own parent.
    EXPECT_EQ(r->parent, r);
    EXPECT_EQ(r->type, qfRASTERTYPETEXTURE);
    // A 256x256 raster halves down to 1x1 as 256, 128, 64, 32, 16, 8, 4, 2, 1, which is 9 levels;
    // getting the count takes one driver query.
    EXPECT_EQ(QfRasterGetNumLevels(r), 9);
    EXPECT_EQ(StandardCalls(qfSTDFNRASTERGETMIPLEVELS).size(), 1u);

    QfRaster* plain = QfRasterCreate(256, 256, 32, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(QfRasterGetNumLevels(plain), 1);
    // Without the mipmap flag the answer is 1 and the driver is not asked again, so the count of
    // level queries stays at 1.
    EXPECT_EQ(StandardCalls(qfSTDFNRASTERGETMIPLEVELS).size(), 1u);

    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERGETMIPLEVELS, true);
    // Once the driver refuses the level query, the mipmapped raster answers -1.
    EXPECT_EQ(QfRasterGetNumLevels(r), -1);
    QfRasterDestroy(r);
    QfRasterDestroy(plain);
    // Both destroys reach the driver, which then holds no raster storage.
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(RasterTest, LockPassesLevelAndModeAndServesThatLevel) {
    QfRaster* r = QfRasterCreate(64, 32, 32, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP);
    ASSERT_NE(r, nullptr);
    QfTestDriverClearCalls();
    // Level 3 of a 64x32 raster is 8x4, because each level halves both sides.
    std::uint8_t* pixels = QfRasterLock(r, 3, qfRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    const auto locks = StandardCalls(qfSTDFNRASTERLOCK);
    ASSERT_EQ(locks.size(), 1u);
    // The number carries the level above the low byte and the lock mode in the low byte: level 3
    // gives 3 * 256 = 0x300, and the write mode adds 1.
    EXPECT_EQ(locks[0].number, 0x301);
    std::int32_t w = 0, h = 0, stride = 0;
    // The pointer returned is the driver's own storage for level 3, and w, h and stride describe
    // that level.
    EXPECT_EQ(pixels, QfTestDriverRasterLevel(r, 3, &w, &h, &stride));
    // While the raster is locked, the record shows the size of the locked level; unlocking
    // restores the size of level 0.
    EXPECT_EQ(r->width, 8);
    EXPECT_EQ(r->height, 4);
    // With 32-bit pixels, the last byte of the last row is at stride * (h - 1) + 4 * w - 1.
    pixels[stride * (h - 1) + 4 * w - 1] = 0xAB; // the whole level is writable
    // A second lock while a level is held is refused, and TakeError clears the error it records.
    EXPECT_EQ(QfRasterLock(r, 0, qfRASTERLOCKREAD), nullptr); // one level at a time
    TakeError();
    EXPECT_EQ(QfRasterUnlock(r), r);
    EXPECT_EQ(r->width, 64);
    // A 64x32 raster has levels 0 to 6, so level 9 is refused.
    EXPECT_EQ(QfRasterLock(r, 9, qfRASTERLOCKREAD), nullptr); // no such level
    TakeError();
    QfRasterDestroy(r);
}

TEST_F(RasterTest, PaletteLockAndUnlockClearsThePaletteBits) {
    QfRaster* r = QfRasterCreate(16, 16, 8, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8);
    ASSERT_NE(r, nullptr);
    // Locking the palette of an 8-bit paletted texture for writing sets both bits of mask 0x18 in
    // privateFlags; unlocking clears them again.
    std::uint8_t* palette = QfRasterLockPalette(r, qfRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(r->privateFlags & 0x18, 0x18);
    QfRasterUnlockPalette(r);
    EXPECT_EQ(r->privateFlags & 0x18, 0);
    QfRasterDestroy(r);
}

TEST_F(RasterTest, RefusedCreateLeavesNoRaster) {
    // With the driver refusing create, QfRasterCreate answers null, and neither the raster
    // freelist nor the driver keeps anything.
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, true);
    EXPECT_EQ(QfRasterCreate(32, 32, 32, qfRASTERTYPENORMAL), nullptr);
    EXPECT_EQ(UsedRasterRecords(), 0);
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(RasterTest, GammaFlagTravelsBothWays) {
    QfRaster* r = QfRasterCreate(4, 4, 32, qfRASTERTYPENORMAL);
    ASSERT_NE(r, nullptr);
    QfImage image{};
    image.width = 4;
    image.height = 4;
    image.depth = 32;
    // An image without the gamma flag leaves the raster's gamma bit clear.
    ASSERT_EQ(QfRasterSetFromImage(r, &image), r);
    EXPECT_EQ(r->privateFlags & qfRASTERGAMMACORRECTED, 0);
    image.flags = qfIMAGEGAMMACORRECTED;
    // Once the image carries qfIMAGEGAMMACORRECTED, the raster's bit is set, and reading the
    // raster back into a fresh image carries the flag back.
    QfRasterSetFromImage(r, &image);
    EXPECT_NE(r->privateFlags & qfRASTERGAMMACORRECTED, 0);
    QfImage back{};
    ASSERT_EQ(QfImageSetFromRaster(&back, r), &back);
    EXPECT_EQ(back.flags & qfIMAGEGAMMACORRECTED, qfIMAGEGAMMACORRECTED);
    // When the driver refuses the image-from-raster call, QfImageSetFromRaster answers null.
    QfTestDriverRefuseStandardFunction(qfSTDFNIMAGEGETFROMRASTER, true);
    EXPECT_EQ(QfImageSetFromRaster(&back, r), nullptr);
    QfRasterDestroy(r);
}

TEST_F(RasterTest, FindRasterFormatReportsTheDriversChoice) {
    QfImage image{};
    image.width = 20;
    image.height = 10;
    image.depth = 32;
    std::int32_t w = 0, h = 0, d = 0, format = 0;
    // Asking for format 565 keeps the 20x10 size and reports the driver's chosen depth of 16 and
    // its format code.
    ASSERT_EQ(QfImageFindRasterFormat(&image, qfRASTERTYPETEXTURE | qfRASTERFORMAT565, &w, &h, &d, &format), &image);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(d, 16);
    EXPECT_EQ(format, 0x204);
}

TEST_F(RasterTest, ShowAgesTheResourcesArenaFirst) {
    // A camera raster with zero sizes and qfRASTERDONTALLOCATE is all this test needs to show.
    QfRaster* r = QfRasterCreate(0, 0, 0, qfRASTERTYPECAMERA | qfRASTERDONTALLOCATE);
    ASSERT_NE(r, nullptr);
    int owner = 0;
    QfResourcesEntry* entry = nullptr;
    // With an entry live in the resources arena, QfRasterShow is expected to move the resources
    // module's currentList.
    QfResourcesAllocateEntry(&owner, &entry, 64, nullptr);
    QfLink* currentBefore = QfResourcesModuleData()->currentList;
    QfTestDriverClearCalls();
    int window = 7;
    EXPECT_EQ(QfRasterShow(r, &window, 3), r);
    EXPECT_NE(QfResourcesModuleData()->currentList, currentBefore);
    const auto shows = StandardCalls(qfSTDFNRASTERSHOWRASTER);
    ASSERT_EQ(shows.size(), 1u);
    // The driver receives the raster as out, the window as in, and the caller's number unchanged.
    EXPECT_EQ(shows[0].out, r);
    EXPECT_EQ(shows[0].in, &window);
    EXPECT_EQ(shows[0].number, 3);
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERSHOWRASTER, true);
    // When the driver refuses the show, QfRasterShow answers null.
    EXPECT_EQ(QfRasterShow(r, &window, 0), nullptr);
    QfResourcesFreeEntry(entry);
    QfRasterDestroy(r);
}

TEST_F(RasterTest, CurrentContextIsTheBlankRaster) {
    // The current context exists without any create: a blank record with zero width, no parent and
    // flags 0x80.
    QfRaster* context = QfRasterGetCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->width, 0);
    EXPECT_EQ(context->flags, 0x80);
    EXPECT_EQ(context->parent, nullptr);
}

// Each wrapper calls its one standard function with the arguments the driver
// contract gives it: (out, in, number).
TEST_F(RasterTest, WrappersPassTheDriverTheirArguments) {
    // A 16x8, 8-bit texture that is both paletted and mipmapped gives every wrapper in the table
    // something to act on.
    QfRaster* r = QfRasterCreate(16, 8, 8, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8 |
                                               qfRASTERFORMATMIPMAP);
    ASSERT_NE(r, nullptr);
    QfImage image{};
    image.width = 16;
    image.height = 8;
    image.depth = 32;
    std::int32_t w, h, d, format;
    void* const anyOut = &w; // stands for "a non-null place the driver writes"
    struct Case {
        const char* name;
        std::function<void()> call;
        std::int32_t index;
        void* out;
        void* in;
        std::int32_t number;
    };
    // The cases run in order on the same raster: the level lock is released before the palette
    // lock, and destroy comes last. The lock of level 2 with read and no-fetch gives 0x200 for the
    // level plus the mode bits 0x06, which is 0x206.
    const std::vector<Case> cases = {
        {"lock", [&] { QfRasterLock(r, 2, qfRASTERLOCKREAD | qfRASTERLOCKNOFETCH); }, qfSTDFNRASTERLOCK, anyOut, r, 0x206},
        {"unlock", [&] { QfRasterUnlock(r); }, qfSTDFNRASTERUNLOCK, nullptr, r, 0},
        {"lock palette", [&] { QfRasterLockPalette(r, qfRASTERLOCKWRITE); }, qfSTDFNRASTERLOCKPALETTE, anyOut, r, 1},
        {"unlock palette", [&] { QfRasterUnlockPalette(r); }, qfSTDFNRASTERUNLOCKPALETTE, nullptr, r, 0},
        {"levels", [&] { QfRasterGetNumLevels(r); }, qfSTDFNRASTERGETMIPLEVELS, anyOut, r, 0},
        {"raster from image", [&] { QfRasterSetFromImage(r, &image); }, qfSTDFNRASTERSETFROMIMAGE, r, &image, 0},
        {"image from raster", [&] { QfImageSetFromRaster(&image, r); }, qfSTDFNIMAGEGETFROMRASTER, &image, r, 0},
        {"find format",
         [&] { QfImageFindRasterFormat(&image, qfRASTERTYPETEXTURE | qfRASTERFORMAT565, &w, &h, &d, &format); },
         qfSTDFNIMAGEFINDRASTERFORMAT, anyOut, &image, qfRASTERTYPETEXTURE | qfRASTERFORMAT565},
        {"destroy", [&] { QfRasterDestroy(r); }, qfSTDFNRASTERDESTROY, nullptr, r, 0},
    };
    // For each case the log is cleared and the call is made; exactly one standard call must
    // follow, with matching code, out, in and number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QfTestDriverClearCalls();
        c.call();
        std::vector<QfTestDriverCall> standard;
        for (const QfTestDriverCall& call : QfTestDriverCalls())
            if (call.kind == QfTestDriverCallKind::standard) standard.push_back(call);
        ASSERT_EQ(standard.size(), 1u);
        EXPECT_EQ(standard[0].code, c.index);
        // Where a case lists anyOut, only a non-null out is required, because the wrapper supplies
        // its own place for the driver to write into.
        if (c.out == anyOut) EXPECT_NE(standard[0].out, nullptr);
        else EXPECT_EQ(standard[0].out, c.out);
        EXPECT_EQ(standard[0].in, c.in);
        EXPECT_EQ(standard[0].number, c.number);
        // Clears any error a case leaves, so it cannot be taken for an error of the next case.
        TakeError();
    }
    // After destroy, the raster freelist holds no used records.
    EXPECT_EQ(UsedRasterRecords(), 0);
}

} // namespace
