// Cameras framing a picture on the device: view and projection, the device
// fitted to its window, clears of the whole target or a viewport, presents
// into the device window and other windows, lost devices and camera
// textures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/device/camera_update.h"
#include "graphics/d3d9/rasters/raster.h"
#include "tests/graphics/d3d9/draw_fixture.h"

namespace {

using qfd3d9test::DriverTest;

// Fixture over DrawTest; the tests below use its camera_, window_, frame_ and Keep. Frame runs one
// whole frame in the order the camera functions expect: clear outside the update, then begin, end
// and show.
class CameraTest : public qfd3d9test::DrawTest {
protected:
    // A frame: clear, begin, end, show. Answers whether it was shown.
    bool Frame(const uint8_t rgba[4], int32_t clearFlags = 3, uint32_t showFlags = 0) {
        QfCameraClear(camera_, const_cast<uint8_t*>(rgba), clearFlags);
        // A null from begin update means the frame is skipped, as with a minimised window or a
        // lost device. In that case nothing is ended or shown, and Frame answers false.
        if (QfCameraBeginUpdate(camera_) == nullptr) return false;
        QfCameraEndUpdate(camera_);
        // A null raster shows the camera's own frame buffer. Tests below read the result back with
        // PresentedFrame on the window it belongs to.
        return QfCameraShowRaster(camera_, nullptr, showFlags) != nullptr;
    }
};

const uint8_t kOrange[4] = {230, 120, 40, 255};

// Clears and presents the whole window, then round-trips the presented image through a PNG file.
// Orange is read back as 0xE67828 once the alpha byte is masked off, since 230 is 0xE6, 120 is
// 0x78 and 40 is 0x28.
TEST_F(CameraTest, AClearedFramePresentedGivesItsColourInThePng) {
    ASSERT_TRUE(Frame(kOrange));
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(window_);
    ASSERT_NE(shown, nullptr);
    // The file goes to gtest's temporary directory. It is removed right after reading, before any
    // assertion can end the test and leave it behind.
    const std::string path = ::testing::TempDir() + "camera_clear.png";
    ASSERT_TRUE(qfd3d9::WritePng(*shown, path));
    qfd3d9::Image read;
    ASSERT_TRUE(qfd3d9::ReadPng(path, &read));
    std::remove(path.c_str());
    // The fixture window's client area is 320x240. So these are its first, middle and last rows
    // and columns.
    ASSERT_EQ(read.width, 320u);
    ASSERT_EQ(read.height, 240u);
    for (UINT y : {0u, 120u, 239u}) {
        for (UINT x : {0u, 160u, 319u}) EXPECT_EQ(read.at(x, y) & 0xFFFFFF, 0xE67828u) << x << "," << y;
    }
}

// A 100x80 camera raster with the whole screen as its parent and offsets (50,40) should cover x
// 50..149 and y 40..119 only. The checks probe its corners and one pixel past each edge.
TEST_F(CameraTest, ACameraWithAViewportClearsOnlyItsViewport) {
    const uint8_t black[4] = {0, 0, 0, 255};
    // Blacken the whole target first, so anything outside the viewport reads 0 after masking.
    ASSERT_TRUE(Frame(black));
    // The screen raster is kept so it can be put back at the end of the test.
    QfRaster* top = camera_->frameBuffer;
    QfRaster* view = Keep(QfRasterCreate(100, 80, 0, qfRASTERTYPECAMERA));
    ASSERT_NE(view, nullptr);
    view->parent = top;
    view->xOffset = 50;
    view->yOffset = 40;
    camera_->frameBuffer = view;
    // This clear goes through the sub-raster. So the device viewport must be exactly its
    // rectangle, which GetViewport checks next.
    ASSERT_NE(QfCameraClear(camera_, const_cast<uint8_t*>(kOrange), 1), nullptr);
    D3DVIEWPORT9 vp{};
    Device()->GetViewport(&vp);
    EXPECT_EQ(vp.X, 50u);
    EXPECT_EQ(vp.Y, 40u);
    EXPECT_EQ(vp.Width, 100u);
    EXPECT_EQ(vp.Height, 80u);
    ASSERT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
    // The screen raster goes back before reading the presented frame. The camera then draws to the
    // whole window again.
    camera_->frameBuffer = top;
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(window_);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->at(50, 40) & 0xFFFFFF, 0xE67828u);
    EXPECT_EQ(shown->at(149, 119) & 0xFFFFFF, 0xE67828u);
    // (49,40) is one pixel left of the viewport, (150,119) one right of it and (50,120) one below.
    // All three must stay black.
    EXPECT_EQ(shown->at(49, 40) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown->at(150, 119) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown->at(50, 120) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown->at(0, 0) & 0xFFFFFF, 0u);
}

