// Immediate-mode 2D: the first pixels drawn through the device (lines and
// triangles at known screen positions, offset by a sub-raster), the index
// paths and the own buffer's wrap, read from the stand-in's call log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/d3d9/immediate/im2d.h"
#include "graphics/d3d9/rasters/raster_access.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "tests/graphics/d3d9/draw_fixture.h"

namespace {

using qfd3d9test::DrawTest;
using qfd3d9test::LockFlags;
using qfd3d9test::LockOffset;
using qfd3d9test::DriverTest;
using qfd3d9test::Rgb;

// Builds a screen-space vertex at (x, y) with z 0, rhw 1 and the last two fields zero; colour
// reads as ARGB, and the default 0xFFFF0000 shows as RGB 0xFF0000 in the readbacks.
QfIm2DVertex At(float x, float y, uint32_t colour = 0xFFFF0000u) { return QfIm2DVertex{x, y, 0.0f, 1.0f, colour, 0, 0}; }

// The n-th argument (from 0) of a logged call.
std::string Argument(const qfd3d9::CallRecord& call, int n) {
    // Skips n separators of comma and space, then takes the text up to the next comma or the end;
    // for args "1, 2, 3" and n = 2, from goes 0, 3, 6 and the result is "3".
    size_t from = 0;
    for (int i = 0; i < n; ++i) from = call.args.find(", ", from) + 2;
    return call.args.substr(from, call.args.find(',', from) - from);
}

TEST_F(DrawTest, ATriangleCoversItsPixelsInItsColour) {
    ASSERT_TRUE(Begin(0x000000));
    // Counter-clockwise on the screen: the default cull mode drops the other order.
    QfIm2DVertex v[3] = {At(40, 40, 0xFF20C040u), At(200, 40, 0xFF20C040u), At(40, 160, 0xFF20C040u)};
    // The indices 0, 2, 1 give the corners (40, 40), (40, 160), (200, 40), the order the comment
    // above needs.
    ASSERT_EQ(QfEngine->deviceBlock.im2DTriangle(v, 3, 0, 2, 1), 1);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    // The long edge runs from (200, 40) to (40, 160), so at x = 100 it is at y = 115 and (100, 60)
    // lies inside; (150, 120) below is outside because the edge there is at y = 77.5.
    for (auto [x, y] : {std::pair{41u, 41u}, {100u, 60u}, {60u, 120u}, {190u, 42u}}) {
        EXPECT_EQ(Rgb(*shown, x, y), 0x20C040u) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{39u, 100u}, {150u, 120u}, {210u, 41u}, {100u, 39u}, {41u, 170u}}) {
        EXPECT_EQ(Rgb(*shown, x, y), 0u) << x << "," << y;
    }
}

TEST_F(DrawTest, ALineLightsItsRowBetweenItsEnds) {
    ASSERT_TRUE(Begin(0x000000));
    QfIm2DVertex v[3] = {At(0, 0), At(20, 100, 0xFFFFFFFFu), At(120, 100, 0xFFFFFFFFu)};
    // Indices 1 and 2 pick the white vertices (20, 100) and (120, 100); vertex 0 is present but
    // unused.
    ASSERT_EQ(QfEngine->deviceBlock.im2DLine(v, 3, 1, 2), 1);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 60, 100), 0xFFFFFFu);
    EXPECT_EQ(Rgb(*shown, 100, 100), 0xFFFFFFu);
    EXPECT_EQ(Rgb(*shown, 60, 102), 0u);
    // Columns 10 and 140 lie before and after the ends, and row 102 is off the line.
    EXPECT_EQ(Rgb(*shown, 140, 100), 0u);
    EXPECT_EQ(Rgb(*shown, 10, 100), 0u);
}

