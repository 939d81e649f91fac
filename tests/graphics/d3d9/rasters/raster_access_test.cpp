// Raster access and the 2D raster toolkit: level locks and what they show,
// mips rebuilt after a written level 0, camera locks through a system-memory
// copy, palettes edited through a lock, rasters rendered (copied, or drawn
// as a quad with every engine render state put back) and clears.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "graphics/core/engine/error.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture_module.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/rasters/raster_access.h"
#include "tests/graphics/d3d9/draw_fixture.h"

namespace {

using qfd3d9test::DrawTest;
using qfd3d9test::LastErrorCode;
using qfd3d9test::DriverTest;
using qfd3d9test::Rgb;


// The pixel is read from the locked level through its stride. The row offset is computed in 64
// bits, and the raster must be locked and 32 bits per pixel.
uint32_t PixelAt(const QfRaster* raster, int32_t x, int32_t y) {
    uint32_t p = 0;
    std::memcpy(&p, raster->pixels + static_cast<int64_t>(y) * raster->stride + x * 4, 4);
    return p;
}

// Fills a locked 32-bit level with one value.
void Fill(QfRaster* raster, uint32_t value) {
    for (int32_t y = 0; y < raster->height; ++y) {
        for (int32_t x = 0; x < raster->width; ++x) {
            std::memcpy(raster->pixels + static_cast<int64_t>(y) * raster->stride + x * 4, &value, 4);
        }
    }
}

TEST_F(DriverTest, AMipLevelLockShowsTheLevelWithItsPitch) {
    // The raster is 256x128 with mipmaps, so level 2 shows as 256>>2 by 128>>2, that is 64x32.
    QfRaster* raster = QfRasterCreate(256, 128, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(QfRasterLock(raster, 2, qfRASTERLOCKREAD), nullptr);
    EXPECT_EQ(raster->width, 64);
    EXPECT_EQ(raster->height, 32);
    auto* texture = static_cast<IDirect3DTexture9*>(QfD3D9RasterExtGet(raster)->resource);
    D3DLOCKED_RECT probe{};
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    // The stride reported for a locked level is the pitch Direct3D returned, which can exceed
    // width * 4.
    EXPECT_EQ(raster->stride, static_cast<int32_t>(QfD3D9RasterExtGet(raster)->lockedRect.Pitch));
    EXPECT_GE(raster->stride, 64 * 4);
    // GetSurfaceLevel adds a reference to the surface, so it is released here.
    level->Release();
    (void)probe;
    // Unlocking puts back the full-level size and clears pixels and stride.
    ASSERT_NE(QfRasterUnlock(raster), nullptr);
    EXPECT_EQ(raster->width, 256);
    EXPECT_EQ(raster->height, 128);
    EXPECT_EQ(raster->pixels, nullptr);
    EXPECT_EQ(raster->stride, 0);
    QfRasterDestroy(raster);
}

TEST_F(DriverTest, LockStateErrors) {
    QfRaster* raster = QfRasterCreate(16, 16, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    QfRaster* depth = QfRasterCreate(16, 16, 0, qfRASTERTYPEZBUFFER);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(depth, nullptr);
    uint8_t* pixels = nullptr;
    // Unlocking a raster that holds no lock fails with qfERRRASTERNOTLOCKED.
    EXPECT_EQ(QfD3D9RasterUnlock(nullptr, raster, 0), 0);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERNOTLOCKED);
    ASSERT_EQ(QfD3D9RasterLock(&pixels, raster, qfRASTERLOCKWRITE), 1);
    EXPECT_EQ(raster->privateFlags & (qfRASTERLOCKEDWRITE | qfRASTERLOCKEDREAD), qfRASTERLOCKEDWRITE);
    // A second lock while one is held fails with qfERRRASTERLOCK and leaves the first lock in
    // place, so the unlock below still succeeds.
    EXPECT_EQ(QfD3D9RasterLock(&pixels, raster, qfRASTERLOCKREAD), 0);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERLOCK);
    EXPECT_EQ(QfD3D9RasterUnlock(nullptr, raster, 0), 1);
    EXPECT_EQ(raster->privateFlags & (qfRASTERLOCKEDWRITE | qfRASTERLOCKEDREAD), 0);
    // A Z buffer refuses both pixel locks and palette locks.
    EXPECT_EQ(QfD3D9RasterLock(&pixels, depth, qfRASTERLOCKREAD), 0);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERLOCK);
    EXPECT_EQ(QfD3D9RasterLockPalette(&pixels, depth, qfRASTERLOCKREAD), 0);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERLOCK);
    EXPECT_EQ(QfD3D9RasterUnlockPalette(nullptr, depth, 0), 0);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERNOTLOCKED);
    QfRasterDestroy(depth);
    QfRasterDestroy(raster);
}

