/*
 * Tests the world plug-in's registration: attaching after the engine is open is refused, its
 * modules get plugin offsets in a fixed order, and each object kind is allocated with its own
 * hint. Extensions registered on materials, atomics, worlds and sectors grow the record sizes in
 * registration order. The last fixture runs the counting engine with the plug-in attached and
 * leaves a clump, a loose atomic and a loose light alive for the engine stop to free.
 */
#include <gtest/gtest.h>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_modules.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/graphics/plugins/scene_engine.h"

namespace {

using qftest::SceneEngine;

TEST(WorldPluginAttach, RefusedOnceTheEngineIsOpen) {
    QfTestDriverReset();
    // With no fixture, the engine is brought up and down by hand around the check.
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    int window = 1;
    ASSERT_TRUE(QfEngineOpen(&window));
    // Once the engine is open, attaching returns 0 and registers nothing, as the material module's
    // missing offset shows.
    EXPECT_EQ(QfWorldPluginAttach(), 0);
    EXPECT_LT(QfEngineGetPluginOffset(qfMODULEMATERIAL), 0);
    QfEngineClose();
    QfEngineTerm();
}

class WorldPluginTest : public SceneEngine {};

TEST_F(WorldPluginTest, ModulesAreRegisteredInTheirOrder) {
    const int32_t ids[] = {qfMODULEMATERIAL, qfMODULEMESH,  qfMODULEGEOMETRY, qfMODULEATOMIC,
                           qfMODULELIGHT,    qfMODULEWORLD50A, qfMODULEWORLD, qfMODULEWORLD50B};
    // Offsets may repeat but never go down in the listed order.
    int32_t previous = -1;
    for (int32_t id : ids) {
        const int32_t offset = QfEngineGetPluginOffset(id);
        ASSERT_GE(offset, 0) << std::hex << id;
        EXPECT_GE(offset, previous) << std::hex << id;
        previous = offset;
    }
    // The Direct3D 9 world plug-in comes last.
    EXPECT_GE(QfEngineGetPluginOffset(qfPLUGIND3D9WORLD), previous);
    // Each counting module is opened exactly once by the engine start.
    for (int32_t id : {qfMODULEGEOMETRY, qfMODULEWORLD50A, qfMODULEWORLD50B}) {
        EXPECT_EQ(QfWorldCountingModuleOpens(id), 1) << std::hex << id;
    }
}

TEST_F(WorldPluginTest, ObjectsComeFromTheirPoolsWithTheirHints) {
    // Hints from fixture setup are cleared so only these five creations are recorded.
    QfCountingAllocator::hints.clear();
    QfMaterial* material = QfMaterialCreate();
    QfLight* light = QfLightCreate(qfLIGHTAMBIENT);
    QfAtomic* atomic = QfAtomicCreate();
    QfClump* clump = QfClumpCreate();
    QfGeometry* geometry = QfGeometryCreate(3, 1, 0);
    ASSERT_TRUE(material && light && atomic && clump && geometry);
    const std::vector<uint32_t> expected = {0x30007, 0x30012, 0x30014, 0x30010, 0x3000F};
    std::vector<uint32_t> seen;
    for (uint32_t hint : QfCountingAllocator::hints) {
        // Consecutive equal hints are merged, so a creation that allocates more than once with one
        // hint counts once, leaving the hints in creation order.
        if (seen.empty() || seen.back() != hint) seen.push_back(hint);
    }
    EXPECT_EQ(seen, expected);
    QfGeometryDestroy(geometry);
    QfClumpDestroy(clump);
    QfAtomicDestroy(atomic);
    QfLightDestroy(light);
    QfMaterialDestroy(material);
}

// Extensions registered on a kind land behind its record, in registration
// order, each rounded so the next starts aligned.
class RegistryOrderTest : public SceneEngine {
protected:
    void RegisterMorePlugins() override {
        // Sizes 5 and 8 are registered in that order; the 5 is rounded up so the second offset
        // starts aligned.
        first_ = QfMaterialRegisterPlugin(5, 0x7F0, nullptr, nullptr, nullptr);
        second_ = QfMaterialRegisterPlugin(8, 0x7F1, nullptr, nullptr, nullptr);
        atomicOffset_ = QfAtomicRegisterPlugin(sizeof(void*), 0x7F2, nullptr, nullptr, nullptr);
        worldOffset_ = QfWorldRegisterPlugin(4, 0x7F3, nullptr, nullptr, nullptr);
        sectorOffset_ = QfWorldSectorRegisterPlugin(4, 0x7F4, nullptr, nullptr, nullptr);
    }
    // Starting at -1 makes the checks fail if a registration never ran.
    int32_t first_ = -1, second_ = -1, atomicOffset_ = -1, worldOffset_ = -1, sectorOffset_ = -1;
};

TEST_F(RegistryOrderTest, OffsetsGrowInRegistrationOrder) {
    EXPECT_GE(first_, static_cast<int32_t>(sizeof(QfMaterial)));
    EXPECT_GT(second_, first_);
    EXPECT_EQ(second_ % qfPLUGINEXTENSIONALIGNMENT, 0);
    // The second extension is the material's last, so the record ends right after its rounded 8
    // bytes.
    EXPECT_EQ(QfMaterialRegistry.currentSize, second_ + QfPluginRoundSize(8));
    EXPECT_EQ(QfAtomicGetPluginOffset(0x7F2), atomicOffset_);
    EXPECT_GE(atomicOffset_, static_cast<int32_t>(sizeof(QfAtomic)));
    EXPECT_GE(worldOffset_, static_cast<int32_t>(sizeof(QfWorld)));
    EXPECT_GE(sectorOffset_, static_cast<int32_t>(sizeof(QfWorldSector)));
    // The objects are allocated at the grown size: the extension is writable.
    QfMaterial* material = QfMaterialCreate();
    // Writing 8 bytes at second_ touches the last bytes of the grown record.
    ASSERT_NE(material, nullptr);
    *QfPluginExtension<uint64_t>(material, second_) = 0x0123456789ABCDEFull;
    QfMaterialDestroy(material);
}

// Real freelists, so that the modules' closes find what was left alive.
class LeftoverObjectsTest : public CountingEngine {
protected:
    void RegisterPlugins() override { ASSERT_EQ(QfWorldPluginAttach(), 1); }
};

TEST_F(LeftoverObjectsTest, ClumpsAtomicsAndLightsLeftAliveAreFreedAtStop) {
    // A clump holding two atomics sharing a geometry, a light and a camera
    // under a frame hierarchy; a loose atomic with its own geometry; a loose
    // light. Geometries and their materials are heap blocks: any one left
    // behind shows as a live block at teardown.
    QfClump* clump = QfClumpCreate();
    ASSERT_NE(clump, nullptr);
    QfFrame* root = QfFrameCreate();
    QfFrame* child = QfFrameCreate();
    QfFrameAddChild(root, child);
    QfClumpSetFrame(clump, root);
    QfGeometry* shared = QfGeometryCreate(3, 1, 0);
    QfMaterial* material = QfMaterialCreate();
    ASSERT_TRUE(shared && material);
    // Triangle 0 of the shared geometry takes the material, and the test drops its own handle
    // right after.
    ASSERT_NE(QfGeometryTriangleSetMaterial(shared, &shared->triangles[0], material), nullptr);
    QfMaterialDestroy(material);
    for (int i = 0; i < 2; ++i) {
        QfAtomic* atomic = QfAtomicCreate();
        ASSERT_NE(atomic, nullptr);
        QfAtomicSetGeometry(atomic, shared, 0);
        QfObjectSetFrame(&atomic->object, child);
        QfClumpAddAtomic(clump, atomic);
    }
    // The test drops its geometry handle once both atomics use it, so teardown's live-block check
    // depends on the stop releasing it through them.
    QfGeometryDestroy(shared);
    QfLight* light = QfLightCreate(qfLIGHTPOINT);
    ASSERT_NE(light, nullptr);
    QfObjectSetFrame(&light->object, child);
    QfClumpAddLight(clump, light);
    QfCamera* camera = QfCameraCreate();
    ASSERT_NE(camera, nullptr);
    // The camera joins the clump without a frame of its own.
    QfClumpAddCamera(clump, camera);

    QfAtomic* loose = QfAtomicCreate();
    QfGeometry* own = QfGeometryCreate(4, 2, qfGEOMETRYNORMALS);
    ASSERT_TRUE(loose && own);
    QfAtomicSetGeometry(loose, own, 0);
    QfGeometryDestroy(own);
    // The directional light is neither stored nor added anywhere; it is left for the stop to find.
    ASSERT_NE(QfLightCreate(qfLIGHTDIRECTIONAL), nullptr);
    // Teardown stops the engine; CountingEngine checks nothing is left.
}

}  // namespace
