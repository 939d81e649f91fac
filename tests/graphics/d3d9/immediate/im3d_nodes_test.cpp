// Immediate-mode 3D through the core's default pipelines onto the driver's
// nodes: world-space triangles and lines through a known camera (the view,
// projection and viewport conventions end to end), the index paths, the
// clipping flag and the fall-back to drawing from the batch's own memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/immediate/im3d_nodes.h"
#include "tests/graphics/d3d9/draw_fixture.h"

namespace {

using qfd3d9test::DrawTest;
using qfd3d9test::LockFlags;
using qfd3d9test::LockOffset;
using qfd3d9test::Rgb;

QfIm3DVertex P(float x, float y, float z, uint32_t colour = 0xFF30A0F0u) {
    return QfIm3DVertex{x, y, z, 0, 0, -1, colour, 0, 0};
}


class Im3DTest : public DrawTest {
protected:
    // Draws type over the vertices (indexed when indices are given) inside a frame.
    void Draw(std::vector<QfIm3DVertex> vertices, int32_t type, const std::vector<uint16_t>& indices = {},
              uint32_t flags = 0) {
        // Passing a null matrix leaves the vertices in world space, and flags carries the driver's
        // bits such as qfD3D9IM3DNOCLIP, qfD3D9IM3DTEXTURED and qfD3D9IM3DOPAQUE through to the
        // batch.
        ASSERT_NE(QfIm3DTransform(vertices.data(), static_cast<int32_t>(vertices.size()), nullptr, flags), nullptr);
        // An empty index list selects the plain draw, so callers choose the index path only by
        // passing indices.
        if (indices.empty()) {
            ASSERT_EQ(QfIm3DRenderPrimitive(type), 1);
        } else {
            ASSERT_EQ(QfIm3DRenderIndexedPrimitive(type, indices.data(), static_cast<int32_t>(indices.size())), 1);
        }
        ASSERT_EQ(QfIm3DEnd(), 1);
    }
};

TEST_F(Im3DTest, AWorldTriangleInFrontOfTheCameraLandsAtTheCentre) {
    ASSERT_TRUE(Begin(0x000000));
    // The camera sits at the origin looking along +z with a 1 x 1 view window:
    // at distance 5 the screen's half-width is 5 world units.
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5)}, qfIM3DPRIMTRILIST);
    // The white line at x 1.25 lies 1.25 * 32 = 40 columns from the centre, at column 120 or 200,
    // and runs from y -1.5 to 1.5, rows 156 up to 84.
    Draw({P(1.25f, 1.5f, 5, 0xFFFFFFFFu), P(1.25f, -1.5f, 5, 0xFFFFFFFFu)}, qfIM3DPRIMLINELIST);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 160, 120), 0x30A0F0u);
    EXPECT_EQ(Rgb(*shown, 160, 125), 0x30A0F0u) << "world -y is below the centre";
    EXPECT_EQ(Rgb(*shown, 160, 90), 0u) << "the apex, world y 1, is row 96";
    EXPECT_EQ(Rgb(*shown, 160, 150), 0u);
    EXPECT_EQ(Rgb(*shown, 5, 5), 0u);
    // The line a quarter of the half-width to the side, upright.
    int found = -1;
    // Keeps the last white column on row 100, which crosses the line but not the triangle.
    for (int x = 0; x < 320; ++x) {
        if (Rgb(*shown, static_cast<UINT>(x), 100) == 0xFFFFFFu) found = x;
    }
    ASSERT_GE(found, 0) << "no line at row 100";
    // One column of slack on either side allows for how the rasteriser places a one-pixel line.
    EXPECT_TRUE(found == 120 || found == 119 || found == 200 || found == 199) << found;
    EXPECT_EQ(Rgb(*shown, static_cast<UINT>(found), 140), 0xFFFFFFu);
    // Row 80 is above row 84, where the line ends.
    EXPECT_EQ(Rgb(*shown, static_cast<UINT>(found), 80), 0u) << "the line ends at world y 1.5";
    // World +x is on the screen's left: the view's first column is negated.
    EXPECT_LT(found, 160);
}

// The batch's matrix moves a triangle built at z 0 to z 5, where it covers the same pixels as the
// first test's triangle.
TEST_F(Im3DTest, TheBatchMatrixIsTheWorldTransform) {
    ASSERT_TRUE(Begin(0x000000));
    QfMatrix* m = QfMatrixCreate();
    ASSERT_NE(m, nullptr);
    const QfVector3 shift{0, 0, 5};
    QfMatrixTranslate(m, &shift, qfCOMBINEREPLACE);
    std::vector<QfIm3DVertex> v = {P(-1, -1, 0), P(0, 1, 0), P(1, -1, 0)};
    ASSERT_NE(QfIm3DTransform(v.data(), 3, m, 0), nullptr);
    ASSERT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 1);
    ASSERT_EQ(QfIm3DEnd(), 1);
    // The matrix is destroyed only after QfIm3DEnd has closed the batch that used it.
    QfMatrixDestroy(m);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 160, 125), 0x30A0F0u);
}

