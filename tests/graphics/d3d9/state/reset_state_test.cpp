// What a device reset may not leave behind: a camera update that meets a
// reset (at the window fit, at the lost-device check, or in the middle of
// the frame) still draws with the camera's view, projection and viewport;
// every cache forgets what the reset took from the device (transforms, the
// material, the stage rasters) and the kept states come back (fog range,
// alpha reference); a restore step that fails neither skips the others nor
// leaves the caches trusting the device, and is tried again; the quad
// render checks the device before it holds any of its surfaces; and the
// render target can be chosen by raster.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/immediate/im2d.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/rasters/raster_access.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "tests/graphics/d3d9/draw_fixture.h"

namespace {

using qfd3d9test::DrawTest;
using qfd3d9test::DriverTest;
using qfd3d9test::Rgb;

struct FrameState {
    D3DMATRIX view;
    D3DMATRIX projection;
    D3DVIEWPORT9 viewport;

    bool operator==(const FrameState& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

FrameState DeviceFrameState(IDirect3DDevice9* device) {
    FrameState s{};
    device->GetTransform(D3DTS_VIEW, &s.view);
    device->GetTransform(D3DTS_PROJECTION, &s.projection);
    device->GetViewport(&s.viewport);
    return s;
}

std::string Describe(const FrameState& s) {
    char text[200];
    std::snprintf(text, sizeof text, "view translation %g,%g,%g; projection _11 %g _33 %g; viewport %lu,%lu %lux%lu",
                  s.view._41, s.view._42, s.view._43, s.projection._11, s.projection._33,
                  static_cast<unsigned long>(s.viewport.X), static_cast<unsigned long>(s.viewport.Y),
                  static_cast<unsigned long>(s.viewport.Width), static_cast<unsigned long>(s.viewport.Height));
    return text;
}

void FillLocked(QfRaster* raster, uint32_t argb) {
    for (int32_t y = 0; y < raster->height; ++y) {
        for (int32_t x = 0; x < raster->width; ++x) {
            std::memcpy(raster->pixels + static_cast<int64_t>(y) * raster->stride + x * 4, &argb, 4);
        }
    }
}

// A camera away from the origin whose frame buffer is a part of the camera
// raster, so that neither its view nor its viewport is what a reset leaves.
class ResetFrame : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure()) return;
        const QfVector3 at{1.0f, -2.0f, 3.0f};
        QfFrameTranslate(frame_, &at, qfCOMBINEREPLACE);
        const QfVector2 window{0.75f, 0.5f};
        QfCameraSetViewWindow(camera_, &window);
        QfCameraSetNearClipPlane(camera_, 0.5f);
        QfCameraSetFarClipPlane(camera_, 40.0f);
        whole_ = camera_->frameBuffer;
        camera_->frameBuffer = FramePart(200, 150, 40, 30);
        ASSERT_NE(camera_->frameBuffer, nullptr);
    }

    void TearDown() override {
        if (whole_ != nullptr) camera_->frameBuffer = whole_;
        DrawTest::TearDown();
    }

    // The frame state a begin update without any reset gives.
    FrameState Reference() {
        EXPECT_NE(QfCameraBeginUpdate(camera_), nullptr);
        const FrameState s = DeviceFrameState(Device());
        QfCameraEndUpdate(camera_);
        return s;
    }

    QfRaster* Texture(int32_t w, int32_t h, uint32_t argb) {
        QfRaster* r = Keep(QfRasterCreate(w, h, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888));
        EXPECT_NE(r, nullptr);
        if (r == nullptr) return nullptr;
        EXPECT_NE(QfRasterLock(r, 0, qfRASTERLOCKWRITE), nullptr);
        FillLocked(r, argb);
        QfRasterUnlock(r);
        return r;
    }

    QfRaster* whole_ = nullptr;
};

enum class ResetAt { LostCheck, WindowFit, QuadRender };

class FrameStateAfterReset : public ResetFrame, public ::testing::WithParamInterface<ResetAt> {};

