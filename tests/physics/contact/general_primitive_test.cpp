/*
 * Checks the general primitive narrow phase against answers worked out by hand. Each test builds a
 * fresh contact_scene::Scene, places volumes as items and pairs them through
 * QfpGeneralPrimitiveTestPair, then reads the kept candidate and, where needed, the merged
 * contacts from QfpGeneralPrimitiveContactsForPair. Other tests call QfpGeneralPrimitiveCollect
 * and QfpGeneralPrimitivePairItems directly on the batch. Together they cover class-pair normals
 * and separations, the margin boundary, triangle sidedness, aggregate child culling, pair filters,
 * and how the batch counts what it drops once its candidate or triangle-scratch arrays are full.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "physics/utils/aligned_memory.h"
#include "physics/context/obj.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_aggregate.h"
#include "physics/volume/volume_trilist.h"
#include "tests/physics/contact/contact_scene.h"
#include "tests/physics/physics_test_engine.h"

namespace general_primitive_test {

using contact_scene::At;
using contact_scene::Scene;
using contact_scene::Shape;
using GeneralPrimitiveTest = qfptest::PhysicsEngineTest;

// Compares each component separately, tagging every failure with the case name so a failing loop
// entry can be identified.
void ExpectNear(const QfVector3& got, const QfVector3& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Returns a normalized copy, so table entries can be written as plain direction vectors.
QfVector3 Unit(QfVector3 v) {
    QfVector3 u;
    QfpMathNormalize(&u, &v);
    return u;
}

// One pair with an analytic answer: end A and end B placed by their frames,
// the normal (B towards A) and separation the test must find.
struct PairCase {
    const char* name;
    Shape a;
    QfMatrix frameA;
    Shape b;
    QfMatrix frameB;
    QfVector3 normal;
    // Negative means overlap: for spheres of radius 0.5 with centres 0.9 apart, 0.9 - 1.0 = -0.1.
    float separation;
    float planeOffset;  // normal . x of the plane midway between the surfaces
};

TEST_F(GeneralPrimitiveTest, ClassPairsGetTheirAnalyticNormalAndSeparation) {
    // Centre (1.3, 0, 1.3) to box edge (1, y, 1) is sqrt(0.09 + 0.09) = sqrt(0.18), less the
    // radius of 0.5; s3 uses corner (1, 1, 1), giving sqrt(3 * 0.04) = sqrt(0.12).
    const float s2 = std::sqrt(0.18f) - 0.5f;  // sphere over a box edge
    const float s3 = std::sqrt(0.12f) - 0.5f;  // sphere over a box corner
    // Up points down -z and at points along y, with the centre 0.25 above the triangle's plane, so
    // a radius of 0.3 gives a separation of 0.25 - 0.3 = -0.05 and a midway plane at -0.025.
    QfMatrix capsuleAlongY = At({1.0f, 0.0f, 0.25f});
    capsuleAlongY.up = {0.0f, 0.0f, -1.0f};
    capsuleAlongY.at = {0.0f, 1.0f, 0.0f};
    // Worked plane offsets: for the spheres, A's lower surface is at 0.4 and B's top at 0.5, so
    // 0.45. For the box on the plane, the box bottom is at -0.05 and the plane at 0, so -0.025.
    // When the plane is end A the normal flips to -z, and n.x of the same plane becomes +0.025.
    const PairCase cases[] = {
        {"sphere on sphere", Shape::Sphere(0.5f), At({0.0f, 0.0f, 0.9f}), Shape::Sphere(0.5f), At({}),
         {0.0f, 0.0f, 1.0f}, -0.1f, 0.45f},
        {"sphere on sphere, slanted", Shape::Sphere(0.5f), At({0.6f, 0.0f, 0.6f}), Shape::Sphere(0.4f), At({}),
         Unit({1.0f, 0.0f, 1.0f}), std::sqrt(0.72f) - 0.9f, 0.4f + (std::sqrt(0.72f) - 0.9f) / 2},
        {"sphere against a capsule's side", Shape::Sphere(0.5f), At({0.7f, 0.0f, 0.2f}), Shape::Capsule(1.0f, 0.3f),
         At({}), {1.0f, 0.0f, 0.0f}, -0.1f, 0.25f},
        {"sphere on a box face", Shape::Sphere(0.5f), At({0.2f, 0.3f, 1.4f}), Shape::Box(1.0f, 1.0f, 1.0f), At({}),
         {0.0f, 0.0f, 1.0f}, -0.1f, 0.95f},
        {"box on a plane", Shape::Box(1.0f, 1.0f, 1.0f), At({0.0f, 0.0f, 0.95f}), Shape::Plane(), At({}),
         {0.0f, 0.0f, 1.0f}, -0.05f, -0.025f},
        {"plane under a box as end A", Shape::Plane(), At({}), Shape::Box(1.0f, 1.0f, 1.0f), At({0.0f, 0.0f, 0.95f}),
         {0.0f, 0.0f, -1.0f}, -0.05f, 0.025f},
        {"box under a box as end A", Shape::Box(1.0f, 1.0f, 1.0f), At({}), Shape::Box(1.0f, 1.0f, 1.0f),
         At({1.0f, 0.5f, 1.95f}), {0.0f, 0.0f, -1.0f}, -0.05f, -0.975f},
        {"stacked boxes", Shape::Box(1.0f, 1.0f, 1.0f), At({1.0f, 0.5f, 1.95f}), Shape::Box(1.0f, 1.0f, 1.0f), At({}),
         {0.0f, 0.0f, 1.0f}, -0.05f, 0.975f},
        {"capsule across a triangle edge", Shape::Capsule(1.0f, 0.3f), capsuleAlongY,
         Shape::Triangle({0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, qfpTRILISTEDGEFLAGS), At({}),
         {0.0f, 0.0f, 1.0f}, -0.05f, -0.025f},
    };
    // Each case gets its own Scene, so candidates[0] can only be this pair's candidate.
    for (const PairCase& c : cases) {
        Scene scene;
        // Copied because Item needs non-const volume pointers and the table is const.
        PairCase k = c;
        ASSERT_EQ(scene.Test(scene.Item(&k.a.volume, k.frameA), scene.Item(&k.b.volume, k.frameB)), 1) << c.name;
        const QfpPrimitivePair& found = scene.batch.candidates[0];
        ExpectNear(found.normal, c.normal, 1e-5f, c.name);
        EXPECT_NEAR(found.separation, c.separation, 1e-5f) << c.name;
        EXPECT_NEAR(found.planeOffset, c.planeOffset, 1e-5f) << c.name;
    }
    // Over an edge or a corner the separating axes see the box face; the
    // contact refines the normal to the line from the closest box point.
    struct Refined {
        const char* name;
        QfVector3 centre, normal;
        float depth;
    } refined[] = {
        {"sphere over a box edge", {1.3f, 0.0f, 1.3f}, Unit({1.0f, 0.0f, 1.0f}), s2},
        {"sphere over a box corner", {1.2f, 1.2f, 1.2f}, Unit({1.0f, 1.0f, 1.0f}), s3},
        {"sphere on a box face", {0.2f, 0.3f, 1.4f}, {0.0f, 0.0f, 1.0f}, -0.1f},
    };
    // Only the sphere's position changes; the box stays the 2x2x2 box at the origin.
    for (const Refined& r : refined) {
        Scene scene;
        Shape sphere = Shape::Sphere(0.5f), box = Shape::Box(1.0f, 1.0f, 1.0f);
        ASSERT_EQ(scene.Test(scene.Item(&sphere.volume, At(r.centre)), scene.Item(&box.volume, At({}))), 1) << r.name;
        const std::vector<QfpContact> contacts = scene.Contacts();
        ASSERT_EQ(contacts.size(), 1u) << r.name;
        ASSERT_EQ(contacts[0].pointCount, 1) << r.name;
        ExpectNear(contacts[0].normal, r.normal, 1e-5f, r.name);
        EXPECT_NEAR(contacts[0].points[0].depth, r.depth, 1e-5f) << r.name;
        // The point lies on the contact plane midway between the surfaces.
        const QfVector3 surface = QfV3Sub(r.centre, QfV3Scale(r.normal, 0.5f));
        ExpectNear(contacts[0].points[0].position, QfV3Sub(surface, QfV3Scale(r.normal, r.depth / 2)), 1e-5f,
                   r.name);
    }
}

TEST_F(GeneralPrimitiveTest, BoxesMeetingEdgeOnEdgeTakeTheCrossOfTheEdgesAsNormal) {
    // A turned 45 degrees about x rests its lowest edge (along x) across the
    // highest edge of B (along y), B turned 45 degrees about y.
    const float c = std::sqrt(0.5f), root2 = std::sqrt(2.0f);
    // Turned 45 degrees, A's lowest edge sits root2 below its centre, at root2 - 0.05. B's highest
    // edge is at root2, which gives the expected overlap of 0.05 and a contact point at root2 -
    // 0.025.
    QfMatrix frameA = At({0.0f, 0.0f, 2.0f * root2 - 0.05f});
    frameA.up = {0.0f, c, c};
    frameA.at = {0.0f, -c, c};
    QfMatrix frameB = At({});
    frameB.right = {c, 0.0f, -c};
    frameB.at = {c, 0.0f, c};
    Shape a = Shape::Box(1.0f, 1.0f, 1.0f), b = Shape::Box(1.0f, 1.0f, 1.0f);
    Scene scene;
    ASSERT_EQ(scene.Test(scene.Item(&a.volume, frameA), scene.Item(&b.volume, frameB)), 1);
    const QfpPrimitivePair& found = scene.batch.candidates[0];
    ExpectNear(found.normal, {0.0f, 0.0f, 1.0f}, 1e-5f, "normal");
    EXPECT_NEAR(found.separation, -0.05f, 1e-5f);
    // A two-element feature on each end goes with the edge feature dimensions checked on the
    // contact below.
    EXPECT_EQ(found.a.feature.count, 2);
    EXPECT_EQ(found.b.feature.count, 2);
    const std::vector<QfpContact> contacts = scene.Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    ASSERT_EQ(contacts[0].pointCount, 1);
    ExpectNear(contacts[0].points[0].position, {0.0f, 0.0f, root2 - 0.025f}, 1e-5f, "point");
    EXPECT_NEAR(contacts[0].points[0].depth, -0.05f, 1e-5f);
    EXPECT_EQ(contacts[0].featureDimensionA, qfpFEATUREEDGE);
    EXPECT_EQ(contacts[0].featureDimensionB, qfpFEATUREEDGE);
}

TEST_F(GeneralPrimitiveTest, APairExactlyAtTheMarginIsKeptAndJustAboveItIsNot) {
    Shape a = Shape::Sphere(0.5f), b = Shape::Sphere(0.25f);
    Scene probe;
    // A margin of 10 keeps the pair whatever its gap. The centres are about 0.91 apart and the
    // radii sum to 0.75, so the separation is about 0.16.
    ASSERT_EQ(probe.Test(probe.Item(&a.volume, At({0.3f, 0.4f, 0.76f})), probe.Item(&b.volume, At({})), 10.0f), 1);
    // Reusing the separation the code itself computed makes the boundary comparison exact rather
    // than depending on rounding.
    const float margin = probe.batch.candidates[0].separation;
    ASSERT_GT(margin, 0.0f);

    Scene at;
    EXPECT_EQ(at.Test(at.Item(&a.volume, At({0.3f, 0.4f, 0.76f})), at.Item(&b.volume, At({})), margin), 1);
    EXPECT_EQ(at.batch.candidateCount, 1);
    Scene below;
    // nextafter towards 0 gives the largest float below the separation; rejection there shows a
    // pair is kept when separation <= margin.
    EXPECT_EQ(below.Test(below.Item(&a.volume, At({0.3f, 0.4f, 0.76f})), below.Item(&b.volume, At({})),
                         std::nextafter(margin, 0.0f)),
              0);
    EXPECT_EQ(below.batch.candidateCount, 0);
}

TEST_F(GeneralPrimitiveTest, ATwoSidedTriangleTurnsItsNormalTowardsTheVolumeBelowAndAOneSidedOneKeepsIt) {
    struct Case {
        std::uint32_t edgeFlags;
        float normalZ;  // of the triangle side and of the contact
    } cases[] = {{6, -1.0f}, {7, 1.0f}};
    for (const Case& c : cases) {
        Scene scene;
        Shape sphere = Shape::Sphere(0.5f);
        // The winding gives (3,0,0) x (0,3,0), a +z normal, while the sphere sits below at z =
        // -0.45. Per the cases, flags 6 yield the turned -z normal and flags 7 keep +z.
        Shape tri = Shape::Triangle({-1.0f, -1.0f, 0.0f}, {2.0f, -1.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}, c.edgeFlags);
        ASSERT_EQ(scene.Test(scene.Item(&sphere.volume, At({0.0f, 0.0f, -0.45f})), scene.Item(&tri.volume, At({}))),
                  1);
        const QfpPrimitivePair& found = scene.batch.candidates[0];
        EXPECT_EQ(found.b.edgeFlags, c.edgeFlags);
        ExpectNear(found.b.triangleNormal, {0.0f, 0.0f, c.normalZ}, 1e-6f, "triangle normal");
        const std::vector<QfpContact> contacts = scene.Contacts();
        ASSERT_EQ(contacts.size(), 1u);
        ExpectNear(contacts[0].normal, {0.0f, 0.0f, c.normalZ}, 1e-6f, "contact normal");
    }
}

// An object of one aggregate part: two unit spheres 6 apart along x.
struct Dumbbell {
    Shape parent;
    QfpVolume* children = nullptr;
    QfpAggChildren record{};
    QfpObjPart part{};
    QfMatrix frame = At({});
    QfpObj object{};

    Dumbbell() {
        // Both child spheres live in one 16-aligned block, freed in the destructor; the aggregate
        // record only points at it.
        children = static_cast<QfpVolume*>(QfpMemAlignedAlloc(2 * sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
        for (std::int32_t i = 0; i < 2; ++i) {
            QfpSphereInit(&children[i], 1.0f);
            children[i].frame = At({i == 0 ? -3.0f : 3.0f, 0.0f, 0.0f});
        }
        record.volumes = children;
        record.count = 2;
        // The aggregate box spans both unit spheres, x from -4 to 4. With the valid flag set, this
        // stored box is what marks the aggregate's bounds.
        record.box.upper = {4.0f, 1.0f, 1.0f};
        record.box.lower = {-4.0f, -1.0f, -1.0f};
        record.flags = qfpAGGCHILDRENBOXVALID;
        QfpVolumeInit(&parent.volume, &QfpAggregateClass);
        parent.volume.shape.aggregate.children = &record;
        // The single part carries the aggregate volume and this object's frame, so child frames
        // are relative to it.
        part = {&parent.volume, nullptr, &frame};
        object.partCount = object.partCapacity = 1;
        object.parts = &part;
    }
    ~Dumbbell() { QfpMemAlignedFree(children); }
};

TEST_F(GeneralPrimitiveTest, AggregateChildrenAwayFromTheOtherEndGiveNoItems) {
    Dumbbell dumbbell;
    const QfpRef end = {&dumbbell.object, 0};
    struct Case {
        QfVector3 other;
        std::int32_t items;
        std::uint32_t featureId;
    } cases[] = {
        {{3.0f, 0.0f, 1.3f}, 1, 2},   // over the second child only
        {{-3.0f, 0.0f, 1.3f}, 1, 1},  // over the first
        {{0.0f, 0.0f, 1.3f}, 0, 0},   // over the bar between them
    };
    for (const Case& c : cases) {
        Scene scene;
        QfpBoundingBox other{};
        // A box of half-size 0.4 around a point 1.3 up reaches down to z 0.9, inside a sphere's
        // top at 1. At x = 0 it overlaps the aggregate box but neither child's box, which span x
        // -4 to -2 and 2 to 4, so no items result.
        other.upper = QfV3Add(c.other, {0.4f, 0.4f, 0.4f});
        other.lower = QfV3Sub(c.other, {0.4f, 0.4f, 0.4f});
        EXPECT_EQ(QfpGeneralPrimitiveCollect(&scene.batch, &end, nullptr, nullptr, &other), c.items);
        // Guarded so that a wrong count fails once without reading items that were never written.
        if (c.items == 1 && scene.batch.itemCount == 1) {
            EXPECT_EQ(scene.batch.items[0].featureId, c.featureId);
            EXPECT_EQ(scene.batch.items[0].end.pointer, &dumbbell.object);
            // The feature id is the child index plus one, so id 1 is the child at x = -3.
            EXPECT_EQ(scene.batch.items[0].volume, &dumbbell.children[c.featureId - 1]);
            EXPECT_FLOAT_EQ(scene.batch.items[0].frame->pos.x, c.featureId == 1 ? -3.0f : 3.0f);
        }
        EXPECT_EQ(scene.batch.full, 0);
    }
}

TEST_F(GeneralPrimitiveTest, PairingSkipsTheSamePartFilteredPartsAndFarBoxes) {
    Scene scene;
    Shape s[3] = {Shape::Sphere(0.5f), Shape::Sphere(0.5f), Shape::Sphere(0.5f)};
    QfpObj object{};
    // One object, three parts: the first two spheres overlap, since their centres are 0.9 apart
    // against radii summing to 1.0, and the third lies far off at x = 5.
    QfpPrimitiveItem* a0 = scene.Item(&s[0].volume, At({}), {&object, 0});
    QfpPrimitiveItem* a1 = scene.Item(&s[1].volume, At({0.9f, 0.0f, 0.0f}), {&object, 1});
    QfpPrimitiveItem* far = scene.Item(&s[2].volume, At({5.0f, 0.0f, 0.0f}), {&object, 2});
    (void)a1;
    (void)far;
    // Items 0-2 against themselves: only (0, 1) and (1, 0) are near and of
    // different parts.
    EXPECT_EQ(QfpGeneralPrimitivePairItems(&scene.batch, a0, 3, a0, 3, nullptr, nullptr), 2);
    // Stride 3: bit 1 is part 0 with part 1, one way round; bit 4 (part 1
    // with itself) changes nothing.
    const std::uint8_t oneWay[2] = {0x02, 0x00};
    const QfpPairFilter filter = {oneWay, 3};
    scene.batch.itemPairCount = 0;
    EXPECT_EQ(QfpGeneralPrimitivePairItems(&scene.batch, a0, 3, a0, 3, &filter, nullptr), 1);
    // The surviving pair has the part 1 item as end A, so the set bit removed the part 0 with part
    // 1 ordering.
    EXPECT_EQ(scene.batch.itemPairs[0].a, a0 + 1);
    const std::uint8_t selfOnly[2] = {0x10, 0x00};
    const QfpPairFilter self = {selfOnly, 3};
    scene.batch.itemPairCount = 0;
    EXPECT_EQ(QfpGeneralPrimitivePairItems(&scene.batch, a0, 3, a0, 3, &self, nullptr), 2);
}

TEST_F(GeneralPrimitiveTest, FullArraysSetTheFullFlagAndCountWhatTheyLeftOut) {
    Shape a = Shape::Sphere(0.5f), b = Shape::Sphere(0.5f), c = Shape::Sphere(0.5f);
    Scene scene;
    // Capacity 1 means the first kept candidate fills the array.
    scene.batch.candidateCapacity = 1;
    QfpPrimitiveItem* ia = scene.Item(&a.volume, At({0.0f, 0.0f, 0.95f}));
    QfpPrimitiveItem* ib = scene.Item(&b.volume, At({}));
    EXPECT_EQ(scene.Test(ia, ib), 1);
    EXPECT_EQ(scene.batch.full, 1);  // the last candidate was taken
    EXPECT_EQ(scene.batch.drops.candidates, 0u);
    QfpPrimitiveItem* ic = scene.Item(&c.volume, At({0.0f, 0.0f, -0.95f}));
    // The second overlapping pair finds no room: the test returns 0 and the drop is counted while
    // the count stays at 1.
    EXPECT_EQ(scene.Test(ic, ib), 0);
    EXPECT_EQ(scene.batch.drops.candidates, 1u);
    EXPECT_EQ(scene.batch.candidateCount, 1);
}

// A triangle callback handing out five triangles under the box, whatever
// the list holds.
QfpVolume* FiveTriangles(QfpVolume*, const QfMatrix*, const QfpBoundingBox*, void*, QfpTriangleList* list) {
    // Ignores the query box and clears the list first, so every call yields the same five
    // triangles, x from -2 to 2, with indices 10 to 14.
    list->count = 0;
    for (std::int32_t i = 0; i < 5; ++i) {
        const float x = static_cast<float>(i) - 2.0f;
        const QfVector3 v0{x, -1.0f, 0.0f}, v1{x + 1.0f, -1.0f, 0.0f}, v2{x, 1.0f, 0.0f}, n{0.0f, 0.0f, 1.0f};
        QfpTriangleListAppend(list, &v0, &v1, &v2, &n, nullptr, 10 + i);
    }
    return nullptr;
}

TEST_F(GeneralPrimitiveTest, TrianglesBeyondTheScratchAreCountedNotLostSilently) {
    struct Case {
        std::int32_t scratch;
        std::int32_t items;
        std::uint32_t dropped;
    } cases[] = {{8, 5, 0}, {3, 3, 2}};
    for (const Case& c : cases) {
        Scene scene(16, c.scratch);
        Shape list;
        QfpVolumeInit(&list.volume, &QfpTrilistClass);
        // Set so the loop below can check that these surface values are copied onto each triangle
        // item.
        list.volume.friction = 0.7f;
        list.volume.radius = 0.02f;
        QfpTrilistSetTriangleCallback(&list.volume, FiveTriangles);
        const QfpRef end = {&list.volume, qfpREFSTATIC};
        QfpBoundingBox other{};
        other.upper = {3.0f, 1.0f, 1.0f};
        other.lower = {-3.0f, -1.0f, 0.0f};
        EXPECT_EQ(QfpGeneralPrimitiveCollect(&scene.batch, &end, nullptr, nullptr, &other), c.items);
        EXPECT_EQ(scene.batch.drops.triangles, c.dropped);
        EXPECT_EQ(scene.batch.full, c.dropped != 0 ? 1 : 0);
        // Each item is a triangle volume carrying the list's surface values.
        for (std::int32_t i = 0; i < c.items; ++i) {
            const QfpPrimitiveItem& item = scene.batch.items[i];
            EXPECT_EQ(item.volume->volumeClass, &QfpTriangleClass);
            EXPECT_EQ(item.featureId, static_cast<std::uint32_t>(10 + i));
            EXPECT_FLOAT_EQ(item.volume->friction, 0.7f);
            EXPECT_FLOAT_EQ(item.volume->radius, 0.02f);
            QfpTriangleRecord t;
            QfpTriangleRecordGet(&t, item.volume);
            EXPECT_FLOAT_EQ(t.v0.v.x, static_cast<float>(i) - 2.0f);
            // The index passed to QfpTriangleListAppend comes back both as the record's index and
            // as the item's feature id.
            EXPECT_EQ(t.index, 10 + i);
        }
    }
}

} // namespace general_primitive_test
