// The world renderer's plug-in: instancing flags, the re-instance list and
// its restore callback, and the current and default pipelines.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/core/pipelines/pipeline.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "tests/graphics/d3d9/world_fixture.h"

namespace qfd3d9test {
namespace {

// What the callback installed before the plug-in saw of the first listed
// geometry when it ran.
std::vector<uint16_t> earlierSaw;
// The geometry EarlierRestore reads. It stays null outside the reset test, so a restore at any
// other time records 0xFFFF instead of reading a geometry.
QfGeometry* watched = nullptr;

// Records watched's lockedSinceLastInst as it is when the callback runs. That lets the reset test
// tell whether the listed geometries were marked before or after this callback.
void EarlierRestore() { earlierSaw.push_back(watched != nullptr ? watched->lockedSinceLastInst : 0xFFFF); }

class WorldRendererPluginTest : public WorldDrawTest {
protected:
    // The records are cleared and the earlier callback installed before the base class attaches
    // the plug-ins. So this callback is already in place when they attach, and no test sees
    // another's records.
    void AttachPlugins() override {
        earlierSaw.clear();
        watched = nullptr;
        QfD3D9DeviceRestoreCallbackSet(EarlierRestore);
        WorldDrawTest::AttachPlugins();
    }
    // watched is nulled before the base teardown so a restore during it records 0xFFFF. The device
    // callback is cleared only after the base teardown has run.
    void TearDown() override {
        watched = nullptr;
        WorldDrawTest::TearDown();
        QfD3D9DeviceRestoreCallbackSet(nullptr);
    }
};

// Adding returns 1 even for a geometry already listed, yet the count stays at one. Removing b
// while it is unlisted leaves the count unchanged.
TEST_F(WorldRendererPluginTest, AddingAGeometryTwiceKeepsOneNodeAndRemovingAnAbsentOneDoesNothing) {
    QfGeometry* a = QuadGeometry(qfGEOMETRYPOSITIONS);
    QfGeometry* b = QuadGeometry(qfGEOMETRYPOSITIONS);
    EXPECT_EQ(QfD3D9ReinstanceListAdd(a), 1);
    EXPECT_EQ(QfD3D9ReinstanceListAdd(a), 1);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), 1);
    QfD3D9ReinstanceListRemove(b);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), 1);
    EXPECT_EQ(QfD3D9ReinstanceListAdd(b), 1);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), 2);
    QfD3D9ReinstanceListRemove(a);
    QfD3D9ReinstanceListRemove(b);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), 0);
}

// a and b are listed and unlisted is not. The earlier callback must see a still at 0, so it ran
// before the marking. Afterwards both listed geometries hold 4095 and the unlisted one keeps 0.
TEST_F(WorldRendererPluginTest, AResetRunsTheEarlierCallbackFirstThenMarksEveryListedGeometryWhollyChanged) {
    QfGeometry* a = QuadGeometry(qfGEOMETRYPOSITIONS);
    QfGeometry* b = QuadGeometry(qfGEOMETRYPOSITIONS);
    QfGeometry* unlisted = QuadGeometry(qfGEOMETRYPOSITIONS);
    // All three start at 0, so the marked value cannot already be present before the reset.
    a->lockedSinceLastInst = b->lockedSinceLastInst = unlisted->lockedSinceLastInst = 0;
    ASSERT_EQ(QfD3D9ReinstanceListAdd(a), 1);
    ASSERT_EQ(QfD3D9ReinstanceListAdd(b), 1);
    // watched is set only now, so the single record comes from the reset itself.
    watched = a;
    ASSERT_EQ(QfD3D9DeviceResetAndRestore(), 1);
    ASSERT_EQ(earlierSaw.size(), 1u);
    EXPECT_EQ(earlierSaw[0], 0) << "the earlier callback ran after the marking";
    EXPECT_EQ(a->lockedSinceLastInst, 4095);
    EXPECT_EQ(b->lockedSinceLastInst, 4095);
    EXPECT_EQ(unlisted->lockedSinceLastInst, 0);
    // Emptying the list before teardown leaves no listed geometry behind.
    QfD3D9ReinstanceListRemove(a);
    QfD3D9ReinstanceListRemove(b);
}

