#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "physics/context/obj.h"
#include "physics/volume/volume_trilist.h"
#include "tests/physics/contact/contact_scene.h"
#include "tests/physics/new_volume.h"
#include "tests/physics/reference_frames.h"
#include "tests/physics/physics_test_engine.h"

namespace contact_points_test {

using contact_scene::At;
using contact_scene::Scene;
using contact_scene::Shape;
using ContactPointsTest = qfptest::PhysicsEngineTest;

QfVector3 Unit(QfVector3 v) {
    QfVector3 u;
    QfpMathNormalize(&u, &v);
    return u;
}

bool Near(const QfVector3& a, const QfVector3& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Whether the contact's points are exactly the expected ones, in any order,
// each at depth.
::testing::AssertionResult PointsAre(const QfpContact& c, std::vector<QfVector3> want, float depth) {
    if (c.pointCount != static_cast<std::int32_t>(want.size())) {
        return ::testing::AssertionFailure() << c.pointCount << " points, not " << want.size();
    }
    for (std::int32_t i = 0; i < c.pointCount; ++i) {
        const QfpContactPoint& p = c.points[i];
        auto found = std::find_if(want.begin(), want.end(), [&](const QfVector3& w) { return Near(p.position, w); });
        if (found == want.end()) {
            return ::testing::AssertionFailure()
                   << "unexpected point (" << p.position.x << ", " << p.position.y << ", " << p.position.z << ")";
        }
        want.erase(found);
        if (std::fabs(p.depth - depth) > 1e-5f) return ::testing::AssertionFailure() << "depth " << p.depth;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ContactPointsTest, RestingShapesGetThePointsOfTheirTouchingFeatures) {
    QfMatrix capsuleAlongX = At({0.0f, 0.0f, 0.25f});
    capsuleAlongX.right = {0.0f, 1.0f, 0.0f};
    capsuleAlongX.up = {0.0f, 0.0f, 1.0f};
    capsuleAlongX.at = {1.0f, 0.0f, 0.0f};
    QfMatrix capsuleAlongY = At({1.0f, 0.0f, 0.25f});
    capsuleAlongY.up = {0.0f, 0.0f, -1.0f};
    capsuleAlongY.at = {0.0f, 1.0f, 0.0f};
    struct Case {
        const char* name;
        Shape a;
        QfMatrix frameA;
        Shape b;
        QfMatrix frameB;
        std::vector<QfVector3> points;
        float depth;
    } cases[] = {
        {"box flat on a plane", Shape::Box(1.0f, 1.0f, 1.0f), At({0.0f, 0.0f, 0.95f}), Shape::Plane(), At({}),
         {{1, 1, -0.025f}, {-1, 1, -0.025f}, {-1, -1, -0.025f}, {1, -1, -0.025f}}, -0.05f},
        {"box stacked offset on a box", Shape::Box(1.0f, 1.0f, 1.0f), At({1.0f, 0.5f, 1.95f}),
         Shape::Box(1.0f, 1.0f, 1.0f), At({}),
         {{0, -0.5f, 0.975f}, {1, -0.5f, 0.975f}, {1, 1, 0.975f}, {0, 1, 0.975f}}, -0.05f},
        {"capsule lying on a plane", Shape::Capsule(1.0f, 0.3f), capsuleAlongX, Shape::Plane(), At({}),
         {{-1, 0, -0.025f}, {1, 0, -0.025f}}, -0.05f},
        {"sphere on a box face", Shape::Sphere(0.5f), At({0.2f, 0.3f, 1.4f}), Shape::Box(1.0f, 1.0f, 1.0f), At({}),
         {{0.2f, 0.3f, 0.95f}}, -0.1f},
        {"capsule across a triangle's edge", Shape::Capsule(1.0f, 0.3f), capsuleAlongY,
         Shape::Triangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, qfpTRILISTEDGEFLAGS), At({}),
         {{1, 0, -0.025f}, {1, 1, -0.025f}}, -0.05f},
    };
    for (Case& c : cases) {
        Scene scene;
        ASSERT_EQ(scene.Test(scene.Item(&c.a.volume, c.frameA), scene.Item(&c.b.volume, c.frameB)), 1) << c.name;
        const std::vector<QfpContact> contacts = scene.Contacts();
        ASSERT_EQ(contacts.size(), 1u) << c.name;
        EXPECT_TRUE(PointsAre(contacts[0], c.points, c.depth)) << c.name;
        EXPECT_TRUE(Near(contacts[0].normal, {0.0f, 0.0f, 1.0f})) << c.name;
        EXPECT_EQ(contacts[0].endA.pointer, &c.a.volume) << c.name;
        EXPECT_EQ(contacts[0].endB.pointer, &c.b.volume) << c.name;
        EXPECT_EQ(contacts[0].flags, 0) << c.name;
    }
}

TEST_F(ContactPointsTest, ATurnedBoxOnAPlaneTouchesAtItsLowestCornersWithTheirHeightsAsDepths) {
    std::mt19937 random(44);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (std::int32_t trial = 0; trial < 200; ++trial) {
        // Any orientation, the lowest corner 0.02 into the plane.
        const QfMatrix turned = qfptest::FrameOfQuaternion(unit(random), unit(random), unit(random), unit(random), {});
        const QfVector3 h{0.5f, 0.8f, 0.3f};
        QfVector3 corners[8];
        float lowest = qfpMATHHUGE;
        for (std::int32_t i = 0; i < 8; ++i) {
            const QfVector3 local{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z};
            QfVector3TransformPoint(&corners[i], &local, &turned);
            lowest = std::fmin(lowest, corners[i].z);
        }
        QfMatrix frame = turned;
        frame.pos = {0.3f, -0.2f, -0.02f - lowest};
        Scene scene;
        Shape box = Shape::Box(h.x, h.y, h.z), plane = Shape::Plane();
        ASSERT_EQ(scene.Test(scene.Item(&box.volume, frame), scene.Item(&plane.volume, At({}))), 1);
        const std::vector<QfpContact> contacts = scene.Contacts();
        ASSERT_EQ(contacts.size(), 1u) << trial;
        const QfpContact& c = contacts[0];
        EXPECT_TRUE(Near(c.normal, {0.0f, 0.0f, 1.0f})) << trial;
        ASSERT_GE(c.pointCount, 1) << trial;
        // Every point lies on a corner within the margin, at its height, or
        // where an edge crosses the margin; the deepest corner is always
        // among them.
        bool deepest = false;
        for (std::int32_t k = 0; k < c.pointCount; ++k) {
            const QfpContactPoint& p = c.points[k];
            bool onCorner = false;
            for (const QfVector3& corner : corners) {
                const QfVector3 placed = QfV3Add(corner, frame.pos);
                if (std::fabs(placed.x - p.position.x) < 1e-4f && std::fabs(placed.y - p.position.y) < 1e-4f) {
                    onCorner = true;
                    EXPECT_NEAR(p.depth, placed.z, 1e-4f) << trial;
                    EXPECT_LE(placed.z, 0.01f + 1e-4f) << trial;
                }
            }
            if (!onCorner) {
                // Else where a box edge crosses the margin, at depth = margin.
                EXPECT_NEAR(p.depth, 0.01f, 1e-4f) << trial << " point " << k;
                bool onEdge = false;
                for (std::int32_t i = 0; i < 8; ++i) {
                    for (std::int32_t bit = 1; bit < 8; bit <<= 1) {
                        const QfVector3 a = QfV3Add(corners[i], frame.pos), b = QfV3Add(corners[i ^ bit], frame.pos);
                        const QfVector3 d = QfV3Sub(b, a);
                        const float t = (p.depth - a.z) / d.z;
                        const QfVector3 x = QfV3Add(a, QfV3Scale(d, t));
                        onEdge = onEdge || (t >= 0.0f && t <= 1.0f && std::fabs(x.x - p.position.x) < 1e-4f &&
                                            std::fabs(x.y - p.position.y) < 1e-4f);
                    }
                }
                EXPECT_TRUE(onEdge) << trial << " point " << k;
            }
            deepest = deepest || std::fabs(p.depth + 0.02f) < 1e-4f;
        }
        EXPECT_TRUE(deepest) << trial;
    }
}

TEST_F(ContactPointsTest, ABoxOnTwoCoplanarTrianglesGetsOneContactAtItsFourCorners) {
    Scene scene;
    Shape box = Shape::Box(1.0f, 1.0f, 1.0f);
    Shape t1 = Shape::Triangle({-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, qfpTRILISTEDGEFLAGS);
    Shape t2 = Shape::Triangle({-2, -2, 0}, {2, 2, 0}, {-2, 2, 0}, qfpTRILISTEDGEFLAGS);
    QfpPrimitiveItem* a = scene.Item(&box.volume, At({0.0f, 0.0f, 0.95f}));
    ASSERT_EQ(scene.Test(a, scene.Item(&t1.volume, At({}))), 1);
    ASSERT_EQ(scene.Test(a, scene.Item(&t2.volume, At({}))), 1);
    const std::vector<QfpContact> contacts = scene.Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_TRUE(PointsAre(contacts[0], {{1, 1, -0.025f}, {-1, 1, -0.025f}, {-1, -1, -0.025f}, {1, -1, -0.025f}},
                          -0.05f));
}

TEST_F(ContactPointsTest, AnUprightCylinderKeepsFourPointsOfItsCapThroughTheSupportFunctionPath) {
    for (const bool onBox : {false, true}) {
        Scene scene;
        QfpVolume* cylinder = qfptest::NewCylinder(1.0f, 1.0f, 0.0f);
        ASSERT_NE(cylinder, nullptr);
        Shape ground = onBox ? Shape::Box(2.0f, 2.0f, 1.0f) : Shape::Plane();
        const float lift = onBox ? 1.0f : 0.0f;
        ASSERT_EQ(scene.Test(scene.Item(cylinder, At({0.0f, 0.0f, lift + 0.95f})),
                             scene.Item(&ground.volume, At({}))),
                  1)
            << onBox;
        // The cap's eight points went to the batch's pool, not past the record.
        EXPECT_EQ(scene.batch.candidates[0].a.feature.count, 8);
        EXPECT_EQ(scene.batch.candidates[0].a.feature.points, scene.batch.points);
        EXPECT_EQ(scene.batch.pointsUsed, 8);
        const std::vector<QfpContact> contacts = scene.Contacts();
        ASSERT_EQ(contacts.size(), 1u) << onBox;
        EXPECT_GT(contacts[0].normal.z, 0.999f) << onBox;
        ASSERT_EQ(contacts[0].pointCount, 4) << onBox;
        for (std::int32_t i = 0; i < 4; ++i) {
            const QfVector3& p = contacts[0].points[i].position;
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0f, 0.05f) << onBox;
            EXPECT_NEAR(p.z, lift - 0.025f, 0.01f) << onBox;
            EXPECT_NEAR(contacts[0].points[i].depth, -0.05f, 0.01f) << onBox;
        }
        QfpVolumeDestroy(cylinder);
    }
}

// A sphere of radius 0.5 centred at (-0.2, 0.2, 0.3), as end A, against the
// diagonal edge of a mesh triangle under it (end B).
QfpPrimitivePair SphereOverTriangleEdge(std::uint16_t edgeFlags) {
    const QfVector3 centre{-0.2f, 0.2f, 0.3f};
    const QfVector3 n = Unit(centre);  // the edge's own normal
    const float distance = std::sqrt(QfV3Dot(centre, centre));
    QfpPrimitivePair c{};
    c.normal = n;
    c.separation = distance - 0.5f;
    c.planeOffset = (distance - 0.5f) / 2.0f;
    c.a.feature.points = c.a.feature.buffer;
    c.a.feature.buffer[0].v = centre;
    c.a.feature.count = 1;
    c.a.feature.normal = QfV3Negate(n);
    c.a.feature.offset = QfV3Dot(c.a.feature.normal, centre);
    c.a.radius = 0.5f;
    c.b.feature.points = c.b.feature.buffer;
    c.b.feature.buffer[0].v = {2.0f, 2.0f, 0.0f};
    c.b.feature.buffer[1].v = {-2.0f, -2.0f, 0.0f};
    c.b.feature.count = 2;
    c.b.feature.normal = n;
    c.b.feature.offset = 0.0f;
    c.b.edgeMask = qfpTRIANGLEEDGE20;
    c.b.classFlags = qfpVOLUMECLASSTRIANGLE;
    c.b.edgeFlags = edgeFlags;
    c.b.triangleNormal = {0.0f, 0.0f, 1.0f};
    return c;
}

// The same pair with the triangle as end A.
QfpPrimitivePair TriangleEdgeOverSphere(std::uint16_t edgeFlags) {
    QfpPrimitivePair c = SphereOverTriangleEdge(edgeFlags);
    std::swap(c.a, c.b);
    c.normal = QfV3Negate(c.normal);
    c.planeOffset = -c.planeOffset;
    return c;
}

TEST_F(ContactPointsTest, AnInnerMeshEdgePushesAlongTheFaceNormalAndARealEdgeAlongItsOwn) {
    const QfVector3 edgeNormal = Unit({-0.2f, 0.2f, 0.3f});
    struct Case {
        std::uint16_t edgeFlags;
        QfVector3 normal;
    } cases[] = {
        {0x06, {0.0f, 0.0f, 1.0f}},  // the diagonal's bit clear: an inner edge
        {0x0E, edgeNormal},          // every edge real, two-sided
        {0x0F, edgeNormal},          // every edge real, one-sided
    };
    for (const Case& c : cases) {
        QfpPrimitivePair candidate = SphereOverTriangleEdge(c.edgeFlags);
        QfpContact contact{};
        ASSERT_EQ(QfpGeneralPrimitiveBuildContact(&candidate, 0.01f, &contact, nullptr), 1);
        EXPECT_TRUE(Near(contact.normal, c.normal)) << c.edgeFlags;
        ASSERT_EQ(contact.pointCount, 1);
        EXPECT_NEAR(contact.points[0].depth, std::sqrt(0.17f) - 0.5f, 1e-5f);
        EXPECT_EQ(contact.featureDimensionB, qfpFEATUREEDGE);

        // End A a triangle: the contact normal is minus its face normal.
        QfpPrimitivePair swapped = TriangleEdgeOverSphere(c.edgeFlags);
        QfpContact mirrored{};
        ASSERT_EQ(QfpGeneralPrimitiveBuildContact(&swapped, 0.01f, &mirrored, nullptr), 1);
        EXPECT_TRUE(Near(mirrored.normal, QfV3Negate(c.normal))) << c.edgeFlags;
        EXPECT_EQ(mirrored.featureDimensionA, qfpFEATUREEDGE);
    }
}

TEST_F(ContactPointsTest, APolygonOfMoreThanFourPointsKeepsItsDeepestAmongFour) {
    // B's feature plane sinks by 0.01 per unit of x: the point at x = -1 is
    // the deepest, though it is the flattest corner but one of the six.
    QfpPrimitivePair candidate{};
    candidate.a.feature.normal = {0.0f, 0.0f, -1.0f};
    candidate.a.feature.offset = 0.0f;
    candidate.b.feature.normal = Unit({0.01f, 0.0f, 1.0f});
    candidate.b.feature.offset = 0.0f;
    const QfVector3 polygon[6] = {{1, -1, 0}, {1, 1, 0}, {-0.98f, 1, 0}, {-1, 0, 0}, {-0.98f, -1, 0}, {0, -1, 0}};
    for (std::int32_t start = 0; start < 6; ++start) {
        QfVector3 turned[6];
        for (std::int32_t i = 0; i < 6; ++i) turned[i] = polygon[(start + i) % 6];
        QfpContact contact{};
        contact.normal = {0.0f, 0.0f, 1.0f};
        QfpGeneralPrimitiveReducePolygon(&candidate, turned, 6, 0.01f, 0.05f, &contact);
        ASSERT_EQ(contact.pointCount, 4);
        bool deepest = false;
        for (std::int32_t i = 0; i < 4; ++i) {
            deepest = deepest || Near(contact.points[i].position, {-1.0f, 0.0f, 0.0f});
            EXPECT_NEAR(contact.points[i].depth, 0.01f * contact.points[i].position.x - 0.05f, 1e-5f);
        }
        EXPECT_TRUE(deepest) << "start " << start;
    }
}

TEST_F(ContactPointsTest, PointsBeyondTheMarginAreClippedAway) {
    // The same tilted planes with radii 0: depth 0.01 x, margin 0.005 keeps
    // x <= 0.5 and adds the two crossings at depth = margin.
    QfpPrimitivePair candidate{};
    candidate.a.feature.normal = {0.0f, 0.0f, -1.0f};
    candidate.b.feature.normal = Unit({0.01f, 0.0f, 1.0f});
    const QfVector3 square[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    QfpContact contact{};
    contact.normal = {0.0f, 0.0f, 1.0f};
    QfpGeneralPrimitiveReducePolygon(&candidate, square, 4, 0.005f, 0.0f, &contact);
    std::vector<QfVector3> want = {{-1, -1, 0}, {0.5f, -1, 0}, {0.5f, 1, 0}, {-1, 1, 0}};
    ASSERT_EQ(contact.pointCount, 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(Near(contact.points[i].position, want[i], 1e-4f)) << i;
        EXPECT_LE(contact.points[i].depth, 0.005f + 1e-6f);
    }
    // A point repeating the one before it is not added twice.
    const QfVector3 repeated[4] = {{-1, -1, 0}, {1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
    QfpContact three{};
    three.normal = {0.0f, 0.0f, 1.0f};
    QfpGeneralPrimitiveReducePolygon(&candidate, repeated, 4, 0.05f, 0.0f, &three);
    EXPECT_EQ(three.pointCount, 3);
    // Every point beyond the margin: no contact point at all.
    QfpContact none{};
    none.normal = {0.0f, 0.0f, 1.0f};
    QfpGeneralPrimitiveReducePolygon(&candidate, square, 4, 0.005f, -0.02f, &none);
    EXPECT_EQ(none.pointCount, 0);
}

QfpContact Made(QfVector3 normal, std::vector<QfVector3> points, float depth, std::uint32_t featureA,
                std::uint8_t dimensionB) {
    QfpContact c{};
    c.normal = Unit(normal);
    for (const QfVector3& p : points) {
        c.points[c.pointCount].position = p;
        c.points[c.pointCount].depth = depth;
        c.points[c.pointCount].featureA = featureA;
        ++c.pointCount;
    }
    c.featureDimensionA = qfpFEATUREFACE;
    c.featureDimensionB = dimensionB;
    return c;
}

TEST_F(ContactPointsTest, MergingJoinsNearlyCoplanarContactsAndDropsCoveredEdges) {
    QfpForceRecord forces[3];
    auto run = [&](std::vector<QfpContact> in, std::uint32_t options, std::int32_t room, std::uint32_t* dropped) {
        std::vector<QfpContact> out(room);
        for (std::int32_t i = 0; i < room; ++i) out[i].force = &forces[i];
        const std::int32_t n = QfpGeneralPrimitiveMergeContacts(in.data(), static_cast<std::int32_t>(in.size()),
                                                                options, out.data(), room, 1.0f, dropped);
        for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(out[i].force, &forces[i]) << "the slot's force record";
        out.resize(n);
        return out;
    };
    // Two nearly coplanar pairs of points (normals 0.995 apart): one
    // contact of four with the mean normal.
    std::vector<QfpContact> merged = run({Made({0, 0, 1}, {{0, 0, 0}, {1, 0, 0}}, -0.05f, 1, qfpFEATUREFACE),
                                          Made({0.1f, 0, 1}, {{0, 1, 0.005f}, {1, 1, 0.005f}}, -0.05f, 2, qfpFEATUREFACE)},
                                         1, 3, nullptr);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].pointCount, 4);
    EXPECT_TRUE(Near(merged[0].normal, Unit(QfV3Add({0, 0, 1}, Unit({0.1f, 0, 1}))), 1e-5f));
    // Normals 0.989 apart do not merge.
    EXPECT_EQ(run({Made({0, 0, 1}, {{0, 0, 0}}, -0.05f, 1, qfpFEATUREFACE),
                   Made({0.15f, 0, 1}, {{1, 0, 0.005f}}, -0.05f, 2, qfpFEATUREFACE)},
                  1, 3, nullptr)
                  .size(),
              2u);
    // Planes 0.02 apart do not merge.
    EXPECT_EQ(run({Made({0, 0, 1}, {{0, 0, 0}}, -0.05f, 1, qfpFEATUREFACE),
                   Made({0, 0, 1}, {{1, 0, 0.02f}}, -0.05f, 2, qfpFEATUREFACE)},
                  1, 3, nullptr)
                  .size(),
              2u);
    // Three pairs on one plane: more than four points, the four extremes.
    merged = run({Made({0, 0, 1}, {{-2, 0, 0}, {-1, 0, 0}}, -0.05f, 1, qfpFEATUREFACE),
                  Made({0, 0, 1}, {{0, -2, 0}, {0, 2, 0}}, -0.05f, 2, qfpFEATUREFACE),
                  Made({0, 0, 1}, {{2, 0, 0}, {0.5f, 0.5f, 0}}, -0.05f, 3, qfpFEATUREFACE)},
                 1, 3, nullptr);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(PointsAre(merged[0], {{-2, 0, 0}, {0, -2, 0}, {0, 2, 0}, {2, 0, 0}}, -0.05f));
    // A deeper face on the same feature covers an edge contact, unless the
    // option is off.
    const std::vector<QfpContact> faceAndEdge = {
        Made({0, 0, 1}, {{0, 0, 0}}, -0.1f, 5, qfpFEATUREFACE),
        Made({1, 0, 1}, {{0.5f, 0, 0.02f}}, -0.05f, 5, qfpFEATUREEDGE)};
    merged = run(faceAndEdge, qfpBATCHREMOVECOVERED, 3, nullptr);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].featureDimensionB, qfpFEATUREFACE);
    EXPECT_EQ(run(faceAndEdge, 0, 3, nullptr).size(), 2u);
    // Clusters beyond the room are counted.
    std::uint32_t dropped = 0;
    EXPECT_EQ(run(faceAndEdge, 0, 1, &dropped).size(), 1u);
    EXPECT_EQ(dropped, 1u);
}

TEST_F(ContactPointsTest, ObjectsAskingForLinksGetOnePerContactOrOneWithoutWhenContactsAreOff) {
    struct Case {
        std::uint32_t flags;
        std::size_t contacts;
        std::int32_t links;
    } cases[] = {
        {qfpOBJNOCONTACTS | qfpOBJREPORTPAIRS, 0, 1},
        {qfpOBJREPORTPAIRS, 1, 1},
        {qfpOBJNOCONTACTS, 0, 0},
        {0, 1, 0},
    };
    for (const Case& c : cases) {
        Scene scene;
        Shape sphere = Shape::Sphere(0.5f), plane = Shape::Plane();
        QfpObj object{};
        object.flags = c.flags;
        ASSERT_EQ(scene.Test(scene.Item(&sphere.volume, At({0.0f, 0.0f, 0.45f}), {&object, 0}),
                             scene.Item(&plane.volume, At({}))),
                  1);
        std::vector<QfpContact> out(2);
        QfpForceRecord force;
        out[0].force = &force;
        const std::int32_t n = QfpGeneralPrimitiveContactsForPair(&scene.batch, scene.batch.candidates, 1, out.data(), 2);
        EXPECT_EQ(n, static_cast<std::int32_t>(c.contacts)) << c.flags;
        EXPECT_EQ(out[0].force, &force);
        ASSERT_EQ(scene.batch.linkCount, c.links) << c.flags;
        if (c.links == 1) {
            const QfpContactLink& link = scene.batch.links[0];
            EXPECT_EQ(object.reports, &link);
            EXPECT_EQ(link.object, &object);
            EXPECT_EQ(link.other, &plane.volume);
            EXPECT_EQ(link.otherPart, qfpREFSTATIC);
            EXPECT_EQ(link.contact, c.contacts ? &out[0] : nullptr);
            EXPECT_EQ(link.next, nullptr);
        } else {
            EXPECT_EQ(object.reports, nullptr);
        }
    }
}

TEST_F(ContactPointsTest, AFullLinkArrayOrPolygonCountsWhatItLeftOut) {
    Scene scene(16, 16, 0);
    Shape sphere = Shape::Sphere(0.5f), plane = Shape::Plane();
    QfpObj object{};
    object.flags = qfpOBJREPORTPAIRS;
    ASSERT_EQ(scene.Test(scene.Item(&sphere.volume, At({0.0f, 0.0f, 0.45f}), {&object, 0}),
                         scene.Item(&plane.volume, At({}))),
              1);
    EXPECT_EQ(scene.Contacts().size(), 1u);
    EXPECT_EQ(scene.batch.drops.links, 1u);
    EXPECT_EQ(object.reports, nullptr);

    // Two box faces need four polygon points; a room of three counts one.
    const QfpVector4 a[4] = {{{-1, -1, 0}, 0}, {{1, -1, 0}, 0}, {{1, 1, 0}, 0}, {{-1, 1, 0}, 0}};
    const QfpVector4 b[4] = {{{-2, -2, 0}, 0}, {{2, -2, 0}, 0}, {{2, 2, 0}, 0}, {{-2, 2, 0}, 0}};
    QfpPrimitivePair candidate{};
    QfVector3 normal{0.0f, 0.0f, 1.0f}, polygon[3];
    float plane0 = 0.0f, core = 0.0f;
    std::uint8_t dimA = qfpFEATUREFACE, dimB = qfpFEATUREFACE;
    std::uint32_t overflow = 0;
    EXPECT_EQ(QfpGeneralPrimitiveContactPolygon(a, 4, b, 4, 0.0f, &plane0, &normal, &core, &dimA, &dimB, &candidate,
                                                polygon, 3, &overflow),
              3);
    EXPECT_EQ(overflow, 1u);
}

// A wall of one-sided triangles in the plane x = 0 (edge flags 15, as a
// triangle list hands them out): the first faces -x, its reversed twin +x.
// A sphere just past the plane on the +x side touches both. Seen from
// behind, the first alone pushes the sphere along its own normal (through
// to its front); with the twin there, only the twin's contact, pushing the
// sphere back the way it came, is left. A face on another plane (the twin
// moved 5 cm) leaves the back face as it is.
TEST_F(ContactPointsTest, AOneSidedTriangleSeenFromBehindGivesWayToItsTwin) {
    const QfVector3 a{0.0f, -1.0f, -1.0f}, b{0.0f, -1.0f, 1.0f}, c{0.0f, 1.0f, 0.0f};
    struct Case {
        bool first, twin;
        float twinAt;
        std::size_t contacts;
        float normalX;  // of the first contact
    } cases[] = {
        {true, false, 0.0f, 1, -1.0f},
        {false, true, 0.0f, 1, 1.0f},
        {true, true, 0.0f, 1, 1.0f},
        {true, true, 0.05f, 2, -1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + std::to_string(k.twin) + " " + std::to_string(k.twinAt));
        Scene scene;
        Shape sphere = Shape::Sphere(0.4f);
        Shape first = Shape::Triangle(a, b, c, qfpTRILISTEDGEFLAGS);
        const QfVector3 shift{k.twinAt, 0.0f, 0.0f};
        Shape twin = Shape::Triangle(QfV3Add(c, shift), QfV3Add(b, shift), QfV3Add(a, shift), qfpTRILISTEDGEFLAGS);
        QfpObj object{};
        QfpPrimitiveItem* ball = scene.Item(&sphere.volume, At({0.38f, 0.0f, 0.0f}), {&object, 0});
        const QfpRef wall = {&first.volume, qfpREFSTATIC};
        if (k.first) {
            ASSERT_EQ(scene.Test(ball, scene.Item(&first.volume, At({}), wall)), 1);
        }
        if (k.twin) {
            ASSERT_EQ(scene.Test(ball, scene.Item(&twin.volume, At({}), wall)), 1);
        }
        const std::vector<QfpContact> out = scene.Contacts();
        ASSERT_EQ(out.size(), k.contacts);
        EXPECT_NEAR(out[0].normal.x, k.normalX, 1e-5f);
        ASSERT_EQ(out[0].pointCount, 1);
        EXPECT_NEAR(out[0].points[0].depth, -0.02f, 1e-4f);
    }
}

// Only a one-sided face is ever taken as seen from behind. A two-sided
// triangle whose edges are all inner edges pushes along its face normal
// turned towards the bulk of the other end, which can be against the
// measured normal: an upright capsule whose centre is on the +n side of
// the plane x + 2z = 0 but that passes the triangle's edge on the -n side.
// The one-sided twin facing -n must not make that contact give way.
TEST_F(ContactPointsTest, ATwoSidedTriangleAgainstItsMeasuredNormalIsNotTakenAsSeenFromBehind) {
    const QfVector3 e1{0.3f, -1.0f, -0.15f}, e2{0.3f, 1.0f, -0.15f}, apex{2.3f, 0.0f, -1.15f};
    for (const bool withTwin : {false, true}) {
        SCOPED_TRACE(withTwin);
        Scene scene;
        Shape capsule = Shape::Capsule(1.0f, 0.15f);
        Shape twoSided = Shape::Triangle(e2, e1, apex, 0);
        Shape oneSided = Shape::Triangle(e1, e2, apex, 1);
        QfpObj object{};
        QfpPrimitiveItem* body = scene.Item(&capsule.volume, At({0.2f, 0.0f, 0.5f}), {&object, 0});
        const QfpRef wall = {&twoSided.volume, qfpREFSTATIC};
        ASSERT_EQ(scene.Test(body, scene.Item(&twoSided.volume, At({}), wall)), 1);
        if (withTwin) {
            ASSERT_EQ(scene.Test(body, scene.Item(&oneSided.volume, At({}), wall)), 1);
        }
        const std::vector<QfpContact> out = scene.Contacts();
        ASSERT_EQ(out.size(), withTwin ? 2u : 1u);
        bool bulkSide = false;
        for (const QfpContact& c : out) bulkSide = bulkSide || (c.normal.x > 0.44f && c.normal.z > 0.89f);
        EXPECT_TRUE(bulkSide) << out[0].normal.x << " " << out[0].normal.z;
    }
}

// A body that meets one-sided faces of both facings on one plane keeps a
// contact that holds it: a box across an upward and a downward triangle
// side by side, and a sphere on a slab thinner than the plane tolerance.
TEST_F(ContactPointsTest, FacesOfBothFacingsOnOnePlaneKeepTheContactThatHoldsTheBody) {
    {
        Scene scene;
        Shape box = Shape::Box(0.5f, 0.5f, 0.5f);
        Shape up = Shape::Triangle({-2, -2, 0}, {0, -2, 0}, {0, 2, 0}, qfpTRILISTEDGEFLAGS);
        Shape down = Shape::Triangle({0, -2, 0}, {0, 2, 0}, {2, -2, 0}, qfpTRILISTEDGEFLAGS);
        QfpObj object{};
        QfpPrimitiveItem* body = scene.Item(&box.volume, At({0.0f, 0.0f, 0.49f}), {&object, 0});
        const QfpRef floor = {&up.volume, qfpREFSTATIC};
        ASSERT_EQ(scene.Test(body, scene.Item(&up.volume, At({}), floor)), 1);
        ASSERT_EQ(scene.Test(body, scene.Item(&down.volume, At({}), floor)), 1);
        const std::vector<QfpContact> out = scene.Contacts();
        ASSERT_GE(out.size(), 1u);
        for (const QfpContact& c : out) EXPECT_GT(c.normal.z, 0.999f);
    }
    {
        Scene scene;
        Shape sphere = Shape::Sphere(0.5f);
        Shape top = Shape::Triangle({-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, qfpTRILISTEDGEFLAGS);
        Shape bottom = Shape::Triangle({0, 2, -0.005f}, {2, -2, -0.005f}, {-2, -2, -0.005f}, qfpTRILISTEDGEFLAGS);
        QfpObj object{};
        QfpPrimitiveItem* body = scene.Item(&sphere.volume, At({0.0f, 0.0f, 0.49f}), {&object, 0});
        const QfpRef slab = {&top.volume, qfpREFSTATIC};
        ASSERT_EQ(scene.Test(body, scene.Item(&top.volume, At({}), slab)), 1);
        ASSERT_EQ(scene.Test(body, scene.Item(&bottom.volume, At({}), slab)), 1);
        const std::vector<QfpContact> out = scene.Contacts();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_GT(out[0].normal.z, 0.999f);
        ASSERT_EQ(out[0].pointCount, 1);
        EXPECT_NEAR(out[0].points[0].depth, -0.01f, 1e-4f);
    }
}

} // namespace contact_points_test
