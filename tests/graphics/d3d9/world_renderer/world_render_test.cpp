// The world renderer end to end on the stand-in rasteriser: hand-made worlds
// and atomics drawn through the default pipelines, read back as pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "graphics/d3d9/state/state_cache.h"
#include "platform/d3d9/diagnostics/call_log.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/buffers/vertex_elements.h"
#include "graphics/d3d9/buffers/vertex_stream.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "tests/graphics/d3d9/world_fixture.h"

namespace qfd3d9test {
namespace {

constexpr QfRGBA kRed{255, 0, 0, 255};
constexpr QfRGBA kGreen{0, 255, 0, 255};
constexpr QfRGBA kBlue{0, 0, 255, 255};

using WorldRenderTest = WorldDrawTest;

TEST_F(WorldRenderTest, PrelitFloorSectorsDrawTheirColoursAndAWallHidesWhatIsBehindIt) {
    ASSERT_NE(FloorWorld(kRed, kGreen, {Wall(5, -20, 0, -1, 8, kBlue)}), nullptr);
    const qfd3d9::Image* image = Frame();
    ASSERT_NE(image, nullptr);
    // Under the camera: the near sector's floor.
    EXPECT_EQ(Pixel(image, 160, 230), 0xFF0000u);
    // Far away on the left: the far sector's floor, just below the horizon.
    EXPECT_EQ(Pixel(image, 40, 125), 0x00FF00u);
    // On the right (the world's -x side: the camera looks down +z with +x on
    // its left) the wall covers the far floor at the same height.
    EXPECT_EQ(Pixel(image, 280, 125), 0x0000FFu);
    // The wall's edge (x = 0) runs down the middle of the picture.
    EXPECT_EQ(Pixel(image, 155, 60), 0x000000u);
    EXPECT_EQ(Pixel(image, 165, 60), 0x0000FFu);
    // The sky is what was cleared.
    EXPECT_EQ(Pixel(image, 40, 20), 0x000000u);
}

}  // namespace
}  // namespace qfd3d9test

namespace qfd3d9test {
namespace {

constexpr QfRGBA kRed2{255, 0, 0, 255};
constexpr QfRGBA kGreen2{0, 255, 0, 255};

// The atomics' scenes: an empty lit world (no sectors in view) so that the
// atomics' lights come from it.
class AtomicRenderTest : public WorldDrawTest {
protected:
    void SetUp() override {
        WorldDrawTest::SetUp();
        if (HasFatalFailure()) return;
        // Floors far below the view: only the world's lights matter here.
        ASSERT_NE(FloorWorld(kRed2, kGreen2, {}, qfGEOMETRYNORMALS | qfGEOMETRYLIGHT), nullptr);
        for (QfWorldSector* s : Sectors()) s->numTriangles = 0;  // nothing of the world drawn
    }

    std::vector<QfWorldSector*> Sectors() {
        auto* root = reinterpret_cast<QfPlaneSector*>(world_->rootSector);
        return {reinterpret_cast<QfWorldSector*>(root->leftSubTree), reinterpret_cast<QfWorldSector*>(root->rightSubTree)};
    }