// The counter is file-level, so each test that uses it resets it before counting.
int mipRebuilds = 0;
// The hook counts each rebuild request and hands the raster back untouched.
QfRaster* CountRebuild(QfRaster* raster, QfImage*) {
    ++mipRebuilds;
    return raster;
}

class NoAutoGenTest : public DriverTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileNoAutoGen(); }
};

TEST_F(NoAutoGenTest, AWrittenLevelZeroRebuildsTheMipsAndAReadDoesNot) {
    // The texture module data outlives the test, so the hook is cleared again before the raster is
    // destroyed.
    QfTextureModuleData()->mipmapHook = CountRebuild;
    mipRebuilds = 0;
    QfRaster* raster = QfRasterCreate(
        64, 64, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(raster, nullptr);
    // The test only means something when the low four bits of mipCompression are zero, which this
    // assertion requires.
    ASSERT_EQ(QfD3D9RasterExtGet(raster)->mipCompression & 0x0F, 0) << "the device makes no mips here";
    ASSERT_NE(QfRasterLock(raster, 0, qfRASTERLOCKREAD), nullptr);
    QfRasterUnlock(raster);
    EXPECT_EQ(mipRebuilds, 0);
    ASSERT_NE(QfRasterLock(raster, 1, qfRASTERLOCKWRITE), nullptr);
    QfRasterUnlock(raster);
    EXPECT_EQ(mipRebuilds, 0) << "only level 0";
    // Only a write lock of level 0 triggers a rebuild, and it fires once on unlock.
    ASSERT_NE(QfRasterLock(raster, 0, qfRASTERLOCKWRITE), nullptr);
    QfRasterUnlock(raster);
    EXPECT_EQ(mipRebuilds, 1);
    QfTextureModuleData()->mipmapHook = nullptr;
    QfRasterDestroy(raster);
}

class PaletteAccessTest : public DriverTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfilePalette(); }
};