// One index-path case; startPosition counts 16-bit indices, while lockOffset is in bytes, so a
// start of 100 locks at 200.
struct IndexCase {
    const char* name;
    int32_t vertices;
    int32_t indices;
    uint32_t startPosition;
    const char* path;  // "expanded", "indexed"
    int32_t type;
    uint32_t lockOffset;
    DWORD lockFlags;
    int32_t primitives;  // drawn, from the index count
};

// The primitive count: the last argument of the draw call.
std::string PrimitiveCountOf(const qfd3d9::CallRecord& draw) { return draw.args.substr(draw.args.rfind(' ') + 1); }

class IndexPath : public Im3DTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexPath, TakesItsPath) {
    const IndexCase& c = GetParam();
    ASSERT_TRUE(Begin(0x000000));
    std::vector<QfIm3DVertex> v;
    // Positions cycle x through -1, 0, 1 and y through 0, 1 at z 5, so every index draws something
    // in front of the camera.
    for (int32_t i = 0; i < c.vertices; ++i) v.push_back(P(static_cast<float>(i % 3) - 1, static_cast<float>(i % 2), 5));
    std::vector<uint16_t> indices;
    // Indices wrap modulo the vertex count, so cases with more indices than vertices repeat
    // vertices.
    for (int32_t i = 0; i < c.indices; ++i) indices.push_back(static_cast<uint16_t>(i % c.vertices));
    // Sets the driver's index write position, which decides whether the lock appends or wraps.
    QfD3D9Im3DIndexPositionSet(c.startPosition);
    LogFrom(true);
    Draw(v, c.type, indices);
    const auto ibLocks = qfd3d9::CallLogFind("IDirect3DIndexBuffer9::Lock");
    // In the table, a case expands when it has at most 8 indices and no more indices than
    // vertices; every other case takes the indexed path.
    if (std::string(c.path) == "expanded") {
        EXPECT_TRUE(ibLocks.empty());
        const auto draws = qfd3d9::CallLogFind("IDirect3DDevice9::DrawPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(PrimitiveCountOf(draws[0]), std::to_string(c.primitives)) << draws[0].args;
        const auto vbLocks = qfd3d9::CallLogFind("IDirect3DVertexBuffer9::Lock");
        ASSERT_EQ(vbLocks.size(), 1u);
        const std::string& args = vbLocks[0].args;
        const size_t size = args.find(' ') + 1;
        // The vertex lock's size argument, read between the first space and the next comma, is 16
        // bytes per index, since each index becomes one expanded vertex: 3 indices lock 48 bytes.
        EXPECT_EQ(args.substr(size, args.find(',', size) - size), std::to_string(c.indices * 16)) << args;
    } else {
        ASSERT_EQ(ibLocks.size(), 1u);
        EXPECT_EQ(LockOffset(ibLocks[0]), c.lockOffset);
        EXPECT_EQ(LockFlags(ibLocks[0]), c.lockFlags);
        const auto draws = qfd3d9::CallLogFind("IDirect3DDevice9::DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(PrimitiveCountOf(draws[0]), std::to_string(c.primitives)) << draws[0].args;
        // After the draw the position follows the written indices: a start of 100 with 6 indices
        // leaves 106, and the wrap case leaves 0 + 6.
        EXPECT_EQ(QfD3D9Im3DIndexPositionGet(), c.lockOffset / 2 + static_cast<uint32_t>(c.indices));
    }
    // Neither path may fall back to drawing from user memory.
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitiveUP") + qfd3d9::CallLogCount("DrawPrimitiveUP"), 0u);
    // Tests that never call Show end the camera update themselves.
    QfCameraEndUpdate(camera_);
}

// NOOVERWRITE appends behind indices already in use, and DISCARD lets a wrapped lock start again
// at offset 0.
constexpr DWORD kAppend = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
constexpr DWORD kWrap = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
// Trilist counts are indices / 3 and polyline counts are indices - 1. Five indices at 65530 still
// append, ending at 65535, but six wrap to the start.
const IndexCase kIndexCases[] = {
    {"ThreeOverFourExpanded", 4, 3, 0, "expanded", qfIM3DPRIMTRILIST, 0, 0, 1},
    {"ThreeOverSevenExpanded", 7, 3, 0, "expanded", qfIM3DPRIMTRILIST, 0, 0, 1},
    {"SixOverSixExpanded", 6, 6, 0, "expanded", qfIM3DPRIMTRILIST, 0, 0, 2},
    {"EightOverEightExpanded", 8, 8, 0, "expanded", qfIM3DPRIMPOLYLINE, 0, 0, 7},
    {"NineOverNineIndexed", 9, 9, 0, "indexed", qfIM3DPRIMPOLYLINE, 0, kAppend, 8},
    {"NineOverFourIndexed", 4, 9, 0, "indexed", qfIM3DPRIMTRILIST, 0, kAppend, 3},
    {"SixOverFourAppendAt100", 4, 6, 100, "indexed", qfIM3DPRIMTRILIST, 200, kAppend, 2},
    {"NineOverTwelveIndexed", 12, 9, 0, "indexed", qfIM3DPRIMTRILIST, 0, kAppend, 3},
    {"FiveStillAppendAt65530", 3, 5, 65530, "indexed", qfIM3DPRIMPOLYLINE, 131060, kAppend, 4},
    {"SixWrapAt65530", 4, 6, 65530, "indexed", qfIM3DPRIMTRILIST, 0, kWrap, 2},
};
// Each instance takes its case's name field as its test name.
INSTANTIATE_TEST_SUITE_P(Paths, IndexPath, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST_F(Im3DTest, ClippingFollowsFlagBit2) {
    ASSERT_TRUE(Begin(0x000000));
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5)}, qfIM3DPRIMTRILIST, {}, qfD3D9IM3DNOCLIP);
    // Seeded with 7, which is neither FALSE nor TRUE, so a value the query never wrote cannot
    // pass.
    DWORD clipping = 7;
    Device()->GetRenderState(D3DRS_CLIPPING, &clipping);
    EXPECT_EQ(clipping, static_cast<DWORD>(FALSE));
    // A draw without the flag must turn clipping back on, so the state never carries over from the
    // previous batch.
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5)}, qfIM3DPRIMTRILIST);
    Device()->GetRenderState(D3DRS_CLIPPING, &clipping);
    EXPECT_EQ(clipping, static_cast<DWORD>(TRUE));
    QfCameraEndUpdate(camera_);
}