TEST_P(FrameStateAfterReset, IsTheCamerasOwn) {
    const FrameState reference = Reference();
    ASSERT_NE(reference.view._41, 0.0f) << "the camera is away from the origin";
    ASSERT_EQ(reference.viewport.Width, 200u);
    QfRaster* texture = Texture(8, 8, 0xFF20C040u);
    LogFrom(true);
    switch (GetParam()) {
        case ResetAt::LostCheck:
            qfd3d9::DeviceAllowReset(Device());
            ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
            break;
        case ResetAt::WindowFit:
            qfwin32::WindowResizeClient(window_, 400, 300);
            ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
            break;
        case ResetAt::QuadRender: {
            // A reset in the middle of the update: the rest of the frame
            // still draws with the camera's state.
            ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
            qfd3d9::DeviceAllowReset(Device());
            QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
            QfD3D9Position at{4, 4};
            EXPECT_EQ(QfD3D9RasterRender(texture, &at, 0), 1);
            QfD3D9RasterSetContext(nullptr, nullptr, 0);
            break;
        }
    }
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u);
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
    const FrameState after = DeviceFrameState(Device());
    EXPECT_TRUE(after == reference) << "after: " << Describe(after) << "\nwanted: " << Describe(reference);
    QfCameraEndUpdate(camera_);
}

std::string ResetAtName(const ::testing::TestParamInfo<ResetAt>& info) {
    switch (info.param) {
        case ResetAt::LostCheck: return "AtTheLostCheck";
        case ResetAt::WindowFit: return "AtTheWindowFit";
        default: return "AtAQuadRender";
    }
}

INSTANTIATE_TEST_SUITE_P(Resets, FrameStateAfterReset,
                         ::testing::Values(ResetAt::LostCheck, ResetAt::WindowFit, ResetAt::QuadRender),
                         ResetAtName);

// The quad render used to take the device's surfaces before its lost-device
// check, and the device refused to reset while they were held.
TEST_F(ResetFrame, AQuadRenderOnADeviceWaitingForResetResetsItAndDraws) {
    QfRaster* texture = Texture(16, 16, 0xFF20C040u);
    ASSERT_TRUE(Begin(0x000000));
    qfd3d9::DeviceAllowReset(Device());
    LogFrom(true);
    QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
    QfD3D9Position at{10, 20};
    EXPECT_EQ(QfD3D9RasterRender(texture, &at, 0), 1);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u) << "the first Reset is accepted";
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
    EXPECT_NE(QfD3D9Device.backBuffer, nullptr);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    // The frame part starts at (40, 30).
    EXPECT_EQ(Rgb(*shown, 50, 50), 0x20C040u);
    EXPECT_EQ(Rgb(*shown, 65, 65), 0x20C040u);
    EXPECT_NE(Rgb(*shown, 66, 66), 0x20C040u);
}

TEST_F(ResetFrame, AQuadRenderOnALostDeviceAnswersFailureAndHoldsNothing) {
    QfRaster* texture = Texture(16, 16, 0xFF20C040u);
    ASSERT_TRUE(Begin(0x000000));
    qfd3d9::DeviceLose(Device());
    QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
    QfD3D9Position at{10, 20};
    EXPECT_EQ(QfD3D9RasterRender(texture, &at, 0), 0) << "nothing was drawn";
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    QfCameraEndUpdate(camera_);
    EXPECT_EQ(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
    // Once the device may be reset, nothing held keeps it from resetting.
    qfd3d9::DeviceAllowReset(Device());
    LogFrom(true);
    EXPECT_EQ(QfD3D9DeviceLostCheck(), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u);
}

// A window resized while the device waits for a reset: the reset keeps
// the old back-buffer size, so the fit may not record the new one, and the
// next frame resizes the back buffer to the window.
TEST_F(ResetFrame, AResizeMetWhileWaitingForResetReachesTheBackBuffer) {
    qfd3d9::DeviceAllowReset(Device());
    qfwin32::WindowResizeClient(window_, 400, 300);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr) << frame;
        QfCameraEndUpdate(camera_);
        ASSERT_NE(QfD3D9Device.backBuffer, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(QfD3D9Device.backBuffer->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(QfD3D9Device.currentMode.width, desc.Width) << frame;
        EXPECT_EQ(QfD3D9Device.currentMode.height, desc.Height) << frame;
    }
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(QfD3D9Device.backBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 400u);
    EXPECT_EQ(desc.Height, 300u);
}

// ---- caches across a reset ----

class ResetCaches : public DriverTest {
protected:
    void ResetDevice() {
        qfd3d9::DeviceAllowReset(Device());
        ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    }
};

D3DMATRIX Matrix(float seed) {
    D3DMATRIX m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m.m[r][c] = seed + static_cast<float>(r * 4 + c);
    }
    return m;
}