TEST_F(PaletteAccessTest, PaletteEditsReachTheDeviceAndAClearWritesTheNearestEntry) {
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8);
    ASSERT_NE(raster, nullptr);
    QfD3D9Palette* palette = QfD3D9RasterExtGet(raster)->palette;
    ASSERT_NE(palette, nullptr);
    // The palette lock hands out Direct3D palette entries: red, green, blue, then flags, which
    // here hold the alpha.
    auto* entries = reinterpret_cast<PALETTEENTRY*>(QfRasterLockPalette(raster, qfRASTERLOCKWRITE));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(raster->privateFlags & (qfRASTERPALETTELOCKED | qfRASTERPALETTELOCKEDWRITE),
              qfRASTERPALETTELOCKED | qfRASTERPALETTELOCKEDWRITE);
    // Entry i is pure red at level i, so a colour with little green or blue finds its nearest
    // entry near its red value.
    for (int i = 0; i < 256; ++i) entries[i] = PALETTEENTRY{static_cast<BYTE>(i), 0, 0, 255};
    entries[77] = PALETTEENTRY{10, 200, 30, 255};
    entries[78] = PALETTEENTRY{10, 200, 30, 255};  // a tie: the first wins
    entries[90] = PALETTEENTRY{50, 50, 50, 255};
    entries[91] = PALETTEENTRY{50, 50, 50, 255};   // nearest but not exact: still the first
    entries[120] = PALETTEENTRY{200, 0, 200, 0};
    entries[121] = PALETTEENTRY{200, 0, 200, 255};  // alpha alone tells these apart
    LogFrom(true);
    ASSERT_NE(QfRasterUnlockPalette(raster), nullptr);
    // Unlocking a write-locked palette sends the entries to the device in one call and drops the
    // raster's palette pointer.
    EXPECT_EQ(qfd3d9::CallLogCount("SetPaletteEntries"), 1u);
    EXPECT_EQ(raster->palette, nullptr);
    PALETTEENTRY onDevice[256]{};
    ASSERT_EQ(Device()->GetPaletteEntries(palette->number, onDevice), D3D_OK);
    EXPECT_EQ(onDevice[77].peGreen, 200);
    // A read-only palette lock sends nothing.
    LogFrom(true);
    ASSERT_NE(QfRasterLockPalette(raster, qfRASTERLOCKREAD), nullptr);
    QfRasterUnlockPalette(raster);
    EXPECT_EQ(qfd3d9::CallLogCount("SetPaletteEntries"), 0u);

    // Clears below go to this raster. On a palettised raster each clear writes one index byte per
    // pixel.
    ASSERT_EQ(QfD3D9RasterSetContext(nullptr, raster, 0), 1);
    const QfRGBA green{10, 200, 30, 255};
    uint32_t value = 0;
    std::memcpy(&value, &green, 4);
    // A whole-raster clear with exact green matches both 77 and 78, and the lower index, 77, is
    // written.
    ASSERT_EQ(QfD3D9RasterClear(nullptr, nullptr, static_cast<int32_t>(value)), 1);
    const QfRGBA nearRed{101, 2, 0, 250};
    // {101, 2, 0, 250} is nearest to ramp entry 101.
    std::memcpy(&value, &nearRed, 4);
    const QfD3D9Rectangle corner{0, 0, 2, 2};
    ASSERT_EQ(QfD3D9RasterClearRect(nullptr, const_cast<QfD3D9Rectangle*>(&corner), static_cast<int32_t>(value)), 1);
    const QfRGBA grey{50, 60, 50, 255};
    // {50, 60, 50} is no exact match for 90 or 91, and the tie goes to 90.
    std::memcpy(&value, &grey, 4);
    const QfD3D9Rectangle lastRow{0, 7, 1, 1};
    ASSERT_EQ(QfD3D9RasterClearRect(nullptr, const_cast<QfD3D9Rectangle*>(&lastRow), static_cast<int32_t>(value)), 1);
    const QfRGBA opaqueViolet{200, 0, 200, 255};
    // Entries 120 and 121 differ only in alpha, so opaque violet must give 121.
    std::memcpy(&value, &opaqueViolet, 4);
    const QfD3D9Rectangle nextInRow{1, 7, 1, 1};
    ASSERT_EQ(QfD3D9RasterClearRect(nullptr, const_cast<QfD3D9Rectangle*>(&nextInRow), static_cast<int32_t>(value)), 1);
    ASSERT_NE(QfRasterLock(raster, 0, qfRASTERLOCKREAD), nullptr);
    EXPECT_EQ(raster->pixels[7 * raster->stride], 90);
    EXPECT_EQ(raster->pixels[7 * raster->stride + 1], 121);
    EXPECT_EQ(raster->pixels[3 * raster->stride + 5], 77);
    EXPECT_EQ(raster->pixels[7 * raster->stride + 7], 77);
    // The 2x2 corner covers bytes 0 and 1 of rows 0 and 1, so byte 2 keeps the whole-clear index.
    EXPECT_EQ(raster->pixels[0], 101);
    EXPECT_EQ(raster->pixels[raster->stride + 1], 101);
    EXPECT_EQ(raster->pixels[2], 77);
    QfRasterUnlock(raster);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    QfRasterDestroy(raster);
}

TEST_F(PaletteAccessTest, BindingAPalettisedRasterMakesItsPaletteCurrent) {
    QfRaster* first = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8);
    QfRaster* second = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const uint32_t number = QfD3D9RasterExtGet(second)->palette->number;
    ASSERT_NE(number, QfD3D9RasterExtGet(first)->palette->number);
    ASSERT_EQ(QfD3D9StageRasterSet(first, 0), 1);
    ASSERT_EQ(QfD3D9StageRasterSet(second, 0), 1);
    // The starting value cannot be a palette number here, so a getter that writes nothing would
    // fail the check.
    UINT current = 0xFFFF;
    ASSERT_EQ(Device()->GetCurrentTexturePalette(&current), D3D_OK);
    EXPECT_EQ(current, number);
    QfRasterDestroy(first);
    QfRasterDestroy(second);
}