// One projection setup. The name becomes the test suffix through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
struct ProjectionCase {
    const char* name;
    int32_t projection;
    float offsetX, offsetY;
};

class Projection : public CameraTest, public ::testing::WithParamInterface<ProjectionCase> {};

// A view window of 2 x 0.5 gives scales 1/2 = 0.5 and 1/0.5 = 2. Offsets are scaled the same way;
// for PerspectiveOffset, _31 = 0.25 * 0.5 = 0.125 and _41 = -0.125.
TEST_P(Projection, ViewProjectionAndViewportReachTheDevice) {
    const ProjectionCase& c = GetParam();
    QfCameraSetProjection(camera_, c.projection);
    const QfVector2 window{2.0f, 0.5f}, offset{c.offsetX, c.offsetY};
    QfCameraSetViewWindow(camera_, &window);
    QfCameraSetViewOffset(camera_, &offset);
    QfCameraSetFarClipPlane(camera_, 100.0f);
    QfCameraSetNearClipPlane(camera_, 0.5f);
    const QfVector3 at{1.0f, 2.0f, 3.0f};
    QfFrameTranslate(frame_, &at, qfCOMBINEREPLACE);
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    D3DMATRIX p{}, v{};
    ASSERT_EQ(Device()->GetTransform(D3DTS_PROJECTION, &p), D3D_OK);
    ASSERT_EQ(Device()->GetTransform(D3DTS_VIEW, &v), D3D_OK);
    EXPECT_FLOAT_EQ(p._11, 0.5f);
    EXPECT_FLOAT_EQ(p._22, 2.0f);
    EXPECT_FLOAT_EQ(p._31, c.offsetX * 0.5f);
    EXPECT_FLOAT_EQ(p._32, c.offsetY * 2.0f);
    EXPECT_FLOAT_EQ(p._41, -c.offsetX * 0.5f);
    EXPECT_FLOAT_EQ(p._42, -c.offsetY * 2.0f);
    // Depth spans far - near = 99.5. Perspective gives _33 = 100/99.5 and _43 = -0.5 * 100/99.5 ≈
    // -0.5025. Parallel gives _33 = 1/99.5 and _43 = -0.5/99.5.
    const float q = c.projection == qfPERSPECTIVE ? 100.0f / 99.5f : 1.0f / 99.5f;
    EXPECT_FLOAT_EQ(p._33, q);
    EXPECT_FLOAT_EQ(p._43, -q * 0.5f);
    // Perspective copies z into w (_34 = 1, _44 = 0). Parallel keeps w at 1.
    EXPECT_FLOAT_EQ(p._34, c.projection == qfPERSPECTIVE ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(p._44, c.projection == qfPERSPECTIVE ? 0.0f : 1.0f);
    // Inverse of a translation, its x entries negated.
    EXPECT_FLOAT_EQ(v._11, -1.0f);
    EXPECT_FLOAT_EQ(v._22, 1.0f);
    // The frame sits at (1,2,3). Its inverse translation (-1,-2,-3), with the x entry negated as
    // well, gives (1,-2,-3).
    EXPECT_FLOAT_EQ(v._41, 1.0f);
    EXPECT_FLOAT_EQ(v._42, -2.0f);
    EXPECT_FLOAT_EQ(v._43, -3.0f);
    EXPECT_FLOAT_EQ(v._44, 1.0f);
    D3DVIEWPORT9 vp{};
    Device()->GetViewport(&vp);
    // The camera still draws to the whole screen, so the viewport is the full 320x240 window.
    EXPECT_EQ(vp.Width, 320u);
    EXPECT_EQ(vp.Height, 240u);
    DWORD fogEnd = 0;
    QfCameraEndUpdate(camera_);
    // Render states reach the device only when flushed, so the flush must come before
    // GetRenderState.
    QfD3D9RenderStateFlush();
    Device()->GetRenderState(D3DRS_FOGEND, &fogEnd);
    float far = 0.0f;
    // Fog end is held as the bit pattern of a float in a DWORD. memcpy reads it back as the far
    // plane, 100.
    std::memcpy(&far, &fogEnd, 4);
    EXPECT_FLOAT_EQ(far, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(Cameras, Projection,
                         ::testing::Values(ProjectionCase{"Perspective", qfPERSPECTIVE, 0.0f, 0.0f},
                                           ProjectionCase{"PerspectiveOffset", qfPERSPECTIVE, 0.25f, -0.5f},
                                           ProjectionCase{"Parallel", qfPARALLEL, 0.0f, 0.0f},
                                           ProjectionCase{"ParallelOffset", qfPARALLEL, -1.0f, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither a minimised window nor a zero-width client area can take a frame. Begin update and clear
// both answer null.
TEST_F(CameraTest, AMinimisedOrEmptyWindowSkipsTheFrame) {
    qfwin32::WindowMinimize(window_, true);
    EXPECT_EQ(QfCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(QfCameraClear(camera_, const_cast<uint8_t*>(kOrange), 1), nullptr);
    qfwin32::WindowMinimize(window_, false);
    qfwin32::WindowResizeClient(window_, 0, 240);
    EXPECT_EQ(QfCameraBeginUpdate(camera_), nullptr);
}

// Growing the client area to 400x300 makes the next begin update reset the device once to that
// size. A second begin at an unchanged size resets nothing, so the count stays at 1.
TEST_F(CameraTest, AResizedWindowResetsTheDeviceOnceToItsClientSize) {
    qfwin32::WindowResizeClient(window_, 400, 300);
    LogFrom(true);
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("Reset"), 1u);
    EXPECT_EQ(QfD3D9Device.currentMode.width, 400u);
    EXPECT_EQ(QfD3D9Device.currentMode.height, 300u);
    QfCameraEndUpdate(camera_);
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("Reset"), 1u);
    QfCameraEndUpdate(camera_);
}

// The injected fault makes the reset at 400x300 fail. A second Reset follows, the client area is
// shrunk back to 320x240, and the device mode stays at 320.
TEST_F(CameraTest, AFailedResizeShrinksTheWindowBack) {
    qfwin32::WindowResizeClient(window_, 400, 300);
    qfd3d9::FaultInject("Reset", D3DERR_INVALIDCALL);
    LogFrom(true);
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("Reset"), 2u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetWindowPos"), 0u);  // a window call, not a device one
    RECT client{};
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right - client.left, 320);
    EXPECT_EQ(client.bottom - client.top, 240);
    EXPECT_EQ(QfD3D9Device.currentMode.width, 320u);
    QfCameraEndUpdate(camera_);
}

TEST_F(CameraTest, EachChangeOfTheRetraceFlagResetsOnce) {
    LogFrom(true);
    // Show flags 0,0,1,1,0 change twice (0 to 1, then 1 to 0), hence two resets. The last value,
    // 0, leaves the interval at immediate.
    for (uint32_t flags : {0u, 0u, 1u, 1u, 0u}) ASSERT_TRUE(Frame(kOrange, 1, flags));
    EXPECT_EQ(qfd3d9::CallLogCount("Reset"), 2u);
    EXPECT_EQ(QfD3D9Device.presentParameters.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
}

// A device lost in the middle of a frame comes back with every raster of
// the default pool rebuilt.
TEST_F(CameraTest, ALostDeviceDuringAFrameRestoresEveryDefaultPoolRaster) {
    QfRaster* depth = Keep(QfRasterCreate(64, 64, 0, qfRASTERTYPEZBUFFER));
    QfRaster* target = Keep(QfRasterCreate(64, 64, 0, qfRASTERTYPECAMERATEXTURE));
    QfRaster* depthTexture = Keep(QfRasterCreate(32, 32, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT16));
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depthTexture, nullptr);
    // Two more than the three rasters made here: the count also holds default-pool rasters made
    // before them.
    ASSERT_EQ(QfD3D9DefaultPoolCount(), 5);
    ASSERT_TRUE(Frame(kOrange));
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    // The device is lost after begin update. Show answers null, and begin update keeps answering
    // null until a reset is allowed.
    qfd3d9::DeviceLose(Device());
    EXPECT_EQ(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
    EXPECT_EQ(QfCameraBeginUpdate(camera_), nullptr);
    qfd3d9::DeviceAllowReset(Device());
    // The clear before the reset is lost with the device; the next frame
    // is whole.
    QfCameraClear(camera_, const_cast<uint8_t*>(kOrange), 3);
    // This begin resets and restores the device. Only then does a frame run end to end.
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    QfCameraEndUpdate(camera_);
    ASSERT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
    ASSERT_TRUE(Frame(kOrange));
    for (QfRaster* r : {depth, target, depthTexture, camera_->zBuffer}) {
        EXPECT_NE(QfD3D9RasterExtGet(r)->resource, nullptr);
    }
    // The camera's own depth raster is rebuilt onto the device's depth surface, not onto a
    // separate one.
    EXPECT_EQ(QfD3D9RasterExtGet(camera_->zBuffer)->resource, QfD3D9Device.depthSurface);
    D3DSURFACE_DESC desc{};
    // The camera texture comes back as a render target in the default pool. The depth raster keeps
    // its 64-pixel width.
    static_cast<IDirect3DTexture9*>(QfD3D9RasterExtGet(target)->resource)->GetLevelDesc(0, &desc);
    EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    static_cast<IDirect3DSurface9*>(QfD3D9RasterExtGet(depth)->resource)->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(window_);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->at(10, 10) & 0xFFFFFF, 0xE67828u);
}

// A camera texture the device cannot draw into: drawing and clears go to
// the back buffer and reach the texture through system memory.
TEST_F(CameraTest, ACameraTextureThatIsNoRenderTargetStillReceivesTheFrame) {
    // A failing CreateTexture here gives a camera texture the device cannot render into. It ends
    // up in the back buffer's format rather than the 565 asked for.
    qfd3d9::FaultInject("CreateTexture", D3DERR_INVALIDCALL);
    QfRaster* texture = Keep(QfRasterCreate(64, 64, 0, qfRASTERTYPECAMERATEXTURE | qfRASTERFORMAT565));
    ASSERT_NE(texture, nullptr);
    auto* resource = static_cast<IDirect3DTexture9*>(QfD3D9RasterExtGet(texture)->resource);
    D3DSURFACE_DESC desc{};
    resource->GetLevelDesc(0, &desc);
    EXPECT_FALSE(desc.Usage & D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(desc.Format, QfD3D9Device.presentParameters.BackBufferFormat);
    QfRaster* screen = camera_->frameBuffer;
    camera_->frameBuffer = texture;
    // The clear must land in the texture's top level, read back directly at 240.
    ASSERT_NE(QfCameraClear(camera_, const_cast<uint8_t*>(kOrange), 3), nullptr);
    IDirect3DSurface9* level = nullptr;
    resource->GetSurfaceLevel(0, &level);
    qfd3d9::Image image = qfd3d9::ReadSurface(level);
    EXPECT_EQ(image.at(5, 5) & 0xFFFFFF, 0xE67828u);
    // Drawing goes to the back buffer; end update copies it in.
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    // A device clear inside the update goes to the back buffer. Only end update copies it into the
    // texture, and pixel (63,63) shows the whole 64x64 area arrived.
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    QfCameraEndUpdate(camera_);
    image = qfd3d9::ReadSurface(level);
    EXPECT_EQ(image.at(63, 63) & 0xFFFFFF, 0x102030u);
    // GetSurfaceLevel added a reference, which is given back here.
    level->Release();
    camera_->frameBuffer = screen;
    EXPECT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
}

// An adapter whose depth and depth-texture formats are all without stencil.
qfd3d9::Profile NoStencilDepth() {
    qfd3d9::Profile p = qfd3d9::ProfileDefault();
    p.adapters[0].depthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32};
    p.adapters[0].depthTextureFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32};
    return p;
}

class NoStencilCameraTest : public CameraTest {
protected:
    // Makes the fixture build its device from the stencil-less profile.
    qfd3d9::Profile ChosenProfile() override { return NoStencilDepth(); }
};

// A depth raster without stencil: asking for depth and stencil clears
// depth and colour instead of failing the whole clear.
TEST_F(NoStencilCameraTest, ClearsOfACameraTextureAskOnlyForWhatItsDepthHolds) {
    QfRaster* texture = Keep(QfRasterCreate(64, 64, 0, qfRASTERTYPECAMERATEXTURE));
    QfRaster* depth = Keep(QfRasterCreate(64, 64, 0, qfRASTERTYPEZBUFFER));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(QfD3D9RasterExtGet(depth)->d3dFormat, static_cast<uint32_t>(D3DFMT_D32));
    QfRaster* screen = camera_->frameBuffer;
    QfRaster* screenDepth = camera_->zBuffer;
    camera_->frameBuffer = texture;
    camera_->zBuffer = depth;
    // Flags 7 ask for stencil as well. Any strict-mode violation the clear caused is reported as a
    // test failure.
    EXPECT_NE(QfCameraClear(camera_, const_cast<uint8_t*>(kOrange), 7), nullptr);
    for (const std::string& v : qfd3d9::StrictViolations()) ADD_FAILURE() << v;
    IDirect3DSurface9* level = nullptr;
    static_cast<IDirect3DTexture9*>(QfD3D9RasterExtGet(texture)->resource)->GetSurfaceLevel(0, &level);
    EXPECT_EQ(qfd3d9::ReadSurface(level).at(3, 3) & 0xFFFFFF, 0xE67828u);
    level->Release();
    // Without a depth raster only colour is cleared.
    camera_->zBuffer = nullptr;
    EXPECT_NE(QfCameraClear(camera_, const_cast<uint8_t*>(kOrange), 7), nullptr);
    camera_->frameBuffer = screen;
    // The screen rasters go back so later frames draw to the window again.
    camera_->zBuffer = screenDepth;
}

TEST_F(NoStencilCameraTest, ClearsOfAnotherWindowAskOnlyForWhatItsDepthHolds) {
    HWND other = qfwin32::WindowCreate(400, 0, 100, 60);
    // The swap chain for the other window answers 1. The clear then targets it, and its centre
    // (50,30) of 100x60 is checked after the show.
    ASSERT_EQ(QfD3D9CameraSwapChainCreate(camera_, other), 1);
    EXPECT_NE(QfCameraClear(camera_, const_cast<uint8_t*>(kOrange), 7), nullptr);
    ASSERT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(other);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->at(50, 30) & 0xFFFFFF, 0xE67828u);
}

TEST_F(CameraTest, AnotherWindowGetsItsOwnSwapChainAndFrames) {
    HWND other = qfwin32::WindowCreate(400, 0, 100, 60);
    // The device's own window needs no extra swap chain (answer 0). The other window gets one
    // (answer 1), and the camera's frame buffer takes its 100x60 size along with a depth raster.
    EXPECT_EQ(QfD3D9CameraSwapChainCreate(camera_, window_), 0);
    ASSERT_EQ(QfD3D9CameraSwapChainCreate(camera_, other), 1);
    EXPECT_EQ(camera_->frameBuffer->width, 100);
    EXPECT_EQ(camera_->frameBuffer->height, 60);
    ASSERT_NE(camera_->zBuffer, nullptr);
    ASSERT_TRUE(Frame(kOrange));
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(other);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->at(99, 59) & 0xFFFFFF, 0xE67828u);
    // The frame went only to the other window. The device window has nothing presented.
    EXPECT_EQ(qfd3d9::PresentedFrame(window_), nullptr);
}

// A reset that fails after the swap chains were released: nothing presents
// through or releases the dead swap chain, and the next reset brings it back.
TEST_F(CameraTest, ASwapChainReleasedForAFailedResetIsNeitherUsedNorReleasedAgain) {
    HWND other = qfwin32::WindowCreate(400, 0, 100, 60);
    ASSERT_EQ(QfD3D9CameraSwapChainCreate(camera_, other), 1);
    ASSERT_TRUE(Frame(kOrange));
    qfd3d9::FaultInject("Reset", D3DERR_INVALIDCALL);
    // The reset fails after the swap chains were released. The frame buffer's swap chain pointer
    // is null, and a show then causes no strict violation.
    EXPECT_EQ(QfD3D9DeviceResetAndRestore(), 0);
    EXPECT_EQ(QfD3D9RasterExtGet(camera_->frameBuffer)->swapChain, nullptr);
    QfCameraShowRaster(camera_, nullptr, 0);
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
    const uint8_t blue[4] = {0, 0, 255, 255};
    // The next Frame resets successfully and presents blue, read back as 0x0000FF, into the other
    // window.
    ASSERT_TRUE(Frame(blue));
    EXPECT_EQ(qfd3d9::PresentedFrame(other)->at(1, 1) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(CameraTest, SpheresAndBoxesAreInsideOnlyWhollyInside) {
    for (QfFrustumPlane& plane : camera_->frustumPlanes) {
        plane = {};
    }
    // One real plane x <= 10 (normal +x, distance 10); the others accept all.
    for (QfFrustumPlane& plane : camera_->frustumPlanes) plane.distance = 1000.0f;
    camera_->frustumPlanes[0].normal = {1.0f, 0.0f, 0.0f};
    camera_->frustumPlanes[0].distance = 10.0f;
    camera_->frustumPlanes[0].sign[0] = 1;
    // Centre x = 5 with radius 4 reaches 9, so it is wholly inside. Radius 6 reaches 11, crossing
    // the plane, and counts as not inside.
    const QfSphere inside{{5.0f, 0.0f, 0.0f}, 4.0f}, touching{{5.0f, 0.0f, 0.0f}, 6.0f};
    EXPECT_EQ(QfD3D9CameraSphereInFrustum(camera_, &inside), 1);
    EXPECT_EQ(QfD3D9CameraSphereInFrustum(camera_, &touching), 0);
    // Boxes from 0 to 9 and from 0 to 11 on x. The second crosses x = 10, so it is not wholly
    // inside.
    const QfBBox in{{9.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}, across{{11.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    EXPECT_EQ(QfD3D9CameraBoxInFrustum(camera_, &in), 1);
    EXPECT_EQ(QfD3D9CameraBoxInFrustum(camera_, &across), 0);
}

}  // namespace