    // Mean of the red, green and blue of the centre pixel.
    static int Centre(const qfd3d9::Image* image) {
        const uint32_t p = Pixel(image, 160, 120);
        return static_cast<int>(((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3);
    }

    static size_t Draws() {
        return qfd3d9::CallLogCount("IDirect3DDevice9::DrawIndexedPrimitive") +
               qfd3d9::CallLogCount("IDirect3DDevice9::DrawPrimitive");
    }
};

TEST_F(AtomicRenderTest, ALitAtomicUnderOneDirectionalLightIsAsBrightAsNDotL) {
    QfAtomic* quad = AtomicAt(QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYNORMALS | qfGEOMETRYLIGHT), {0, 0, 5});
    QfLight* sun = Sun({0, 0, 1});  // straight onto the quad's face
    const qfd3d9::Image* image = Frame({quad});
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(Centre(image), 255, 2);
    // Sixty degrees off the normal: half as bright.
    QfMatrix m{};
    QfMatrixSetIdentity(&m);
    m.at = {0, std::sin(1.0471976f), std::cos(1.0471976f)};
    m.flags = 0;
    QfFrameTransform(static_cast<QfFrame*>(sun->object.object.parent), &m, qfCOMBINEREPLACE);
    image = Frame({quad});
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(Centre(image), 128, 3);
}

TEST_F(AtomicRenderTest, AnUnlitObjectWithoutColoursOfItsOwnIsABlackShape) {
    QfAtomic* quad = AtomicAt(QuadGeometry(qfGEOMETRYPOSITIONS), {0, 0, 5});
    const qfd3d9::Image* image = Frame({quad}, 0xFFFFFF);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 160, 120), 0x000000u);
    EXPECT_EQ(Pixel(image, 5, 5), 0xFFFFFFu);
}

TEST_F(AtomicRenderTest, TheMaterialColourOfAnUnlitPrelitObjectComesThroughTheTextureFactor) {
    QfAtomic* quad = AtomicAt(
        QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYMODULATEMATERIALCOLOR, {255, 0, 0, 255}),
        {0, 0, 5});
    const qfd3d9::Image* image = Frame({quad});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 160, 120), 0xFF0000u);
    // Opaque white does not touch the factor.
    QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, 0x12345678u);
    QfAtomic* white = AtomicAt(QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYMODULATEMATERIALCOLOR),
                               {0, 0, 5});
    image = Frame({white});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 160, 120), 0xFFFFFFu);
    DWORD factor = 0;
    QfD3D9RenderStateGet(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0x12345678u);
}

// The rule reads the squared length of each axis against [0.9, 1.1], not
// the length against a tenth either side: scales of 1.07 and 0.93 (squared
// 1.145 and 0.865) renormalise though they are within a tenth of 1, and
// 0.96 (squared 0.92) does not.
TEST_F(AtomicRenderTest, NormalsAreRenormalisedOnlyForFramesWhoseSquaredScaleLeavesATenthOfOne) {
    Sun({0, 0, 1});
    struct Case {
        float scale;
        DWORD normalise;
    } cases[] = {{1.2f, TRUE},  {1.07f, TRUE},  {1.04f, FALSE}, {1.0f, FALSE},
                 {0.96f, FALSE}, {0.93f, TRUE}, {0.9f, TRUE}};
    for (const Case& c : cases) {
        QfAtomic* quad =
            AtomicAt(QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYNORMALS | qfGEOMETRYLIGHT), {0, 0, 5}, c.scale);
        ASSERT_NE(Frame({quad}), nullptr);
        DWORD normalise = 2;
        QfD3D9RenderStateGet(D3DRS_NORMALIZENORMALS, &normalise);
        EXPECT_EQ(normalise, c.normalise) << "scale " << c.scale;
    }
}

TEST_F(AtomicRenderTest, AnInstanceOnlyObjectIsInstancedButNotDrawn) {
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT);
    g->flags |= 0x2000000;
    QfAtomic* quad = AtomicAt(g, {0, 0, 5});
    LogFrom(true);
    ASSERT_NE(Frame({quad}), nullptr);
    EXPECT_NE(g->repEntry, nullptr);
    EXPECT_EQ(Draws(), 0u);
    g->flags &= ~0x2000000u;
    qfd3d9::CallLogClear();
    ASSERT_NE(Frame({quad}), nullptr);
    EXPECT_EQ(Draws(), 1u);
}

TEST_F(AtomicRenderTest, ChangedPositionsRewriteOnlyTheStreamHoldingThem) {
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED);
    QfD3D9GeometryInstanceFlagsSet(g, qfD3D9INSTANCEPOSITIONS);
    QfAtomic* quad = AtomicAt(g, {0, 0, 5});
    ASSERT_NE(Frame({quad}), nullptr);
    ASSERT_NE(g->repEntry, nullptr);
    QfD3D9InstancedMeshHeader* h = QfD3D9InstancedMeshHeaderOf(g->repEntry);
    ASSERT_NE(h->streams[1].vertexBuffer, nullptr) << "two streams expected";
    EXPECT_EQ(h->streams[0].elementFlags, qfD3D9STREAMPOSITIONS);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), 1);
    // Move the quad's left half: only stream 0 may be locked.
    g->morphTarget[0].verts[0].x = g->morphTarget[0].verts[1].x = 0.0f;
    g->lockedSinceLastInst = qfGEOMETRYLOCKVERTICES;
    LogFrom(true);
    const qfd3d9::Image* image = Frame({quad});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DVertexBuffer9::Lock"), 1u);
    EXPECT_EQ(g->lockedSinceLastInst, 0);
    // The quad's right half now starts at the middle of the picture.
    EXPECT_EQ(Pixel(image, 150, 120), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, 170, 120), 0x000000u);
}