TEST_F(DrawTest, ASubRasterFrameBufferShiftsTheDrawing) {
    QfRaster* top = camera_->frameBuffer;
    // The sub-raster sits 16 right and 8 down inside the 320 x 240 frame buffer.
    QfRaster* view = FramePart(200, 150, 16, 8);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Begin(0x000000));
    // The frame buffer is swapped for the sub-raster before the second begin so drawing goes
    // through it, and swapped back before Show so the whole top raster is presented.
    camera_->frameBuffer = view;
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    QfIm2DVertex v[4] = {At(10, 10, 0xFF0000FFu), At(10, 30, 0xFF0000FFu), At(30, 10, 0xFF0000FFu),
                         At(30, 30, 0xFF0000FFu)};
    // Type 4 with four vertices (two primitives, by the counts tested below) covers the square 10
    // to 30; shifted, it covers about 26 to 46 in x and 18 to 38 in y, which the probes straddle.
    ASSERT_EQ(QfEngine->deviceBlock.im2DPrimitive(4, v, 4), 1);
    QfCameraEndUpdate(camera_);
    camera_->frameBuffer = top;
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 27, 19), 0x0000FFu);
    EXPECT_EQ(Rgb(*shown, 45, 37), 0x0000FFu);
    EXPECT_EQ(Rgb(*shown, 24, 19), 0u) << "not at the unshifted place";
    EXPECT_EQ(Rgb(*shown, 27, 16), 0u);
    EXPECT_EQ(Rgb(*shown, 47, 39), 0u);
}

TEST_F(DrawTest, IndexedPrimitivesTakeTheIndexBufferOnlyWithMoreIndicesThanVertices) {
    ASSERT_TRUE(Begin(0x000000));
    QfIm2DVertex v[6] = {At(10, 10), At(60, 10), At(10, 60), At(60, 60), At(100, 100), At(120, 100)};
    // Twelve indices over four vertices are more indices than vertices, so the index buffer is
    // used for four triangles.
    uint16_t twelve[12] = {0, 1, 2, 1, 3, 2, 0, 1, 3, 0, 3, 2};
    LogFrom(true);
    ASSERT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, v, 4, twelve, 12), 1);
    auto draws = qfd3d9::CallLogFind("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // The last argument of DrawIndexedPrimitive is the primitive count, 12 / 3 = 4.
    EXPECT_EQ(draws[0].args.substr(draws[0].args.rfind(' ') + 1), "4") << draws[0].args;
    EXPECT_EQ(qfd3d9::CallLogCount("DrawPrimitive"), 0u);
    LogFrom(true);
    uint16_t six[6] = {0, 1, 2, 3, 4, 5};
    // Six indices over six vertices are not more indices than vertices, so the call goes through
    // DrawPrimitive instead.
    ASSERT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, v, 6, six, 6), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawPrimitive"), 1u);
    // More than the index buffer holds: nothing drawn.
    std::vector<QfIm2DVertex> many(100, At(5, 5));
    // 10001 indices are one more than the 10000 the index buffer holds, as the exact-fill case in
    // the index wrap test shows.
    std::vector<uint16_t> indices(10001, 0);
    LogFrom(true);
    // Both write positions are noted so the refusal can be shown to leave the index and vertex
    // buffers untouched.
    const uint32_t before = QfD3D9Im2DInfoGet().indexPosition;
    const uint32_t vertexBefore = QfD3D9DynamicSlotGet(QfD3D9DynamicSlotCurrent()).offset;
    EXPECT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, many.data(), 100, indices.data(), 10001), 0);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitive") + qfd3d9::CallLogCount("DrawPrimitive"), 0u);
    EXPECT_EQ(QfD3D9Im2DInfoGet().indexPosition, before);
    EXPECT_EQ(QfD3D9DynamicSlotGet(QfD3D9DynamicSlotCurrent()).offset, vertexBefore) << "no vertex written";
    // An index beyond the vertices is refused.
    uint16_t outside[3] = {0, 1, 7};
    EXPECT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, v, 6, outside, 3), 0);
    // An index equal to the vertex count is also out of range: with six vertices the highest is 5.
    EXPECT_EQ(QfEngine->deviceBlock.im2DLine(v, 6, 0, 6), 0);
    QfCameraEndUpdate(camera_);
}

TEST_F(DrawTest, PrimitiveCountsFollowTheType) {
    // With six vertices: type 1 gives 6 / 2 = 3, type 2 gives 6 - 1 = 5, type 3 gives 6 / 3 = 2,
    // types 4 and 5 give 6 - 2 = 4, and types 6, 0 and 7 give 0.
    const std::pair<int32_t, int32_t> cases[] = {{1, 3}, {2, 5}, {3, 2}, {4, 4}, {5, 4}, {6, 0}, {0, 0}, {7, 0}};
    for (auto [type, expected] : cases) EXPECT_EQ(QfD3D9PrimitiveCount(type, 6), expected) << type;
    ASSERT_TRUE(Begin(0x000000));
    QfIm2DVertex v[3] = {At(1, 1), At(2, 2), At(3, 3)};
    LogFrom(true);
    EXPECT_EQ(QfEngine->deviceBlock.im2DPrimitive(6, v, 3), 0) << "points give no primitive count";
    EXPECT_EQ(qfd3d9::CallLogCount("DrawPrimitive"), 0u);
    QfCameraEndUpdate(camera_);
}

