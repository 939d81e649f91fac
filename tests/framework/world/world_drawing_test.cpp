// The collision wireframe: every triangle's three edges drawn as lines over
// the level, in batches when a sector has more lines than the buffer holds,
// with the depth test set back afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "framework/world/game_world.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/plugins/world/world.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/present/present.h"
#include "tests/framework/world/world_engine.h"

namespace {

using frameworktest::WorldEngineTest;

class WorldDrawingTest : public WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        gWorld = new CGameWorld(1.0f);
        camera_ = SkelCameraCreate(160, 120, 1);
        ASSERT_NE(camera_, nullptr);
        const QfVector2 window{0.5f, 0.375f};
        QfCameraSetViewWindow(camera_, &window);
        QfCameraSetNearClipPlane(camera_, 0.1f);
        QfCameraSetFarClipPlane(camera_, 100.0f);
    }
    void TearDown() override {
        SkelCameraDestroy(camera_);
        WorldEngineTest::TearDown();
    }

    // Lit pixels of the frame after the sector's wireframe is drawn.
    int DrawWireframe(QfWorldSector* sector) {
        uint8_t black[4] = {0, 0, 0, 255};
        QfCameraClear(camera_, black, 3);
        EXPECT_NE(QfCameraBeginUpdate(camera_), nullptr);
        CGameWorld::RenderCollisionWireframe(sector);
        QfCameraEndUpdate(camera_);
        SkelCameraShowRaster(camera_);
        const qfd3d9::Image* frame = qfd3d9::PresentedFrame(window_);
        int lit = 0;
        for (D3DCOLOR c : frame->pixels) lit += (c & 0xFFFFFF) != 0 ? 1 : 0;
        return lit;
    }

    QfCamera* camera_ = nullptr;
};

TEST_F(WorldDrawingTest, SectorsOfMoreLinesThanTheBufferHoldsAreDrawnInBatches) {
    // 6000 triangles need 36000 vertices, more than the 32000 the buffer
    // holds: a triangle 5 m in front of the camera, again and again.
    std::vector<QfVector3> vertices = {{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}};
    std::vector<QfTriangle> triangles(6000, QfTriangle{{0, 1, 2}, 0});
    QfWorldSector sector{};
    sector.type = -1;
    sector.vertices = vertices.data();
    sector.triangles = triangles.data();
    sector.numVertices = 3;
    sector.numTriangles = static_cast<uint16_t>(triangles.size());
    EXPECT_GT(DrawWireframe(&sector), 0);
    // The depth test is back to "less" for the world's own drawing.
    DWORD function = 0;
    QfD3D9StateCacheReset()->GetRenderState(D3DRS_ZFUNC, &function);
    EXPECT_EQ(function, static_cast<DWORD>(D3DCMP_LESS));
    // A sector without triangles draws nothing.
    sector.numTriangles = 0;
    EXPECT_EQ(DrawWireframe(&sector), 0);
}

}  // namespace