TEST_F(DriverTest, ClearsFillTextureRectanglesAndRefuseOtherContexts) {
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(QfD3D9RasterSetContext(nullptr, raster, 0), 1);
    ASSERT_EQ(QfD3D9RasterClear(nullptr, nullptr, 0x11223344), 1);
    // Partly outside: only the inside is written.
    const QfD3D9Rectangle r{6, 6, 10, 10};
    // The rectangle {6, 6, 10, 10} is cut to x and y from 6 to 7 on the 8x8 raster.
    ASSERT_EQ(QfD3D9RasterClearRect(nullptr, const_cast<QfD3D9Rectangle*>(&r), 0x55667788), 1);
    ASSERT_NE(QfRasterLock(raster, 0, qfRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PixelAt(raster, 0, 0), 0x11223344u);
    EXPECT_EQ(PixelAt(raster, 5, 7), 0x11223344u);
    EXPECT_EQ(PixelAt(raster, 6, 6), 0x55667788u);
    EXPECT_EQ(PixelAt(raster, 7, 7), 0x55667788u);
    QfRasterUnlock(raster);
    ASSERT_EQ(QfD3D9RasterSetContext(nullptr, nullptr, 0), 1);
    // With no context set, a clear fails and records qfERRRASTERFORMAT.
    EXPECT_EQ(QfD3D9RasterClear(nullptr, nullptr, 0), 0);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERFORMAT);
    QfRasterDestroy(raster);
}

class RasterToolkitTest : public DrawTest {
protected:
    QfRaster* Texture(int32_t w, int32_t h, uint32_t argb, int32_t format = qfRASTERFORMAT8888) {
        // The texture is filled through a level-0 write lock. On failure the helper returns null
        // after recording the expectation.
        QfRaster* r = Keep(QfRasterCreate(w, h, 0, qfRASTERTYPETEXTURE | format));
        EXPECT_NE(r, nullptr);
        if (r == nullptr) return nullptr;
        EXPECT_NE(QfRasterLock(r, 0, qfRASTERLOCKWRITE), nullptr);
        Fill(r, argb);
        QfRasterUnlock(r);
        return r;
    }
    static std::vector<uint32_t> EngineStates() {
        std::vector<uint32_t> all;
        // The sentinel is written before each read, so a code the getter leaves alone reads as the
        // same value in both snapshots. The bound texture raster is added last as a pointer value.
        for (int32_t code = 2; code <= 30; ++code) {
            uint32_t v = 0xDEADBEEFu;
            QfD3D9DeviceRenderStateGet(code, &v);
            all.push_back(v);
        }
        QfRaster* bound = nullptr;
        QfD3D9DeviceRenderStateGet(qfRSTEXTURERASTER, &bound);
        all.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bound)));
        return all;
    }
};