class TransformsAfterReset : public ResetCaches, public ::testing::WithParamInterface<D3DTRANSFORMSTATETYPE> {};

// The reset gives the device identity transforms: the same matrix set again
// must reach it.
TEST_P(TransformsAfterReset, TheSameMatrixSetAgainReachesTheDevice) {
    const D3DMATRIX m = Matrix(2.0f);
    ASSERT_EQ(QfD3D9TransformSet(GetParam(), &m), 1);
    ResetDevice();
    ASSERT_EQ(QfD3D9TransformSet(GetParam(), &m), 1);
    D3DMATRIX held{};
    ASSERT_EQ(Device()->GetTransform(GetParam(), &held), D3D_OK);
    EXPECT_EQ(std::memcmp(&held, &m, sizeof m), 0);
}

INSTANTIATE_TEST_SUITE_P(States, TransformsAfterReset,
                         ::testing::Values(D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_WORLD));

TEST_F(ResetCaches, TheSameMaterialSetAgainReachesTheDevice) {
    const QfSurfaceProperties properties{0.25f, 0.0f, 0.5f};
    const QfRGBA colour{255, 255, 255, 255};
    ASSERT_EQ(QfD3D9MaterialSet(&properties, &colour, 0), 1);
    D3DMATERIAL9 held{};
    ASSERT_EQ(Device()->GetMaterial(&held), D3D_OK);
    ASSERT_EQ(held.Diffuse.r, 0.5f);
    ResetDevice();
    ASSERT_EQ(Device()->GetMaterial(&held), D3D_OK);
    ASSERT_NE(held.Diffuse.r, 0.5f) << "the reset takes the material";
    ASSERT_EQ(QfD3D9MaterialSet(&properties, &colour, 0), 1);
    ASSERT_EQ(Device()->GetMaterial(&held), D3D_OK);
    EXPECT_EQ(held.Diffuse.r, 0.5f);
    EXPECT_EQ(held.Diffuse.a, 1.0f);
}

TEST_F(ResetCaches, TheSameRasterBoundAgainReachesTheDevice) {
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    auto* resource = static_cast<IDirect3DBaseTexture9*>(QfD3D9RasterExtGet(raster)->resource);
    for (int32_t stage : {0, 3}) {
        ASSERT_EQ(QfD3D9StageRasterSet(raster, stage), 1);
        ResetDevice();
        EXPECT_EQ(QfD3D9StageRasterGet(stage), nullptr) << stage;
        ASSERT_EQ(QfD3D9StageRasterSet(raster, stage), 1);
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(Device()->GetTexture(static_cast<DWORD>(stage), &bound), D3D_OK);
        EXPECT_EQ(bound, resource) << stage;
        if (bound != nullptr) bound->Release();
        QfD3D9StageRasterSet(nullptr, stage);
    }
    QfRasterDestroy(raster);
}

class KeptStatesAfterReset : public ResetCaches, public ::testing::WithParamInterface<D3DRENDERSTATETYPE> {};