TEST_F(AtomicRenderTest, AMorphingAtomicDrawsBetweenItsTargetsFromADynamicStream) {
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT);
    ASSERT_EQ(QfGeometryAddMorphTargets(g, 1), 1);
    // Target 1 is one half of the quad (x from 0 to 1).
    for (int i = 0; i < 4; ++i) g->morphTarget[1].verts[i] = g->morphTarget[0].verts[i];
    g->morphTarget[1].verts[0].x = g->morphTarget[1].verts[1].x = 0.0f;
    QfAtomic* quad = AtomicAt(g, {0, 0, 5});
    quad->interpolator.startMorphTarget = 0;
    quad->interpolator.endMorphTarget = 1;
    quad->interpolator.recipTime = 1.0f;
    // The quad's width in pixels along the middle row.
    auto width = [](const qfd3d9::Image* image) {
        int n = 0;
        for (int x = 0; x < static_cast<int>(image->width); ++x) n += Pixel(image, x, 120) == 0xFFFFFFu ? 1 : 0;
        return n;
    };
    quad->interpolator.position = 1.0f;
    const qfd3d9::Image* image = Frame({quad});
    ASSERT_NE(image, nullptr);
    const int half = width(image);
    ASSERT_GT(half, 10);
    // Each morphing atomic has streams of its own, rewritten as it moves.
    ASSERT_NE(quad->repEntry, nullptr);
    EXPECT_EQ(g->repEntry, nullptr);
    EXPECT_EQ(QfD3D9InstancedMeshHeaderOf(quad->repEntry)->streams[0].managed, 0);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), 1);
    quad->interpolator.position = 0.5f;
    quad->interpolator.flags |= 1;
    image = Frame({quad});
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(width(image), 3 * half / 2, 2);
    quad->interpolator.position = 0.0f;
    quad->interpolator.flags |= 1;
    image = Frame({quad});
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(width(image), 2 * half, 2);
}

TEST_F(AtomicRenderTest, TangentsOfAMorphingAtomicFollowItsStartTarget) {
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED);
    ASSERT_EQ(QfGeometryAddMorphTargets(g, 1), 1);
    // Target 1 is target 0 mirrored in x: its texture runs the other way.
    for (int i = 0; i < 4; ++i) {
        g->morphTarget[1].verts[i] = g->morphTarget[0].verts[i];
        g->morphTarget[1].verts[i].x = -g->morphTarget[0].verts[i].x;
    }
    QfD3D9GeometryInstanceFlagsSet(g, qfD3D9INSTANCETANGENTS);
    QfAtomic* quad = AtomicAt(g, {0, 0, 5});
    quad->interpolator.startMorphTarget = quad->interpolator.endMorphTarget = 1;
    ASSERT_NE(Frame({quad}), nullptr);
    ASSERT_NE(quad->repEntry, nullptr);
    const QfD3D9InstancedMeshHeader* h = QfD3D9InstancedMeshHeaderOf(quad->repEntry);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT count = MAXD3DDECLLENGTH;
    ASSERT_EQ(h->declaration->GetDeclaration(elements, &count), D3D_OK);
    const D3DVERTEXELEMENT9* tangent = nullptr;
    for (UINT i = 0; i + 1 < count; ++i) {
        if (elements[i].Usage == D3DDECLUSAGE_TANGENT) tangent = &elements[i];
    }
    ASSERT_NE(tangent, nullptr);
    const QfD3D9VertexStream& s = h->streams[tangent->Stream];
    void* data = nullptr;
    ASSERT_EQ(s.vertexBuffer->Lock(s.offset, s.stride * h->vertexCount, &data, D3DLOCK_READONLY), D3D_OK);
    float t[3];
    QfD3D9VertexElementReadVector3(tangent->Type, t, static_cast<uint8_t*>(data) + tangent->Offset);
    s.vertexBuffer->Unlock();
    EXPECT_NEAR(t[0], -1.0f, 0.01f);
}