TEST_F(RasterToolkitTest, ATextureRenderedIntoTheCameraLandsThereAndLeavesEveryState) {
    QfRaster* texture = Texture(20, 10, 0xFF00C000u);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(Begin(0x000040));
    QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
    // Non-default cull and filter values are set before the snapshot, so putting back defaults
    // would not pass.
    QfD3D9DeviceRenderStateSet(qfRSCULLMODE, reinterpret_cast<void*>(uintptr_t{3}));
    QfD3D9DeviceRenderStateSet(qfRSTEXTUREFILTER, reinterpret_cast<void*>(uintptr_t{6}));
    const std::vector<uint32_t> before = EngineStates();
    // The device cull mode is set straight to clockwise. Drawing must restore this value, not the
    // engine's.
    QfD3D9RenderStateSet(D3DRS_CULLMODE, D3DCULL_CW);
    DWORD zBefore = 0, cullBefore = 0;
    QfD3D9RenderStateGet(D3DRS_ZENABLE, &zBefore);
    QfD3D9RenderStateGet(D3DRS_CULLMODE, &cullBefore);
    IDirect3DSurface9* depthBefore = nullptr;
    Device()->GetDepthStencilSurface(&depthBefore);
    D3DVIEWPORT9 viewportBefore{};
    Device()->GetViewport(&viewportBefore);
    QfD3D9Position at{50, 60};
    // The 20x10 texture lands at x 50 to 69 and y 60 to 69. The scaled draw fills x 100 to 159 and
    // y 100 to 129. The fast one covers x 200 to 219 and y 20 to 29.
    ASSERT_EQ(QfD3D9RasterRender(texture, &at, 0), 1);
    QfD3D9Rectangle scaled{100, 100, 60, 30};
    ASSERT_EQ(QfD3D9RasterRenderScaled(texture, &scaled, 0), 1);
    QfD3D9Position fast{200, 20};
    ASSERT_EQ(QfD3D9RasterRenderFast(texture, &fast, 0), 1);
    EXPECT_EQ(EngineStates(), before);
    DWORD zAfter = 0, cullAfter = 0;
    QfD3D9RenderStateGet(D3DRS_ZENABLE, &zAfter);
    QfD3D9RenderStateGet(D3DRS_CULLMODE, &cullAfter);
    EXPECT_EQ(zAfter, zBefore);
    EXPECT_EQ(cullAfter, static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(cullAfter, cullBefore);
    // The frame keeps its depth buffer and viewport for later drawing.
    IDirect3DSurface9* depthAfter = nullptr;
    Device()->GetDepthStencilSurface(&depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    // GetDepthStencilSurface adds a reference to what it returns, so each non-null result is
    // released.
    if (depthBefore != nullptr) depthBefore->Release();
    if (depthAfter != nullptr) depthAfter->Release();
    D3DVIEWPORT9 viewportAfter{};
    Device()->GetViewport(&viewportAfter);
    EXPECT_EQ(std::memcmp(&viewportAfter, &viewportBefore, sizeof viewportBefore), 0);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 50, 60), 0x00C000u);
    EXPECT_EQ(Rgb(*shown, 69, 69), 0x00C000u);
    EXPECT_EQ(Rgb(*shown, 70, 60), 0x000040u);
    EXPECT_EQ(Rgb(*shown, 50, 70), 0x000040u);
    EXPECT_EQ(Rgb(*shown, 159, 129), 0x00C000u) << "scaled to the rectangle";
    EXPECT_EQ(Rgb(*shown, 160, 129), 0x000040u);
    EXPECT_EQ(Rgb(*shown, 219, 29), 0x00C000u);
}

TEST_F(RasterToolkitTest, UnsupportedPairsAreRefusedWithTheirMessage) {
    ASSERT_TRUE(Begin(0));
    QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
    QfD3D9Position at{0, 0};
    // A Z buffer cannot be rendered into the frame. The error records qfERRDRIVER with plugin id
    // 1.
    EXPECT_EQ(QfD3D9RasterRender(camera_->zBuffer, &at, 0), 0);
    QfError error{};
    QfErrorGet(&error);
    EXPECT_EQ(error.code, qfERRDRIVER);
    EXPECT_EQ(error.pluginId, 1);
    QfD3D9RasterSetContext(nullptr, camera_->zBuffer, 0);
    QfRaster* texture = Texture(4, 4, 0xFFFFFFFFu);
    // With a Z buffer as the context, neither a texture nor a null source can be rendered.
    EXPECT_EQ(QfD3D9RasterRender(texture, &at, 0), 0);
    EXPECT_EQ(QfD3D9RasterRender(nullptr, &at, 0), 0);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    QfCameraEndUpdate(camera_);
}