// Both defaults exist and the atomic default is current from the start. Setting a null pipeline
// makes the default current again, for atomics and for world sectors alike.
TEST_F(WorldRendererPluginTest, SettingNoPipelineMakesTheDefaultCurrentAgain) {
    QfPipeline* atomicDefault = QfD3D9AtomicPipelineGetDefault();
    QfPipeline* sectorDefault = QfD3D9WorldSectorPipelineGetDefault();
    ASSERT_NE(atomicDefault, nullptr);
    ASSERT_NE(sectorDefault, nullptr);
    EXPECT_EQ(QfD3D9AtomicPipelineGet(), atomicDefault);
    // The all-in-one node must be found as the default pipeline's first node, compared by address.
    EXPECT_EQ(QfPipelineFindNodeByName(atomicDefault, "nodeD3D9AtomicAllInOne.ovx", nullptr, nullptr),
              &atomicDefault->nodes[0]);
    EXPECT_NE(QfPipelineFindNodeByName(sectorDefault, "nodeD3D9WorldSectorAllInOne.ovx", nullptr, nullptr), nullptr);
    QfPipeline* custom = QfD3D9AtomicPipelineCreate();
    ASSERT_NE(custom, nullptr);
    QfD3D9AtomicPipelineSet(custom);
    EXPECT_EQ(QfD3D9AtomicPipelineGet(), custom);
    QfD3D9AtomicPipelineSet(nullptr);
    EXPECT_EQ(QfD3D9AtomicPipelineGet(), atomicDefault);
    // The custom pipeline is destroyed only after the default is current again.
    QfD3D9AtomicPipelineDestroy(custom);
    QfPipeline* sectors = QfD3D9WorldSectorPipelineCreate();
    QfD3D9WorldSectorPipelineSet(sectors);
    EXPECT_EQ(QfD3D9WorldSectorPipelineGet(), sectors);
    QfD3D9WorldSectorPipelineSet(nullptr);
    EXPECT_EQ(QfD3D9WorldSectorPipelineGet(), sectorDefault);
    QfD3D9WorldSectorPipelineDestroy(sectors);
}

// A fresh geometry reads 0, and setting flags on a leaves b at 0. World sectors keep their own
// flags the same way.
TEST_F(WorldRendererPluginTest, InstancingFlagsStartAtZeroAndAreKeptPerObject) {
    QfGeometry* a = QuadGeometry(qfGEOMETRYPOSITIONS);
    QfGeometry* b = QuadGeometry(qfGEOMETRYPOSITIONS);
    EXPECT_EQ(QfD3D9GeometryInstanceFlagsGet(a), 0u);
    QfD3D9GeometryInstanceFlagsSet(a, qfD3D9INSTANCEPOSITIONS | qfD3D9INSTANCETANGENTS);
    EXPECT_EQ(QfD3D9GeometryInstanceFlagsGet(a), qfD3D9INSTANCEPOSITIONS | qfD3D9INSTANCETANGENTS);
    EXPECT_EQ(QfD3D9GeometryInstanceFlagsGet(b), 0u);
    ASSERT_NE(FloorWorld({255, 0, 0, 255}, {0, 255, 0, 255}), nullptr);
    // The floor world's root is taken as a plane sector, and its left subtree is the world sector
    // under test.
    QfWorldSector* sector = reinterpret_cast<QfWorldSector*>(reinterpret_cast<QfPlaneSector*>(world_->rootSector)->leftSubTree);
    EXPECT_EQ(QfD3D9WorldSectorInstanceFlagsGet(sector), 0u);
    QfD3D9WorldSectorInstanceFlagsSet(sector, qfD3D9INSTANCETANGENTS);
    EXPECT_EQ(QfD3D9WorldSectorInstanceFlagsGet(sector), qfD3D9INSTANCETANGENTS);
}

}  // namespace
}  // namespace qfd3d9test