TEST_P(KeptStatesAfterReset, AreOnTheDeviceAgain) {
    const DWORD value = 0x41200000u;  // 10.0f; as alpha reference only its low byte counts
    QfD3D9RenderStateSet(GetParam(), value);
    QfD3D9RenderStateFlush();
    ResetDevice();
    DWORD held = 0;
    ASSERT_EQ(Device()->GetRenderState(GetParam(), &held), D3D_OK);
    EXPECT_EQ(held, value);
}

INSTANTIATE_TEST_SUITE_P(States, KeptStatesAfterReset,
                         ::testing::Values(D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_ALPHAREF));

// The element list of the 2D declaration.
const D3DVERTEXELEMENT9 kIm2DElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// References to the 2D declaration besides the one taken to count them.
int32_t Im2DDeclarationReferences() {
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (!QfD3D9VertexDeclarationCreate(kIm2DElements, &declaration)) return -1;
    return QfD3D9VertexDeclarationDestroy(declaration);
}

// The device's stop releases every cached declaration to zero, which would
// hide a reference the 2D close keeps: count at close instead.
TEST_F(ResetCaches, ClosingThe2DDrawingGivesBackItsDeclaration) {
    const int32_t open = Im2DDeclarationReferences();
    ASSERT_GE(open, 1);
    QfD3D9Im2DClose();
    EXPECT_EQ(Im2DDeclarationReferences(), open - 1);
    ASSERT_EQ(QfD3D9Im2DOpen(), 1);
    EXPECT_EQ(Im2DDeclarationReferences(), open);
    for (int i = 0; i < 3; ++i) ResetDevice();
    EXPECT_EQ(Im2DDeclarationReferences(), open) << "resets keep one reference";
}

// A Reset that succeeds and a restore step that fails: the other steps
// still run (the caches trust nothing the reset took), and the next check
// tries the restore again.
TEST_F(ResetCaches, ARestoreStepThatFailsSkipsNothingAndIsTriedAgain) {
    QfD3D9DeviceRenderStateSet(qfRSCULLMODE, reinterpret_cast<void*>(uintptr_t{1}));
    QfD3D9RenderStateSet(D3DRS_LIGHTING, FALSE);
    QfD3D9RenderStateFlush();
    qfd3d9::DeviceAllowReset(Device());
    qfd3d9::FaultInject("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(QfD3D9DeviceLostCheck(), 0) << "the failed restore is reported";
    DWORD lighting = 7, cull = 7;
    Device()->GetRenderState(D3DRS_LIGHTING, &lighting);
    Device()->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(lighting, static_cast<DWORD>(FALSE));
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));
    // The next check restores what failed.
    qfd3d9::CallLogClear();
    qfd3d9::CallLogEnable(true);
    EXPECT_EQ(QfD3D9DeviceRestore(), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u);
    for (int slot = 0; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) {
        EXPECT_NE(QfD3D9DynamicSlotGet(slot).buffer, nullptr) << slot;
    }
    // And once restored, the check resets no more.
    qfd3d9::CallLogClear();
    EXPECT_EQ(QfD3D9DeviceRestore(), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 0u);
    Device()->EndScene();
}

// The surfaces the cache believes bound must be the device's own after a
// reset: a stale entry would swallow a later set of a new surface that
// happens to land at the old address.
TEST_F(ResetCaches, TheSurfaceCacheHoldsOnlyWhatTheDeviceHasBound) {
    for (int round = 0; round < 2; ++round) {
        ResetDevice();
        const QfD3D9BindingCache& c = QfD3D9Caches.bindings;
        for (int32_t i = 0; i < qfD3D9RENDERTARGETCOUNT; ++i) {
            if (!c.renderTargetKnown[i]) continue;
            IDirect3DSurface9* held = nullptr;
            if (FAILED(Device()->GetRenderTarget(static_cast<DWORD>(i), &held))) held = nullptr;
            EXPECT_EQ(c.renderTargets[i], held) << "target " << i << ", round " << round;
            if (held != nullptr) held->Release();
        }
        if (c.depthStencilKnown) {
            IDirect3DSurface9* held = nullptr;
            if (FAILED(Device()->GetDepthStencilSurface(&held))) held = nullptr;
            EXPECT_EQ(c.depthStencil, held) << "round " << round;
            if (held != nullptr) held->Release();
        }
    }
}