// The textured, opaque declaration is 8 bytes wider per vertex, 24 against 16, and the opaque flag
// also turns alpha blending off.
TEST_F(Im3DTest, TexturedAndOpaqueFlagsChooseTheDeclarationAndVertexAlpha) {
    ASSERT_TRUE(Begin(0x000000));
    LogFrom(true);
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5)}, qfIM3DPRIMTRILIST, {}, qfD3D9IM3DTEXTURED | qfD3D9IM3DOPAQUE);
    EXPECT_EQ(qfd3d9::CallLogCount("SetStreamSource", "0, buffer, 0, 24"), 1u);
    DWORD blending = 7;
    Device()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
    EXPECT_EQ(blending, static_cast<DWORD>(FALSE));
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5)}, qfIM3DPRIMTRILIST);
    // The count is still 1 after the second draw, because the test matches the 16-byte stride and
    // not the earlier 24-byte one.
    EXPECT_EQ(qfd3d9::CallLogCount("SetStreamSource", "0, buffer, 0, 16"), 1u);
    Device()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
    EXPECT_EQ(blending, static_cast<DWORD>(TRUE));
    QfCameraEndUpdate(camera_);
}

TEST_F(Im3DTest, AFailedLockDrawsFromTheBatchAndStillAnswersSuccess) {
    ASSERT_TRUE(Begin(0x000000));
    // A failed vertex-buffer lock must not fail the draw; it is answered from the batch through
    // DrawPrimitiveUP.
    qfd3d9::FaultInject("IDirect3DVertexBuffer9::Lock", D3DERR_INVALIDCALL);
    LogFrom(true);
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5)}, qfIM3DPRIMTRILIST);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawPrimitiveUP"), 1u);
    qfd3d9::FaultInject("IDirect3DIndexBuffer9::Lock", D3DERR_INVALIDCALL);
    // Nine indices over four vertices take the indexed path, so the injected fault hits the
    // index-buffer lock.
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5), P(1, 1, 5)}, qfIM3DPRIMTRILIST, {0, 1, 2, 1, 3, 2, 0, 1, 2});
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitiveUP"), 1u);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 160, 120), 0x30A0F0u) << "drawn from user memory";
}

TEST_F(Im3DTest, MoreIndicesThanTheBufferHoldsAreDrawnFromUserMemory) {
    ASSERT_TRUE(Begin(0x000000));
    // 70000 indices are more than the 65535 the index cases reach, so the driver draws them from
    // user memory without locking.
    std::vector<uint16_t> indices(70000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i % 3);
    LogFrom(true);
    // Behind the camera: the device clips them away quickly.
    Draw({P(-1, -1, -5), P(0, 1, -5), P(1, -1, -5)}, qfIM3DPRIMTRILIST, indices);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitiveUP"), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DIndexBuffer9::Lock"), 0u);
    QfCameraEndUpdate(camera_);
}

TEST_F(Im3DTest, TheIndexBufferComesBackAfterAReset) {
    IDirect3DIndexBuffer9* before = QfD3D9Im3DIndexBufferGet();
    ASSERT_NE(before, nullptr);
    // The reset must recreate the index buffer; the test asks only that it exists again, not that
    // it is the same object.
    ASSERT_EQ(QfD3D9DeviceResetAndRestore(), 1);
    EXPECT_NE(QfD3D9Im3DIndexBufferGet(), nullptr);
    ASSERT_TRUE(Begin(0x000000));
    // An indexed draw after the reset goes through the restored buffer and still lights the
    // centre.
    Draw({P(-1, -1, 5), P(0, 1, 5), P(1, -1, 5), P(1, 1, 5)}, qfIM3DPRIMTRILIST, {0, 1, 2, 1, 3, 2, 0, 1, 2});
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Rgb(*shown, 160, 120), 0x30A0F0u);
}

}  // namespace