TEST_F(RasterToolkitTest, ACopyTheDeviceRefusesFailsTheRender) {
    // Between two managed textures the surface copy (UpdateSurface) is not
    // allowed by the device: the render reports the pair as not served.
    QfRaster* from = Texture(4, 4, 0xFF102030u);
    QfRaster* into = Texture(16, 16, 0xFF000000u);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(into, nullptr);
    QfD3D9RasterSetContext(nullptr, into, 0);
    QfD3D9Position at{8, 4};
    LogFrom(true);
    EXPECT_EQ(QfD3D9RasterRender(from, &at, 0), 0);
    EXPECT_EQ(LastErrorCode(), qfERRDRIVER);
    const auto copies = qfd3d9::CallLogFind("UpdateSurface");
    ASSERT_EQ(copies.size(), 1u);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    ASSERT_NE(QfRasterLock(into, 0, qfRASTERLOCKREAD), nullptr);
    // The refused copy leaves the target's pixel as it was filled.
    EXPECT_EQ(PixelAt(into, 8, 4), 0xFF000000u);
    QfRasterUnlock(into);
}

TEST_F(RasterToolkitTest, ACameraLockReadsTheFrameAndAWriteLockPutsPixelsBack) {
    ASSERT_TRUE(Begin(0x336699));
    QfCameraEndUpdate(camera_);
    QfRaster* fb = camera_->frameBuffer;
    ASSERT_NE(QfRasterLock(fb, 0, qfRASTERLOCKREAD | qfRASTERLOCKWRITE), nullptr);
    EXPECT_EQ(PixelAt(fb, 10, 10) & 0xFFFFFFu, 0x336699u);
    EXPECT_EQ(PixelAt(fb, 319, 239) & 0xFFFFFFu, 0x336699u);
    // These bytes read as 0xFFFF0000 on a little-endian host, which is opaque red.
    std::memcpy(fb->pixels + 20 * fb->stride + 30 * 4, "\x00\x00\xFF\xFF", 4);
    ASSERT_NE(QfRasterUnlock(fb), nullptr);
    // Unlocking a write lock puts the edited pixel into the back buffer, and its neighbour keeps
    // the clear colour.
    EXPECT_EQ(Rgb(qfd3d9::ReadBackBuffer(Device()), 30, 20), 0xFF0000u);
    EXPECT_EQ(Rgb(qfd3d9::ReadBackBuffer(Device()), 31, 20), 0x336699u);
    ASSERT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
}

TEST_F(RasterToolkitTest, ACameraClearFillsItsRectangle) {
    ASSERT_TRUE(Begin(0));
    QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
    const QfD3D9Rectangle r{10, 20, 30, 40};
    // The rectangle {10, 20, 30, 40} covers x 10 to 39 and y 20 to 59.
    ASSERT_EQ(QfD3D9RasterClearRect(nullptr, const_cast<QfD3D9Rectangle*>(&r), static_cast<int32_t>(0xFF804020u)), 1);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 10, 20), 0x804020u);
    EXPECT_EQ(Rgb(*shown, 39, 59), 0x804020u);
    EXPECT_EQ(Rgb(*shown, 40, 59), 0u);
    EXPECT_EQ(Rgb(*shown, 9, 20), 0u);
}


TEST_F(RasterToolkitTest, ACameraLockBeyondEveryLevelShowsOnePixel) {
    ASSERT_TRUE(Begin(0x336699));
    QfCameraEndUpdate(camera_);
    QfRaster* fb = camera_->frameBuffer;
    for (const int32_t level : {9, 31, 40, 255}) {
        SCOPED_TRACE(level);
        uint8_t* pixels = nullptr;
        // The level goes in bits 8 and up of the lock mode. Every level here is beyond what
        // 320x240 has, and each one locks as 1x1.
        ASSERT_EQ(QfD3D9RasterLock(&pixels, fb, (level << 8) | qfRASTERLOCKREAD), 1);
        EXPECT_EQ(fb->width, 1);
        EXPECT_EQ(fb->height, 1);
        ASSERT_EQ(QfD3D9RasterUnlock(nullptr, fb, 0), 1);
        EXPECT_EQ(fb->width, 320);
        EXPECT_EQ(fb->height, 240);
    }
    ASSERT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
}

