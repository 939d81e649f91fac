/*
 * Tests how a world read from chunk bytes ties atomics, lights and cameras to its sectors. The
 * fixture builds worlds by writing WorldData with the scene writer and reading it back. It places
 * atomics on translated frames with a render-counting callback, and cameras whose begin and end
 * updates do nothing. Helpers turn an object's tie list and a camera's visible sectors into
 * vectors, and ties and visible lists are checked after QfFrameSyncDirty. A brute-force frustum
 * test checks visibility for random poses, injected allocation failures check partial ties and
 * lists, and a last fixture leaves objects alive for the engine stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_membership.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tests/graphics/plugins/world_records.h"
#include "tools/scene_writer/world_writer.h"

namespace {

using qfscene::BspNode;
using qfscene::Bytes;
using qfscene::ChunkWriter;
using qfscene::WorldData;
using qftest::Leaf;
using qftest::SectorsOf;
using qftest::Split;

// Walks the circular list headed by ties until it returns to the head, maps each link back to its
// tie and collects that tie's sector; sorting by address makes the result independent of the order
// the ties were made in.
std::vector<QfWorldSector*> TiesOf(QfLink* ties) {
    std::vector<QfWorldSector*> sectors;
    for (QfLink* l = ties->next; l != ties; l = l->next) sectors.push_back(QfSectorTieFromObjectLink(l)->sector);
    std::sort(sectors.begin(), sectors.end());
    return sectors;
}

// Keeps sectors unsorted, in the order the camera visits them, because
// SectorsAreVisitedFarSideFirst compares that order; the lambda captures nothing so it converts to
// a plain function pointer, and the vector travels through data.
std::vector<QfWorldSector*> VisibleOf(QfCamera* camera) {
    std::vector<QfWorldSector*> sectors;
    QfCameraForEachVisibleSector(
        camera,
        [](QfWorldSector* s, void* data) {
            static_cast<std::vector<QfWorldSector*>*>(data)->push_back(s);
            return s;
        },
        &sectors);
    return sectors;
}

// Counts atomic render callbacks over a test; SetUp resets it together with gSectorsDrawn.
int gRendered = 0;
QfAtomic* CountRender(QfAtomic* atomic) {
    ++gRendered;
    return atomic;
}
int gSectorsDrawn = 0;
// Installed as a camera's begin and end update, so QfCameraBeginUpdate yields the camera itself,
// as RenderOnce asserts, with no other work.
QfCamera* StubUpdate(QfCamera* camera) { return camera; }

class MembershipTest : public qftest::SceneEngine {
protected:
    void SetUp() override {
        SceneEngine::SetUp();
        gRendered = gSectorsDrawn = 0;
        geometry = QfGeometryCreateEmpty(1.0f);
    }
    void TearDown() override {
        // Atomics go before frames and the shared geometry; tests that destroy their atomics early
        // clear the vector so nothing is destroyed twice.
        for (QfAtomic* a : atomics) QfAtomicDestroy(a);
        for (QfFrame* f : frames) QfFrameDestroy(f);
        if (geometry) QfGeometryDestroy(geometry);
        SceneEngine::TearDown();
    }

    // Round-trips the data through the scene writer and QfWorldStreamRead, so each test runs on a
    // world built the way a loaded file is.
    static QfWorld* Read(const WorldData& w) {
        ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteWorld(out, w));
        return ReadChunk(out.Take(), qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); });
    }

    // x split at 0 (left reaches 0.5, right from -0.5), then y at 0 exactly.
    static WorldData FourSectors() {
        WorldData w;
        w.flags = qfWORLDSECTORSOVERLAP;
        w.box = QfBBox{{10, 10, 10}, {-10, -10, -10}};
        // The x overlap makes the band -0.5..0.5 belong to both halves; for example a sphere of
        // radius 0.25 at the origin reaches both halves, and since y splits exactly at 0 it
        // reaches both quarters of each, giving four ties.
        Split(&w.root, 0, 0.0f, 0.5f, -0.5f);
        Split(w.root.left.get(), 4, 0.0f, 0.0f, 0.0f);
        Split(w.root.right.get(), 4, 0.0f, 0.0f, 0.0f);
        Leaf(w.root.left->left.get(), -5, -5);
        Leaf(w.root.left->right.get(), -5, 5);
        Leaf(w.root.right->left.get(), 5, -5);
        Leaf(w.root.right->right.get(), 5, 5);
        return w;
    }

    // Frames are recorded for TearDown; the translation replaces any earlier transform.
    QfFrame* FrameAt(float x, float y, float z) {
        QfFrame* frame = QfFrameCreate();
        const QfVector3 at{x, y, z};
        QfFrameTranslate(frame, &at, qfCOMBINEREPLACE);
        frames.push_back(frame);
        return frame;
    }

    // An atomic of sphere radius r at (x, y, z) in world, counting renders.
    QfAtomic* AtomicAt(QfWorld* world, float x, float y, float z, float r) {
        QfAtomic* atomic = QfAtomicCreate();
        QfAtomicSetGeometry(atomic, geometry, 0);
        // The tie checks rest on this radius, e.g. radius 1 at x=0 spans -1..1 and crosses the x
        // split.
        atomic->boundingSphere.radius = r;
        atomic->interpolator.flags = 0;
        atomic->renderCallBack = CountRender;
        QfAtomicSetFrame(atomic, FrameAt(x, y, z));
        QfWorldAddAtomic(world, atomic);
        atomics.push_back(atomic);
        return atomic;
    }

    // The caller supplies the frame, usually from FrameAt which records it; the camera itself is
    // not tracked, so each test destroys its own cameras.
    QfCamera* CameraAt(QfWorld* world, QfFrame* frame, float far) {
        QfCamera* camera = QfCameraCreate();
        QfCameraSetFarClipPlane(camera, far);
        QfObjectSetFrame(&camera->object, frame);
        QfWorldAddCamera(world, camera);
        QfCameraGetMembership(camera)->beginUpdate = StubUpdate;
        QfCameraGetMembership(camera)->endUpdate = StubUpdate;
        return camera;
    }

    // One camera update drawing the world.
    static void RenderOnce(QfWorld* world, QfCamera* camera) {
        // Syncing first brings ties and the camera's visible list up to date before drawing.
        QfFrameSyncDirty();
        ASSERT_EQ(QfCameraBeginUpdate(camera), camera);
        // QfWorldRender draws through the current camera, so it is set only around the call; the
        // world is expected current between begin and end update and cleared after, as the two
        // checks show.
        QfEngine->currentCamera = camera;
        EXPECT_EQ(QfEngine->currentWorld, world);
        QfWorldRender(world);
        QfEngine->currentCamera = nullptr;
        QfCameraEndUpdate(camera);
        EXPECT_EQ(QfEngine->currentWorld, nullptr);
    }

    QfGeometry* geometry = nullptr;
    std::vector<QfAtomic*> atomics;
    std::vector<QfFrame*> frames;
};

TEST_F(MembershipTest, AStraddlingAtomicIsTiedToBothSidesAndDrawnOnce) {
    QfWorld* world = Read(FourSectors());
    ASSERT_NE(world, nullptr);
    const auto sectors = SectorsOf(world);
    // straddling spans x -1..1 and y -6..-4, so it reaches sectors 0 and 2; inside lies wholly in
    // sector 3; corner reaches all four through the overlap band and the exact y split.
    QfAtomic* straddling = AtomicAt(world, 0.0f, -5.0f, 0.0f, 1.0f);
    QfAtomic* inside = AtomicAt(world, 5.0f, 5.0f, 0.0f, 1.0f);
    QfAtomic* corner = AtomicAt(world, 0.0f, 0.0f, 0.0f, 0.25f);
    QfCamera* camera = CameraAt(world, FrameAt(0, 0, -30), 100);
    QfFrameSyncDirty();
    EXPECT_EQ(QfAtomicGetWorld(straddling), world);
    EXPECT_EQ(TiesOf(&straddling->llWorldSectorsInAtomic), (std::vector<QfWorldSector*>{sectors[0], sectors[2]}));
    EXPECT_EQ(TiesOf(&inside->llWorldSectorsInAtomic), (std::vector<QfWorldSector*>{sectors[3]}));
    EXPECT_EQ(TiesOf(&corner->llWorldSectorsInAtomic).size(), 4u);
    ASSERT_EQ(VisibleOf(camera).size(), 4u);
    RenderOnce(world, camera);
    EXPECT_EQ(gRendered, 3);  // each atomic once, whatever its ties
    // A second pass draws all three again, so drawing each atomic once holds per pass, not for
    // good.
    RenderOnce(world, camera);
    EXPECT_EQ(gRendered, 6);
    // An atomic without the render flag is not offered.
    straddling->object.object.flags = qfATOMICCOLLISIONTEST;
    // Only inside and corner remain drawable, so the count rises by two to 8.
    RenderOnce(world, camera);
    EXPECT_EQ(gRendered, 8);
    // A sector callback that fails skips the sector's atomics only.
    QfWorldSetSectorRenderCallback(world, [](QfWorldSector* s) -> QfWorldSector* {
        ++gSectorsDrawn;
        // Only the +x+y sector has a tight box with positive minimum x and y, so it alone fails;
        // inside, tied nowhere else, is skipped, and 8 + 1 gives 9.
        return s->tightBoundingBox.minimum.x > 0 && s->tightBoundingBox.minimum.y > 0 ? nullptr : s;
    });
    RenderOnce(world, camera);
    EXPECT_EQ(gSectorsDrawn, 4);
    EXPECT_EQ(gRendered, 9);  // the corner atomic, through another sector
    QfWorldSetSectorRenderCallback(world, nullptr);
    // Passing null restores the default sector callback.
    EXPECT_EQ(world->renderCallBack, QfWorldSectorDefaultRenderCallback);
    // Moving the atomic rebuilds its ties at the next synchronisation.
    const QfVector3 away{-5, 5, 0};
    QfFrameTranslate(QfAtomicGetFrame(straddling), &away, qfCOMBINEREPLACE);
    QfFrameSyncDirty();
    // At (-5, 5) the radius-1 sphere lies wholly in -x+y, so its two old ties are replaced by one.
    EXPECT_EQ(TiesOf(&straddling->llWorldSectorsInAtomic), (std::vector<QfWorldSector*>{sectors[1]}));
    QfCameraDestroy(camera);
    for (QfAtomic* a : atomics) QfAtomicDestroy(a);
    atomics.clear();
    // Destroying the camera and the atomics must leave no atomic in any sector's list.
    for (QfWorldSector* s : sectors) EXPECT_TRUE(QfLinkIsEmpty(&s->collAtomicsInWorldSector));
    QfWorldDestroy(world);
}

TEST_F(MembershipTest, AnAtomicInTheGapIsTiedNowhere) {
    WorldData w;
    w.flags = qfWORLDSECTORSOVERLAP;
    w.box = QfBBox{{10, 10, 10}, {-10, -10, -10}};
    Split(&w.root, 0, 0.0f, -1.0f, 1.0f);  // left ends at -1, right starts at 1
    Leaf(w.root.left.get(), -5, 0);
    Leaf(w.root.right.get(), 5, 0);
    QfWorld* world = Read(w);
    ASSERT_NE(world, nullptr);
    QfAtomic* gap = AtomicAt(world, 0.0f, 0.0f, 0.0f, 0.5f);
    QfAtomic* left = AtomicAt(world, -1.2f, 0.0f, 0.0f, 0.5f);
    QfFrameSyncDirty();
    // The gap atomic spans -0.5..0.5, inside the gap -1..1, so no sector takes it; left spans
    // -1.7..-0.7 and meets only the left sector, which ends at -1.
    EXPECT_TRUE(TiesOf(&gap->llWorldSectorsInAtomic).empty());
    EXPECT_EQ(TiesOf(&left->llWorldSectorsInAtomic).size(), 1u);
    for (QfAtomic* a : atomics) QfAtomicDestroy(a);
    atomics.clear();
    QfWorldDestroy(world);
}

TEST_F(MembershipTest, LightsGoToTheirListsAndOnlyLocalOnesAreTied) {
    QfWorld* world = Read(FourSectors());
    ASSERT_NE(world, nullptr);
    const auto sectors = SectorsOf(world);
    QfLight* ambient = QfLightCreate(qfLIGHTAMBIENT);
    QfObjectSetFrame(&ambient->object, FrameAt(5, 5, 0));
    QfLight* point = QfLightCreate(qfLIGHTPOINT);
    point->radius = 2;
    QfObjectSetFrame(&point->object, FrameAt(5, 0, 0));
    EXPECT_EQ(QfWorldAddLight(world, ambient), world);
    EXPECT_EQ(QfWorldAddLight(world, point), world);
    QfFrameSyncDirty();
    // Ambient lights land in directionalLightList and point lights in lightList; only the point
    // light, spanning x 3..7 and y -2..2, is tied, to sectors 2 and 3.
    EXPECT_EQ(world->directionalLightList.next, &ambient->inWorld);
    EXPECT_EQ(world->lightList.next, &point->inWorld);
    EXPECT_TRUE(TiesOf(&ambient->worldSectorsInLight).empty());
    EXPECT_EQ(TiesOf(&point->worldSectorsInLight), (std::vector<QfWorldSector*>{sectors[2], sectors[3]}));
    // Removal unties at once, with no sync, from both the light and the sectors.
    EXPECT_EQ(QfWorldRemoveLight(world, point), world);
    EXPECT_TRUE(TiesOf(&point->worldSectorsInLight).empty());
    EXPECT_TRUE(QfLinkIsEmpty(&sectors[2]->lightsInWorldSector));
    EXPECT_TRUE(QfLinkIsEmpty(&world->lightList));
    QfLightDestroy(point);
    // Destroying a light still in a world takes it out of the world's list.
    QfLightDestroy(ambient);
    EXPECT_TRUE(QfLinkIsEmpty(&world->directionalLightList));
    QfWorldDestroy(world);
}

TEST_F(MembershipTest, RemovingClumpsWhileIteratingKeepsTheIteratorValid) {
    QfWorld* world = Read(FourSectors());
    ASSERT_NE(world, nullptr);
    std::vector<QfClump*> clumps;
    // Each clump's atomic and point light share the clump's frame, and adding the clump brings
    // both into the world.
    for (int i = 0; i < 4; ++i) {
        QfClump* clump = QfClumpCreate();
        QfClumpSetFrame(clump, QfFrameCreate());
        QfAtomic* atomic = QfAtomicCreate();
        QfAtomicSetGeometry(atomic, geometry, 0);
        QfAtomicSetFrame(atomic, QfClumpGetFrame(clump));
        QfClumpAddAtomic(clump, atomic);
        QfLight* light = QfLightCreate(qfLIGHTPOINT);
        QfObjectSetFrame(&light->object, QfClumpGetFrame(clump));
        QfClumpAddLight(clump, light);
        EXPECT_EQ(QfWorldAddClump(world, clump), world);
        EXPECT_EQ(QfAtomicGetWorld(atomic), world);
        EXPECT_EQ(QfLightGetWorld(light), world);
        clumps.push_back(clump);
    }
    QfFrameSyncDirty();
    EXPECT_EQ(world->numClumpsInWorld, 4);
    // Each call removes the clump it is given and the one after it.
    struct Walk {
        QfWorld* world;
        int calls;
    } walk{world, 0};
    QfWorldForAllClumps(
        world,
        [](QfClump* clump, void* data) {
            auto* w = static_cast<Walk*>(data);
            ++w->calls;
            // The next link is read before removal because removing the clump unlinks it; the
            // following clump is recovered from its inWorldLink by subtracting the field offset,
            // and the list head is skipped.
            QfLink* next = clump->inWorldLink.next;
            EXPECT_EQ(QfWorldRemoveClump(w->world, clump), w->world);
            if (next != &w->world->clumpList) {
                QfWorldRemoveClump(w->world, reinterpret_cast<QfClump*>(reinterpret_cast<char*>(next) -
                                                                         offsetof(QfClump, inWorldLink)));
            }
            return clump;
        },
        &walk);
    // Four clumps with two removed per call: two calls show the iteration skips clumps removed
    // during it.
    EXPECT_EQ(walk.calls, 2);
    EXPECT_EQ(world->numClumpsInWorld, 0);
    EXPECT_TRUE(QfLinkIsEmpty(&world->clumpList));
    // Removing a clump also takes its atomic and light out of the world and out of every sector.
    EXPECT_TRUE(QfLinkIsEmpty(&world->lightList));
    for (QfWorldSector* s : SectorsOf(world)) {
        EXPECT_TRUE(QfLinkIsEmpty(&s->collAtomicsInWorldSector));
        EXPECT_TRUE(QfLinkIsEmpty(&s->lightsInWorldSector));
    }
    // A clump in no world: error 4.
    EXPECT_EQ(QfWorldRemoveClump(world, clumps[0]), nullptr);
    EXPECT_EQ(TakeError(), qfERRWORLDNOTINWORLD);
    for (QfClump* c : clumps) QfClumpDestroy(c);
    QfWorldDestroy(world);
}

TEST_F(MembershipTest, ACameraOutsideEverySectorSeesAndRendersNothing) {
    QfWorld* world = Read(FourSectors());
    ASSERT_NE(world, nullptr);
    AtomicAt(world, 5, 5, 0, 1);
    QfCamera* camera = CameraAt(world, FrameAt(0, 0, 100), 5);
    RenderOnce(world, camera);
    // At z=100 with a far plane of 5 the camera cannot reach the box, which ends at z=10, so
    // nothing is visible and the atomic is never drawn.
    EXPECT_TRUE(VisibleOf(camera).empty());
    EXPECT_EQ(gRendered, 0);
    EXPECT_EQ(QfWorldRemoveCamera(world, camera), world);
    // Removing the same camera a second time fails with null.
    EXPECT_EQ(QfWorldRemoveCamera(world, camera), nullptr);
    QfCameraDestroy(camera);
    for (QfAtomic* a : atomics) QfAtomicDestroy(a);
    atomics.clear();
    QfWorldDestroy(world);
}

TEST_F(MembershipTest, SectorsAreVisitedFarSideFirst) {
    QfWorld* world = Read(FourSectors());
    ASSERT_NE(world, nullptr);
    const auto s = SectorsOf(world);  // 0: -x-y, 1: -x+y, 2: +x-y, 3: +x+y
    // Trace for (5, 5): the camera is on the +x side, so the -x half comes first, and within it
    // the camera's y is positive, so -y (0) precedes +y (1); then 2 before 3.
    struct Case {
        float x, y;
        std::vector<QfWorldSector*> order;
    } cases[] = {
        {5, 5, {s[0], s[1], s[2], s[3]}},
        {-5, -5, {s[3], s[2], s[1], s[0]}},
        {5, -5, {s[1], s[0], s[3], s[2]}},
        {-5, 5, {s[2], s[3], s[0], s[1]}},
    };
    for (const Case& c : cases) {
        QfCamera* camera = CameraAt(world, FrameAt(c.x, c.y, -30), 100);
        QfFrameSyncDirty();
        EXPECT_EQ(VisibleOf(camera), c.order) << c.x << " " << c.y;
        world->renderOrder = 0;  // near side first
        // The visible list is rebuilt only once the camera frame is marked dirty and synced, which
        // is how the new order shows up.
        QfFrameMarkDirty(QfObjectGetFrame(&camera->object));
        QfFrameSyncDirty();
        auto reversed = c.order;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(VisibleOf(camera), reversed) << c.x << " " << c.y;
        // Restores the order the first check of each case expects.
        world->renderOrder = 2;
        QfCameraDestroy(camera);
    }
    QfWorldDestroy(world);
}

// Visible: the sector box overlaps the frustum's bounding box and no
// frustum plane has all eight corners of it outside.
std::set<QfWorldSector*> BruteForceVisible(QfWorld* world, QfCamera* camera) {
    std::set<QfWorldSector*> visible;
    const QfBBox& f = camera->frustumBoundBox;
    for (QfWorldSector* s : SectorsOf(world)) {
        const QfBBox& b = s->boundingBox;
        // Comparisons are strict: a sector that only touches the frustum box on a face counts as
        // outside.
        if (!(f.minimum.x < b.maximum.x && f.maximum.x > b.minimum.x && f.minimum.y < b.maximum.y &&
              f.maximum.y > b.minimum.y && f.minimum.z < b.maximum.z && f.maximum.z > b.minimum.z)) {
            continue;
        }
        bool culled = false;
        for (const QfFrustumPlane& p : camera->frustumPlanes) {
            bool allOut = true;
            for (int k = 0; k < 8; ++k) {
                // Bits 0, 1 and 2 of k pick max or min on x, y and z, so k=0 is the minimum corner
                // and k=7 the maximum.
                const QfVector3 c{k & 1 ? b.maximum.x : b.minimum.x, k & 2 ? b.maximum.y : b.minimum.y,
                                  k & 4 ? b.maximum.z : b.minimum.z};
                // A corner with normal·c - distance <= 0 is on the inner side of this plane, so
                // one such corner keeps this plane from culling the sector.
                if (p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z - p.distance <= 0.0f) allOut = false;
            }
            culled = culled || allOut;
        }
        if (!culled) visible.insert(s);
    }
    return visible;
}

TEST_F(MembershipTest, CamerasSeeExactlyTheSectorsTheirFrustumTouches) {
    // A fixed seed keeps the 240 poses the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-10, 10), turn(-180, 180);
    int seen = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        WorldData w = qfscene::GenerateWorld(seed, 5, 0, 0, 20.0f);
        QfWorld* world = Read(w);
        ASSERT_NE(world, nullptr);
        QfFrame* frame = FrameAt(0, 0, 0);
        QfCamera* camera = CameraAt(world, frame, 5);
        for (int i = 0; i < 40; ++i) {
            const QfVector3 axis{place(random), place(random), place(random) + 0.01f};
            const QfVector3 at{place(random), place(random), place(random)};
            // The rotation replaces the whole transform and the translation is applied after it,
            // giving a fresh pose each step.
            QfFrameRotate(frame, &axis, turn(random), qfCOMBINEREPLACE);
            QfFrameTranslate(frame, &at, qfCOMBINEPOSTCONCAT);
            QfFrameSyncDirty();
            const auto visible = VisibleOf(camera);
            const std::set<QfWorldSector*> got(visible.begin(), visible.end());
            // Comparing the set's size with the vector's catches a sector visited twice, which the
            // set comparison alone would hide.
            EXPECT_EQ(got.size(), visible.size()) << "a sector listed twice";
            EXPECT_EQ(got, BruteForceVisible(world, camera)) << seed << " " << i;
            seen += static_cast<int>(visible.size());
        }
        QfCameraDestroy(camera);
        QfWorldDestroy(world);
    }
    // Guards against passing on mostly empty lists: over 240 poses the cameras must see more than
    // 100 sectors in total.
    EXPECT_GT(seen, 100);
}

TEST_F(MembershipTest, AFailedTieLeavesConsistentTiesAndAnError) {
    QfWorld* world = Read(FourSectors());
    ASSERT_NE(world, nullptr);
    QfAtomic* corner = AtomicAt(world, 0, 0, 0, 0.25f);  // reaches all four sectors
    // With the (k+1)-th allocation failing during the re-tie, exactly k ties are expected to
    // survive, e.g. k=2 leaves two, and each kept tie must also sit in its sector's list.
    for (int64_t k = 0; k < 4; ++k) {
        QfFrameMarkDirty(QfAtomicGetFrame(corner));
        FailAllocation(k + 1);
        QfFrameSyncDirty();
        // Injection is switched off before checking so later allocations succeed.
        FailAllocation(0);
        EXPECT_EQ(TakeError(), qfERRNOMEMORY) << k;
        const auto ties = TiesOf(&corner->llWorldSectorsInAtomic);
        EXPECT_EQ(ties.size(), static_cast<size_t>(k)) << k;
        for (QfWorldSector* s : ties) EXPECT_FALSE(QfLinkIsEmpty(&s->collAtomicsInWorldSector));
    }
    // An undisturbed sync ties the atomic to all four sectors again.
    QfFrameMarkDirty(QfAtomicGetFrame(corner));
    QfFrameSyncDirty();
    EXPECT_EQ(TiesOf(&corner->llWorldSectorsInAtomic).size(), 4u);
    for (QfAtomic* a : atomics) QfAtomicDestroy(a);
    atomics.clear();
    QfWorldDestroy(world);
}

TEST_F(MembershipTest, AVisibleListThatCannotGrowKeepsWhatItFound) {
    QfWorld* world = Read(qfscene::GenerateWorld(3, 6, 0, 0, 20.0f));  // 64 sectors
    ASSERT_NE(world, nullptr);
    // At z=-60 with a far plane of 200 the camera covers the whole box.
    QfCamera* seesAll = CameraAt(world, FrameAt(0, 0, -60), 200);
    QfFrameSyncDirty();
    ASSERT_EQ(VisibleOf(seesAll).size(), 64u);
    QfCamera* camera = CameraAt(world, FrameAt(0, 0, -60), 200);
    FailAllocation(2);  // the list's second block of 50
    QfFrameSyncDirty();
    FailAllocation(0);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    const auto kept = VisibleOf(camera);
    ASSERT_EQ(kept.size(), 50u);
    const auto all = VisibleOf(seesAll);
    // Both cameras share one pose, so the 50 kept sectors must be the first 50 of the full list,
    // in the same order.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin()));
    QfWorldRemoveCamera(world, seesAll);
    QfCameraDestroy(seesAll);
    QfCameraDestroy(camera);
    QfWorldDestroy(world);
}

// Real freelists, so that the modules' closes find what was left alive.
class MembershipLeftoversTest : public CountingEngine {
protected:
    void RegisterPlugins() override { ASSERT_EQ(QfWorldPluginAttach(), 1); }
};

TEST_F(MembershipLeftoversTest, EngineStopReleasesWorldsAndTiedMembersLeftAlive) {
    WorldData w;
    w.flags = qfWORLDSECTORSOVERLAP;
    w.box = QfBBox{{10, 10, 10}, {-10, -10, -10}};
    // No overlap at x=0; the clump's atomic, its light of radius 3 and the loose atomic of radius
    // 2 all sit at the origin, so each is expected tied to both sectors.
    Split(&w.root, 0, 0.0f, 0.0f, 0.0f);
    Leaf(w.root.left.get(), -5, 0);
    Leaf(w.root.right.get(), 5, 0);
    ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteWorld(out, w));
    Bytes bytes = out.Take();
    QfMemoryBlock block{bytes.data(), bytes.size()};
    // Reads through the stream calls directly because Read belongs to the other fixture.
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    ASSERT_TRUE(QfStreamFindChunk(stream, qfCHUNKWORLD, nullptr, nullptr));
    QfWorld* world = QfWorldStreamRead(stream);
    QfStreamClose(stream, nullptr);
    ASSERT_NE(world, nullptr);
    QfClump* clump = QfClumpCreate();
    QfClumpSetFrame(clump, QfFrameCreate());
    QfAtomic* atomic = QfAtomicCreate();
    QfGeometry* geometry = QfGeometryCreateEmpty(1.0f);
    QfAtomicSetGeometry(atomic, geometry, 0);
    QfGeometryDestroy(geometry);
    QfAtomicSetFrame(atomic, QfClumpGetFrame(clump));
    QfClumpAddAtomic(clump, atomic);
    QfLight* light = QfLightCreate(qfLIGHTPOINT);
    light->radius = 3;
    QfObjectSetFrame(&light->object, QfClumpGetFrame(clump));
    QfClumpAddLight(clump, light);
    QfWorldAddClump(world, clump);
    QfAtomic* loose = QfAtomicCreate();
    QfAtomicSetFrame(loose, QfFrameCreate());
    loose->boundingSphere.radius = 2;
    QfWorldAddAtomic(world, loose);
    QfFrameSyncDirty();
    ASSERT_EQ(TiesOf(&atomic->llWorldSectorsInAtomic).size(), 2u);
    ASSERT_EQ(TiesOf(&light->worldSectorsInLight).size(), 2u);
    ASSERT_EQ(TiesOf(&loose->llWorldSectorsInAtomic).size(), 2u);
    // The world, the clump and the loose atomic (with its frame, which the
    // frame module frees) are left to the engine stop; teardown checks that
    // nothing remains.
}

}  // namespace