class LegacyIm2DTest : public DrawTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileLegacy(); }
};

TEST_F(LegacyIm2DTest, TheOwnBufferWrapsWithDiscard) {
    // The legacy profile gives 2D its own vertex buffer, while the default profile, tested below,
    // has none.
    ASSERT_NE(QfD3D9Im2DInfoGet().ownBuffer, nullptr);
    ASSERT_TRUE(Begin(0x000000));
    QfIm2DVertex v[3] = {At(10, 10), At(10, 50), At(50, 10)};
    // Sets the vertex write position to 9360 and the index position to 0.
    QfD3D9Im2DPositionsSet(9360, 0);
    LogFrom(true);
    ASSERT_EQ(QfEngine->deviceBlock.im2DLine(v, 3, 0, 1), 1);
    auto locks = qfd3d9::CallLogFind("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    // Lock offsets are in bytes: 9360 vertices of 28 bytes each.
    EXPECT_EQ(LockOffset(locks[0]), 9360u * 28u);
    EXPECT_EQ(LockFlags(locks[0]), static_cast<DWORD>(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK));
    // The line's two vertices still fit after 9360, so they append without overwriting, ending at
    // 9362.
    EXPECT_EQ(QfD3D9Im2DInfoGet().vertexPosition, 9362u);
    QfD3D9Im2DPositionsSet(9360, 0);
    LogFrom(true);
    // From the same position three vertices do not fit, so the buffer restarts at 0 with a discard
    // and the position becomes 3.
    ASSERT_EQ(QfEngine->deviceBlock.im2DTriangle(v, 3, 0, 1, 2), 1);
    locks = qfd3d9::CallLogFind("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(LockOffset(locks[0]), 0u);
    EXPECT_EQ(LockFlags(locks[0]), static_cast<DWORD>(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));
    EXPECT_EQ(QfD3D9Im2DInfoGet().vertexPosition, 3u);
    auto draws = qfd3d9::CallLogFind("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // The first argument of DrawPrimitive is the primitive type.
    EXPECT_EQ(draws[0].args.substr(0, draws[0].args.find(',')), std::to_string(D3DPT_TRIANGLELIST));
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 15, 15), 0xFF0000u);
}

TEST_F(LegacyIm2DTest, TheIndexBufferWrapsWithDiscard) {
    ASSERT_TRUE(Begin(0x000000));
    QfIm2DVertex v[4] = {At(10, 10), At(60, 10), At(10, 60), At(60, 60)};
    uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    std::vector<uint16_t> nine = {0, 1, 2, 1, 3, 2, 0, 1, 3};
    // 9995 plus six indices would pass the 10000 the buffer holds, so the write restarts at 0 with
    // a discard.
    QfD3D9Im2DPositionsSet(0, 9995);
    LogFrom(true);
    ASSERT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, v, 4, indices, 6), 1);
    auto locks = qfd3d9::CallLogFind("IDirect3DIndexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(LockOffset(locks[0]), 0u);
    EXPECT_EQ(LockFlags(locks[0]), static_cast<DWORD>(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));
    EXPECT_EQ(QfD3D9Im2DInfoGet().indexPosition, 6u);
    LogFrom(true);
    ASSERT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, v, 4, nine.data(), 9), 1);
    locks = qfd3d9::CallLogFind("IDirect3DIndexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    // The nine indices append after the six already written: 6 indices of 2 bytes put the lock at
    // byte 12.
    EXPECT_EQ(LockOffset(locks[0]), 12u);
    EXPECT_EQ(LockFlags(locks[0]), static_cast<DWORD>(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK));
    auto draws = qfd3d9::CallLogFind("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Argument(draws[0], 4), "6") << "start index = the index position: " << draws[0].args;
    // Indices that exactly fill the buffer still append.
    QfD3D9Im2DPositionsSet(0, 9994);
    LogFrom(true);
    ASSERT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, v, 4, indices, 6), 1);
    locks = qfd3d9::CallLogFind("IDirect3DIndexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(LockOffset(locks[0]), 9994u * 2u);
    EXPECT_EQ(LockFlags(locks[0]), static_cast<DWORD>(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK));
    draws = qfd3d9::CallLogFind("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Argument(draws[0], 4), "9994") << draws[0].args;
    EXPECT_EQ(QfD3D9Im2DInfoGet().indexPosition, 10000u);
    QfCameraEndUpdate(camera_);
}

TEST_F(DriverTest, TheDefaultProfileSharesTheDynamicBuffers) {
    // The default profile draws 2D through the shared dynamic vertex buffers but still creates a
    // 2D index buffer.
    EXPECT_EQ(QfD3D9Im2DInfoGet().ownBuffer, nullptr);
    EXPECT_NE(QfD3D9Im2DInfoGet().indexBuffer, nullptr);
}

TEST_F(DriverTest, AStartWhoseIndexBufferFailsFailsCleanly) {
    // Stopping first lets the start be retried with the fault in place.
    Stop();
    qfd3d9::FaultInject("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    // A failed start must release everything it made, the device included.
    EXPECT_EQ(QfEngineStart(), 0);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Device), 0);
    qfd3d9::FaultClearAll();
    // Starting again with faults cleared leaves the engine started, as TearDown expects when it
    // stops and closes.
    Start();
}