TEST_F(DriverTest, ClearRectanglesReachingPastTheIntegerRangeAreCut) {
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(QfD3D9RasterSetContext(nullptr, raster, 0), 1);
    ASSERT_EQ(QfD3D9RasterClear(nullptr, nullptr, 0x11111111), 1);
    // The width and height run past the integer range, and the clear is cut to x 1 to 7 and y 2 to
    // 7.
    QfD3D9Rectangle wide{1, 2, INT32_MAX, INT32_MAX};
    EXPECT_EQ(QfD3D9RasterClearRect(nullptr, &wide, 0x22222222), 1);
    // Even after adding the size of 5, this rectangle lies wholly at negative coordinates, so it
    // writes nothing.
    QfD3D9Rectangle below{INT32_MIN, INT32_MIN, 5, 5};
    EXPECT_EQ(QfD3D9RasterClearRect(nullptr, &below, 0x33333333), 1);
    // A negative size writes nothing, so the pixels left of and above it keep their earlier
    // values.
    QfD3D9Rectangle backwards{4, 4, -10, -10};
    EXPECT_EQ(QfD3D9RasterClearRect(nullptr, &backwards, 0x44444444), 1);
    ASSERT_NE(QfRasterLock(raster, 0, qfRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PixelAt(raster, 0, 0), 0x11111111u);
    EXPECT_EQ(PixelAt(raster, 1, 1), 0x11111111u);
    EXPECT_EQ(PixelAt(raster, 1, 2), 0x22222222u);
    EXPECT_EQ(PixelAt(raster, 7, 7), 0x22222222u);
    EXPECT_EQ(PixelAt(raster, 0, 7), 0x11111111u);
    QfRasterUnlock(raster);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    QfRasterDestroy(raster);
}

TEST_F(RasterToolkitTest, RendersReachingPastTheIntegerRangeDrawNothingThere) {
    QfRaster* texture = Texture(20, 10, 0xFF00C000u);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(Begin(0x000040));
    QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
    QfD3D9Position far{INT32_MAX, INT32_MAX};
    // A position at the top of the range succeeds but touches no pixel of the frame.
    EXPECT_EQ(QfD3D9RasterRender(texture, &far, 0), 1);
    QfD3D9Rectangle huge{INT32_MAX, 0, INT32_MAX, 4};
    // The frame copied onto itself far outside: the device refuses it.
    EXPECT_EQ(QfD3D9RasterRenderScaled(camera_->frameBuffer, &huge, 0), 0);
    EXPECT_EQ(LastErrorCode(), qfERRDRIVER);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 0, 0), 0x000040u);
    EXPECT_EQ(Rgb(*shown, 319, 239), 0x000040u);
}

