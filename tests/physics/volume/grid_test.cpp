/*
 * Fills a grid record by hand with two box children and points two grid volumes at that one
 * record. The record's cached sphere and box answer the bound queries directly. Thickness and mass
 * are worked out from the children and written back onto the record. Each deinit drops one of the
 * record's two references, and the last release frees the record along with its children and the
 * buffer hung on it.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "graphics/core/memory/memory.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_grid.h"
#include "tests/physics/physics_test_engine.h"

namespace {

using GridTest = qfptest::PhysicsEngineTest;

// A grid of two boxes, shared by two volumes.
TEST_F(GridTest, TwoVolumesShareAGridThatTheLastReleaseFreesWithItsChildren) {
    auto* grid = static_cast<QfpGridRecord*>(QfCalloc(1, sizeof(QfpGridRecord), qfpMEMHINTOBJECT));
    ASSERT_NE(grid, nullptr);
    grid->volumes = static_cast<QfpVolume*>(QfpMemAlignedAlloc(2 * sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    grid->count = 2;
    const QfVector3 thin{1, 1, 0.1f}, thick{2, 2, 2};
    QfpBoxInit(&grid->volumes[0], &thin);
    QfpBoxInit(&grid->volumes[1], &thick);
    QfpVolumeSetRadius(&grid->volumes[0], 0.05f);
    grid->sphere = {{0, 0, 0}, 4};
    grid->box = {{2, 2, 2}, 0, {-2, -2, -2}, 0};
    grid->volume = -1;
    // Two references, one for each of a and b below; the deinits at the end count this down.
    grid->references = 2;
    grid->arrays[2] = QfMalloc(64, qfpMEMHINTOBJECT);
    // Kept 16-byte aligned, like the child array allocated above.
    alignas(16) QfpVolume a{}, b{};
    for (QfpVolume* v : {&a, &b}) {
        QfpVolumeInit(v, &QfpGridClass);
        v->shape.grid.record = grid;
    }
    EXPECT_EQ(QfpGridGetNumVolumes(&a), 2);
    EXPECT_EQ(QfpGridGetVolume(&a, 1), &grid->volumes[1]);
    EXPECT_EQ(QfpGridGetVolume(&a, 2), nullptr);
    QfpSphere sphere{};
    ASSERT_EQ(QfpGridClass.boundingSphere(&a, &sphere), &sphere);
    EXPECT_EQ(sphere.radius, 4.0f);
    QfpBoundingBox box{};
    QfMatrix frame;
    QfMatrixSetIdentity(&frame);
    frame.pos = {10, 0, 0};
    ASSERT_EQ(QfpGridClass.boundingBox(&a, &frame, 0, &box), &box);
    // The cached box's upper x of 2 plus the frame's x offset of 10 gives 12.
    EXPECT_FLOAT_EQ(box.upper.x, 12.0f);
    // Thinnest child: 2 x 0.1 + 2 x 0.05.
    EXPECT_FLOAT_EQ(QfpGridClass.thickness(&a), 0.3f);
    EXPECT_FLOAT_EQ(grid->thickness, 0.3f);
    QfpMassProps props{};
    QfVector3 centre{};
    // Asked through b: both volumes read the same record, so the result is written to
    // grid->volume, which held -1 until now.
    const float size = QfpGridClass.massProperties(&b, &props, &centre);
    EXPECT_GT(size, 64.0f);
    EXPECT_EQ(grid->volume, size);
    EXPECT_STREQ(QfpGridClass.name, "QfpGrid");
    EXPECT_EQ(QfpGridClass.flags, 0x09u);
    EXPECT_EQ(QfpVolumeDeinit(&a), 1);
    EXPECT_EQ(a.shape.grid.record, nullptr);
    EXPECT_EQ(grid->references, 1);
    // With a's record pointer already null, a second deinit leaves the shared count alone.
    EXPECT_EQ(QfpVolumeDeinit(&a), 1);  // nothing left to drop
    EXPECT_EQ(QfpVolumeDeinit(&b), 1);  // frees everything: checked at teardown
}

} // namespace