TEST_F(DrawTest, WithoutACameraTheContextRasterGivesTheOffset) {
    // Outside a camera update nothing may read a camera that is not there:
    // the context raster's place serves every 2D function.
    QfRaster* view = FramePart(200, 150, 16, 8);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Begin(0x000000));
    QfCameraEndUpdate(camera_);
    // No camera is current after the update ends, so the 2D calls must take the offset from the
    // context raster.
    ASSERT_EQ(QfD3D9Device.currentCamera, nullptr);
    ASSERT_EQ(QfD3D9RasterSetContext(nullptr, view, 0), 1);
    QfIm2DVertex v[3] = {At(10, 10, 0xFF00FF00u), At(10, 40, 0xFF00FF00u), At(40, 10, 0xFF00FF00u)};
    EXPECT_EQ(QfEngine->deviceBlock.im2DTriangle(v, 3, 0, 1, 2), 1);
    QfIm2DVertex line[2] = {At(10, 60, 0xFFFFFFFFu), At(40, 60, 0xFFFFFFFFu)};
    EXPECT_EQ(QfEngine->deviceBlock.im2DLine(line, 2, 0, 1), 1);
    QfD3D9RasterSetContext(nullptr, nullptr, 0);
    // The update has already ended, so the raster is shown directly instead of through Show.
    ASSERT_NE(QfCameraShowRaster(camera_, nullptr, 0), nullptr);
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(window_);
    ASSERT_NE(shown, nullptr);
    // The triangle at 10 to 40 lands at 26 to 56 in x and 18 to 48 in y, so (28, 20) is inside and
    // (12, 12), which an unshifted triangle would cover, stays black; the line at y = 60 lands on
    // y = 68.
    EXPECT_EQ(Rgb(*shown, 28, 20), 0x00FF00u);
    EXPECT_EQ(Rgb(*shown, 12, 12), 0u);
    EXPECT_EQ(Rgb(*shown, 40, 68), 0xFFFFFFu);
    EXPECT_EQ(Rgb(*shown, 40, 60), 0u);
}

TEST_F(DrawTest, TwoDDrawingWorksAgainAfterAReset) {
    // A reset must rebuild the 2D index buffer and start writing at position 0 again.
    ASSERT_EQ(QfD3D9DeviceResetAndRestore(), 1);
    EXPECT_NE(QfD3D9Im2DInfoGet().indexBuffer, nullptr);
    EXPECT_EQ(QfD3D9Im2DInfoGet().indexPosition, 0u);
    ASSERT_TRUE(Begin(0x000000));
    QfIm2DVertex v[4] = {At(10, 10), At(60, 10), At(10, 60), At(60, 60)};
    // Same screen winding as the first triangle test, so the default cull mode keeps both
    // triangles; (50, 50) lies in the second.
    uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    ASSERT_EQ(QfEngine->deviceBlock.im2DIndexedPrimitive(3, v, 4, indices, 6), 1);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 50, 50), 0xFF0000u);
}

}  // namespace