TEST_F(RasterToolkitTest, DestroyingALockedRasterGivesBackWhatTheLockHeld) {
    // The fixture's teardown finds any surface or texture left alive.
    uint8_t* pixels = nullptr;
    // Each raster below is destroyed while still locked: a texture under a write lock, a camera
    // texture under a read lock and a camera under a read lock.
    QfRaster* texture = QfRasterCreate(16, 16, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(QfD3D9RasterLock(&pixels, texture, qfRASTERLOCKWRITE), 1);
    QfRasterDestroy(texture);
    QfRaster* target = QfRasterCreate(16, 16, 0, qfRASTERTYPECAMERATEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(QfD3D9RasterLock(&pixels, target, qfRASTERLOCKREAD), 1);
    QfRasterDestroy(target);
    QfRaster* frame = QfRasterCreate(32, 32, 0, qfRASTERTYPECAMERA);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(QfD3D9RasterLock(&pixels, frame, qfRASTERLOCKREAD), 1);
    QfRasterDestroy(frame);
}

TEST_F(RasterToolkitTest, ASubRasterSourceDrawsItsOwnPartOfTheTexture) {
    // Left half green, right half red; the sub-raster is the right half.
    QfRaster* texture = Keep(QfRasterCreate(20, 10, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(QfRasterLock(texture, 0, qfRASTERLOCKWRITE), nullptr);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            const uint32_t argb = x < 10 ? 0xFF00C000u : 0xFFC00000u;
            std::memcpy(texture->pixels + static_cast<int64_t>(y) * texture->stride + x * 4, &argb, 4);
        }
    }
    QfRasterUnlock(texture);
    // The sub-raster allocates nothing of its own. Its parent and x offset of 10 select the red
    // right half.
    QfRaster* right = Keep(QfRasterCreate(10, 10, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERDONTALLOCATE));
    ASSERT_NE(right, nullptr);
    right->parent = texture;
    right->xOffset = 10;
    ASSERT_TRUE(Begin(0x000040));
    QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
    QfD3D9Position at{50, 60};
    ASSERT_EQ(QfD3D9RasterRender(right, &at, 0), 1);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    // Only the sub-raster's 10x10 is drawn, at x 50 to 59, and the frame shows through from x 60.
    EXPECT_EQ(Rgb(*shown, 50, 60), 0xC00000u);
    EXPECT_EQ(Rgb(*shown, 59, 69), 0xC00000u);
    EXPECT_EQ(Rgb(*shown, 60, 60), 0x000040u);
}

TEST_F(RasterToolkitTest, CameraCopiesIntoACameraTextureTakeTheFilterOfTheirKind) {
    QfRaster* target = Keep(QfRasterCreate(64, 64, 0, qfRASTERTYPECAMERATEXTURE | qfRASTERFORMAT8888));
    ASSERT_NE(target, nullptr);
    QfRaster* part = FramePart(16, 16, 0, 0);
    ASSERT_NE(part, nullptr);
    QfD3D9RasterSetContext(nullptr, target, 0);
    LogFrom(true);
    QfD3D9Position at{4, 4};
    ASSERT_EQ(QfD3D9RasterRender(part, &at, 0), 1);
    QfD3D9Rectangle scaled{0, 0, 32, 32};
    ASSERT_EQ(QfD3D9RasterRenderScaled(part, &scaled, 0), 1);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    const auto copies = qfd3d9::CallLogFind("StretchRect");
    // Both copies from the frame part into the camera texture go through StretchRect. The unscaled
    // copy uses point filtering and the scaled one uses linear filtering.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].args, std::to_string(D3DTEXF_POINT));
    EXPECT_EQ(copies[1].args, std::to_string(D3DTEXF_LINEAR));
}

TEST_F(RasterToolkitTest, AWriteLockOfAFramePartPutsBackOnlyThatPart) {
    ASSERT_TRUE(Begin(0x336699));
    QfCameraEndUpdate(camera_);
    // The 8x8 part is taken at x 10, y 20, so its write covers x 10 to 17 and y 20 to 27 of the
    // back buffer.
    QfRaster* part = FramePart(8, 8, 10, 20);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(QfRasterLock(part, 0, qfRASTERLOCKWRITE), nullptr);
    Fill(part, 0xFFFF0000u);
    ASSERT_NE(QfRasterUnlock(part), nullptr);
    const qfd3d9::Image back = qfd3d9::ReadBackBuffer(Device());
    EXPECT_EQ(Rgb(back, 10, 20), 0xFF0000u);
    EXPECT_EQ(Rgb(back, 17, 27), 0xFF0000u);
    EXPECT_EQ(Rgb(back, 18, 20), 0x336699u);
    EXPECT_EQ(Rgb(back, 5, 5), 0x336699u);
    EXPECT_EQ(Rgb(back, 300, 200), 0x336699u);
    ASSERT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
}

TEST_F(DriverTest, AZBufferClearPutsTheDeviceDepthSurfaceBack) {
    QfRaster* depth = QfRasterCreate(32, 32, 0, qfRASTERTYPEZBUFFER);
    ASSERT_NE(depth, nullptr);
    QfD3D9RasterSetContext(nullptr, depth, 0);
    LogFrom(true);
    ASSERT_EQ(QfD3D9RasterClear(nullptr, nullptr, 0), 1);
    const auto clears = qfd3d9::CallLogFind("Clear");
    // Clearing a Z buffer context issues one Clear call. Afterwards the device's own depth surface
    // is bound again.
    ASSERT_EQ(clears.size(), 1u);
    IDirect3DSurface9* bound = nullptr;
    Device()->GetDepthStencilSurface(&bound);
    EXPECT_EQ(bound, QfD3D9Device.depthSurface);
    // The surface returned above holds a reference, which is released here.
    if (bound != nullptr) bound->Release();
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    QfRasterDestroy(depth);
}

}  // namespace