// ---- a raster as render target ----

TEST_F(DriverTest, ACameraTextureBecomesTheRenderTargetThroughTheCache) {
    QfRaster* target = QfRasterCreate(64, 32, 0, qfRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    auto* texture = static_cast<IDirect3DTexture9*>(QfD3D9RasterExtGet(target)->resource);
    ASSERT_NE(texture, nullptr);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    level->AddRef();
    const ULONG referencesBefore = level->Release();
    LogFrom(true);
    ASSERT_EQ(QfD3D9RenderTargetRasterSet(0, target), 1);
    ASSERT_EQ(QfD3D9RenderTargetRasterSet(0, target), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderTarget"), 1u) << "the second set is the cached one";
    IDirect3DSurface9* bound = nullptr;
    ASSERT_EQ(Device()->GetRenderTarget(0, &bound), D3D_OK);
    EXPECT_EQ(bound, level);
    bound->Release();
    // Only the device's binding holds the level now.
    level->AddRef();
    EXPECT_EQ(level->Release(), referencesBefore + 1);
    // A sub-raster names its top raster's surface; a null raster clears.
    QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer);
    QfRaster* part = QfRasterCreate(16, 16, 0, qfRASTERTYPECAMERATEXTURE | qfRASTERDONTALLOCATE);
    ASSERT_NE(part, nullptr);
    part->parent = target;
    part->xOffset = 8;
    ASSERT_EQ(QfD3D9RenderTargetRasterSet(0, part), 1);
    ASSERT_EQ(Device()->GetRenderTarget(0, &bound), D3D_OK);
    EXPECT_EQ(bound, level);
    bound->Release();
    EXPECT_EQ(QfD3D9RenderTargetRasterSet(1, nullptr), 1);
    EXPECT_EQ(QfD3D9RenderTargetRasterSet(0, nullptr), 0) << "target 0 is never empty";
    level->Release();
    QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer);
    part->parent = part;
    QfRasterDestroy(part);
    QfRasterDestroy(target);
}

TEST_F(DriverTest, RastersThatCannotBeDrawnIntoAreRefusedWithoutADeviceCall) {
    QfRaster* texture = QfRasterCreate(16, 16, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    QfRaster* camera = QfRasterCreate(16, 16, 0, qfRASTERTYPECAMERA);
    QfRaster* depth = QfRasterCreate(16, 16, 0, qfRASTERTYPEZBUFFER);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(depth, nullptr);
    LogFrom(true);
    for (QfRaster* r : {texture, camera, depth}) EXPECT_EQ(QfD3D9RenderTargetRasterSet(0, r), 0);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderTarget"), 0u);
    for (QfRaster* r : {texture, camera, depth}) QfRasterDestroy(r);
}

TEST_F(DriverTest, ACubeMapRasterBecomesTheRenderTargetThroughItsFace) {
    QfRaster* target = QfRasterCreate(32, 32, 0, qfRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Device()->CreateCubeTexture(32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube,
                                          nullptr),
              D3D_OK);
    // The cube map stands in for the raster's own texture for the test.
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(target);
    IDirect3DResource9* own = ext->resource;
    const uint8_t ownCube = ext->cube;
    ext->resource = cube;
    ext->cube = static_cast<uint8_t>(D3DCUBEMAP_FACE_NEGATIVE_Y << 4 | 1);
    EXPECT_EQ(QfD3D9RenderTargetRasterSet(0, target), 1);
    ext->resource = own;
    ext->cube = ownCube;
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face), D3D_OK);
    IDirect3DSurface9* bound = nullptr;
    ASSERT_EQ(Device()->GetRenderTarget(0, &bound), D3D_OK);
    EXPECT_EQ(bound, face);
    bound->Release();
    face->Release();
    QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer);
    cube->Release();
    QfRasterDestroy(target);
}

}  // namespace