TEST_F(AtomicRenderTest, AGeometryWhoseMeshesChangedIsInstancedAfresh) {
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT);
    QfAtomic* quad = AtomicAt(g, {0, 0, 5});
    const qfd3d9::Image* image = Frame({quad});
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(Pixel(image, 165, 125), 0xFFFFFFu);
    // The lower right triangle gives way to a copy of the upper left one:
    // new meshes, no changed vertex.
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[1], 0, 1, 2);
    QfMeshHeaderDestroy(g->mesh);
    g->mesh = nullptr;
    ASSERT_NE(QfGeometryUnlock(g), nullptr);
    g->lockedSinceLastInst = 0;
    image = Frame({quad});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 165, 125), 0x000000u);
    EXPECT_EQ(Pixel(image, 155, 115), 0xFFFFFFu);
}

TEST_F(AtomicRenderTest, SortingTrianglesNeverTurnsOneAwayFromTheCamera) {
    // Corners 0 and 1 swapped in place, so the triangles facing the camera
    // are (1, 0, 2) and (1, 2, 3): sorting the first one's corners would
    // turn it round.
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT);
    std::swap(g->morphTarget[0].verts[0], g->morphTarget[0].verts[1]);
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 1, 0, 2);
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[1], 1, 2, 3);
    QfMeshHeaderDestroy(g->mesh);
    g->mesh = nullptr;
    ASSERT_NE(QfGeometryUnlock(g), nullptr);
    // The plain quad, turned round, shows which mode culls faces away.
    QfGeometry* back = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT);
    QfGeometryTriangleSetVertexIndices(back, &back->triangles[0], 0, 2, 1);
    QfGeometryTriangleSetVertexIndices(back, &back->triangles[1], 0, 3, 2);
    QfMeshHeaderDestroy(back->mesh);
    back->mesh = nullptr;
    ASSERT_NE(QfGeometryUnlock(back), nullptr);
    QfD3D9RenderStateSet(D3DRS_CULLMODE, D3DCULL_CW);
    const qfd3d9::Image* image = Frame({AtomicAt(back, {0, 0, 5})});
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(Pixel(image, 160, 120), 0x000000u) << "the turned quad must be culled";
    image = Frame({AtomicAt(g, {0, 0, 5})});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 150, 120), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, 170, 130), 0xFFFFFFu);
}

TEST_F(AtomicRenderTest, ALostDeviceInTheMiddleOfAFrameRestoresEveryInstancedMesh) {
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT);
    QfD3D9GeometryInstanceFlagsSet(g, qfD3D9INSTANCEPOSITIONS | qfD3D9INSTANCEPRELIT);
    QfAtomic* quad = AtomicAt(g, {0, 0, 5});
    const qfd3d9::Image* image = Frame({quad});
    ASSERT_NE(image, nullptr);
    const uint32_t before = Pixel(image, 160, 120);
    EXPECT_EQ(before, 0xFFFFFFu);
    // Lost before the atomic of a frame is drawn: that frame shows nothing
    // useful, the next one recovers the device and rewrites the streams.
    QfFrameSyncDirty();
    ASSERT_TRUE(Begin(0));
    qfd3d9::DeviceLose(Device());
    QfAtomicRender(quad);
    Show();
    qfd3d9::DeviceAllowReset(Device());
    QfFrameSyncDirty();
    // The update recovers the device; the targets are cleared after it.
    ASSERT_NE(QfCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(g->lockedSinceLastInst, 4095);
    uint8_t black[4] = {0, 0, 0, 255};
    QfCameraClear(camera_, black, 3);
    QfAtomicRender(quad);
    image = Show();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 160, 120), before);
    EXPECT_EQ(g->lockedSinceLastInst, 0);
}

}  // namespace
}  // namespace qfd3d9test
