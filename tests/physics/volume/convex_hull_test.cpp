/*
 * Exercises the convex hull block and the routines that read it. One allocation holds the header
 * followed by six arrays in a fixed order: vertices, per-vertex edge starts, face normals,
 * per-face edge starts, half-edges and adjacency. Reference-counted release returns that block to
 * the counting allocator. Hulls come from BuildHull over box corners or seeded random clouds. Mass
 * properties are checked against closed-form boxes and a Monte Carlo estimate, the support climb
 * against a brute-force maximum, and the consistency check against topology broken by hand. Each
 * test releases what it builds, so the allocator's block count ends where it started.
 */
#include "physics/volume/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "graphics/plugins/anim/quaternion.h"
#include "graphics/core/maths/vector_ops.h"
#include "tests/physics/physics_test_engine.h"
#include "tests/physics/qhull/hull_cloud.h"

namespace {

using qfptest::BoxCorners;
using qfptest::BuildHull;
using qfptest::RandomCloud;

// An empty fixture, so that every test runs under the shared physics engine set-up and tear-down.
class ConvexHull : public qfptest::PhysicsEngineTest {};

TEST_F(ConvexHull, TheLayoutPlacesEveryArrayOnItsAlignmentInsideTheBlock) {
    QfpConvexHullLayout layout;
    // Counts of 8 vertices, 24 half-edges and 6 faces describe a cube. The offsets are bytes from
    // the start of the header and must increase in array order. Vertex edge starts need 9 two-byte
    // entries (one per vertex plus an end marker), and face edge starts need 7. Each half-edge is
    // 12 bytes and each adjacency entry is 2. The total size ends exactly where the adjacency
    // array ends.
    const size_t size = QfpConvexHullGetLayout(&layout, 8, 24, 6);
    ASSERT_GT(size, 0u);
    EXPECT_GE(layout.vertices, sizeof(QfpConvexHull));
    EXPECT_EQ(layout.vertices % 16, 0u);
    EXPECT_EQ(layout.vertexEdgeStarts % 16, 0u);
    EXPECT_GE(layout.vertexEdgeStarts, layout.vertices + 8 * sizeof(QfVector3));
    EXPECT_EQ(layout.faceNormals % alignof(QfVector3), 0u);
    EXPECT_GE(layout.faceNormals, layout.vertexEdgeStarts + 9 * 2);
    EXPECT_EQ(layout.faceEdgeStarts % 4, 0u);
    EXPECT_GE(layout.faceEdgeStarts, layout.faceNormals + 6 * sizeof(QfVector3));
    EXPECT_EQ(layout.halfEdges % alignof(QfpConvexHullHalfEdge), 0u);
    EXPECT_GE(layout.halfEdges, layout.faceEdgeStarts + 7 * 2);
    EXPECT_EQ(sizeof(QfpConvexHullHalfEdge), 12u);
    EXPECT_GE(layout.adjacency, layout.halfEdges + 24 * 12);
    EXPECT_EQ(size, layout.adjacency + 24 * 2);

    // Allocating with the same counts must give the same size. Its pointers must sit at the
    // layout's offsets, with one reference held and no flags set.
    QfpConvexHull* hull = QfpConvexHullAlloc(8, 24, 6);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->size, size);
    const auto* base = reinterpret_cast<const uint8_t*>(hull);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(hull->halfEdges) - base, static_cast<ptrdiff_t>(layout.halfEdges));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(hull->adjacency) - base, static_cast<ptrdiff_t>(layout.adjacency));
    EXPECT_EQ(hull->referenceCount, 1u);
    EXPECT_EQ(hull->flags, 0u);
    EXPECT_EQ(QfCountingAllocator::blocks[hull], 0x30900u);  // physics object memory
    QfpConvexHullRelease(hull);
}

TEST_F(ConvexHull, TheLastReleaseFreesTheBlock) {
    // Snapshot of the live blocks, so that the checks below count only the hull's own block and
    // not whatever the engine already holds.
    const size_t engineBlocks = QfCountingAllocator::blocks.size();
    QfpConvexHull* hull = QfpConvexHullAlloc(4, 12, 4);
    ASSERT_NE(hull, nullptr);
    // Forced to 2 so that the first release only drops a reference. Release returns 1 both times,
    // but the block goes away only on the second call; nullptr gives 0.
    hull->referenceCount = 2;
    EXPECT_EQ(QfpConvexHullRelease(hull), 1);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks + 1);
    EXPECT_EQ(QfpConvexHullRelease(hull), 1);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks);
    EXPECT_EQ(QfpConvexHullRelease(nullptr), 0);
}

// With half extents of 1 the side is 2 and the volume 8. Per unit mass each moment is (b^2 + c^2)
// / 12 = (4 + 4) / 12 = 2/3, and the thickness is the gap between opposite faces. Computing mass
// properties returns the hull and sets both the bounds flag and the mass-properties flag.
TEST_F(ConvexHull, ACubeOfSideTwoHasVolumeEightCentreZeroMomentsTwoThirdsAndThicknessTwo) {
    QfpConvexHull* hull = BuildHull(BoxCorners(1, 1, 1));
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(QfpConvexHullComputeMassProperties(hull), hull);
    EXPECT_EQ(hull->flags, qfpCONVEXHULLBOUNDS | qfpCONVEXHULLMASSPROPS);
    EXPECT_NEAR(hull->volume, 8.0f, 1e-5f);
    EXPECT_NEAR(hull->centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(hull->centre.y, 0.0f, 1e-6f);
    EXPECT_NEAR(hull->centre.z, 0.0f, 1e-6f);
    EXPECT_NEAR(hull->massProps.moments.x, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(hull->massProps.moments.y, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(hull->massProps.moments.z, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(hull->thickness, 2.0f, 1e-5f);
    QfpConvexHullRelease(hull);
}

TEST_F(ConvexHull, AnOffsetRotatedBoxHasItsCentreMomentsAndThinnestExtent) {
    // Half extents 3, 2, 0.5 turned 30 degrees about z and moved.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    std::vector<QfVector3> points = BoxCorners(3, 2, 0.5f);
    // Rotates each corner about z by the cosine and sine above, then moves it by (4, -1, 2).
    // Volume and centre therefore follow from the unrotated box of full sides 6, 4 and 1.
    for (QfVector3& p : points) p = {c * p.x - s * p.y + 4, s * p.x + c * p.y - 1, p.z + 2};
    QfpConvexHull* hull = BuildHull(points);
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(QfpConvexHullComputeMassProperties(hull), hull);
    // 6 * 4 * 1 = 24: rotation and translation leave the volume unchanged.
    EXPECT_NEAR(hull->volume, 6 * 4 * 1, 1e-4f);
    EXPECT_NEAR(hull->centre.x, 4.0f, 1e-5f);
    EXPECT_NEAR(hull->centre.y, -1.0f, 1e-5f);
    EXPECT_NEAR(hull->centre.z, 2.0f, 1e-5f);
    // Box moments per unit mass: (b^2 + c^2) / 12 with full sides 6, 4, 1.
    std::vector<float> moments = {hull->massProps.moments.x, hull->massProps.moments.y, hull->massProps.moments.z};
    // The moments are compared after sorting, so the test does not depend on which axis the
    // principal record lists first. The smallest is about the long side: (16 + 1) / 12.
    std::sort(moments.begin(), moments.end());
    EXPECT_NEAR(moments[0], (16 + 1) / 12.0f, 1e-4f);
    EXPECT_NEAR(moments[1], (36 + 1) / 12.0f, 1e-4f);
    EXPECT_NEAR(moments[2], (36 + 16) / 12.0f, 1e-4f);
    // The thinnest full side of the box is 1, along z, and the rotation about z leaves it
    // untouched.
    EXPECT_NEAR(hull->thickness, 1.0f, 1e-3f);

    // The inertia tensor rebuilt from the principal record matches the direct one.
    float direct[9], rebuilt[9];
    QfVector3 centre;
    float volume;
    // The full tensor comes straight from the hull, while the rebuilt one comes from the principal
    // moments and rotation in massProps. The two must agree entry by entry to within 2e-3.
    QfpConvexHullMassPropsCompute(hull, &centre, direct, &volume);
    QfpMathInertiaFromPrincipal(rebuilt, &hull->massProps);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rebuilt[i], direct[i], 2e-3f) << i;
    QfpConvexHullRelease(hull);
}

TEST_F(ConvexHull, TheIntegralsOfARandomHullMatchAMonteCarloEstimate) {
    const std::vector<QfVector3> points = RandomCloud(21, 80, 0);
    QfpConvexHull* hull = BuildHull(points);
    ASSERT_NE(hull, nullptr);
    double t0, t1[3], t2[3], tp[3];
    // From the sample sums below, t0 is compared with the volume, t1 with first moments, t2 with
    // squared coordinates and tp with the product of x and y.
    QfpConvexHullIntegrals(hull, &t0, t1, t2, tp);
    // Sample the bounding cube [-1, 1]^3.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int samples = 200000;
    double m0 = 0, m1x = 0, m2z = 0, mxy = 0;
    for (int i = 0; i < samples; ++i) {
        const QfVector3 p{unit(rng), unit(rng), unit(rng)};
        bool inside = true;
        // A sample counts as inside when it is on or below every face plane. Each plane's offset
        // is taken from the first vertex of the face's first half-edge, and the loop stops at the
        // first face that excludes the sample.
        for (uint32_t f = 0; f < hull->faceCount && inside; ++f) {
            const QfVector3& n = hull->faceNormals[f];
            inside = QfV3Dot(n, p) <= QfV3Dot(n, hull->vertices[hull->halfEdges[hull->faceEdgeStarts[f]].from]);
        }
        if (!inside) continue;
        m0 += 1;
        m1x += p.x;
        m2z += p.z * p.z;
        mxy += p.x * p.y;
    }
    // Each inside sample stands for 8 / samples of volume, since the sampled cube [-1, 1]^3 has
    // volume 8.
    const double cell = 8.0 / samples;
    EXPECT_NEAR(t0, m0 * cell, 0.03);
    EXPECT_NEAR(t1[0], m1x * cell, 0.02);
    EXPECT_NEAR(t2[2], m2z * cell, 0.02);
    EXPECT_NEAR(tp[0], mxy * cell, 0.02);
    EXPECT_GT(t0, 3.0);  // a sphere cloud's hull is nearly the unit ball (4.19)
    QfpConvexHullRelease(hull);
}

TEST_F(ConvexHull, TheSupportClimbFromEveryStartVertexFindsTheBruteForceMaximum) {
    std::mt19937 rng(17);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (int kind = 0; kind < 3; ++kind) {
        // Three cloud kinds with 20 random directions each. The brute-force maximum over all
        // vertices is the reference for a climb started from every vertex in turn.
        QfpConvexHull* hull = BuildHull(RandomCloud(30 + kind, 150, kind));
        ASSERT_NE(hull, nullptr);
        for (int trial = 0; trial < 20; ++trial) {
            QfVector3 d{normal(rng), normal(rng), normal(rng)};
            float best = -qfpMATHHUGE;
            for (uint32_t v = 0; v < hull->vertexCount; ++v) best = std::max(best, QfV3Dot(d, hull->vertices[v]));
            for (int32_t start = 0; start < hull->vertexCount; ++start) {
                int32_t vertex = -1;
                // A threshold of qfpMATHHUGE is never passed, so the climb runs until no neighbour
                // improves. The returned value must equal the dot product at the returned vertex
                // exactly.
                const float value = QfpConvexHullSupport(hull, &d, start, qfpMATHHUGE, &vertex);
                ASSERT_GE(vertex, 0);
                EXPECT_EQ(value, QfV3Dot(d, hull->vertices[vertex]));
                EXPECT_NEAR(value, best, 1e-5f) << "start " << start;
            }
        }
        QfpConvexHullRelease(hull);
    }
}

TEST_F(ConvexHull, TheSupportAlongACubeFaceNormalEndsOnThatFace) {
    QfpConvexHull* hull = BuildHull(BoxCorners(1, 1, 1));
    ASSERT_NE(hull, nullptr);
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        for (int32_t start = 0; start < hull->vertexCount; ++start) {
            int32_t vertex;
            // Along a face normal of the unit-half cube, every corner of that face scores 1. The
            // returned vertex must be one of them, found among the face's contiguous half-edges
            // from faceEdgeStarts[f] to faceEdgeStarts[f + 1].
            const float value = QfpConvexHullSupport(hull, &hull->faceNormals[f], start, qfpMATHHUGE, &vertex);
            EXPECT_FLOAT_EQ(value, 1.0f);
            bool onFace = false;
            for (uint32_t i = hull->faceEdgeStarts[f]; i < hull->faceEdgeStarts[f + 1]; ++i) {
                onFace = onFace || hull->halfEdges[i].from == vertex;
            }
            EXPECT_TRUE(onFace) << "face " << f << " start " << start;
        }
    }
    QfpConvexHullRelease(hull);
}

TEST_F(ConvexHull, TheSupportStopsOnceTheThresholdIsPassedAndStartsAtZeroWhenOutOfRange) {
    QfpConvexHull* hull = BuildHull(RandomCloud(40, 100, 0));
    ASSERT_NE(hull, nullptr);
    const QfVector3 d{0.3f, -0.5f, 0.8f};
    int32_t vertex;
    // A threshold below the start's own value: no step at all.
    const float atStart = QfV3Dot(d, hull->vertices[5]);
    // Vertex 5 already passes a threshold one below its own value, so the call returns that value
    // and leaves the vertex at 5.
    EXPECT_EQ(QfpConvexHullSupport(hull, &d, 5, atStart - 1.0f, &vertex), atStart);
    EXPECT_EQ(vertex, 5);
    int32_t fromZero, fromOutside;
    QfpConvexHullSupport(hull, &d, 0, -0.5f, &fromZero);
    // Starts of vertexCount + 3 and of -1 must reach the same vertex as a start at 0, which shows
    // that out-of-range starts are treated as 0.
    QfpConvexHullSupport(hull, &d, hull->vertexCount + 3, -0.5f, &fromOutside);
    EXPECT_EQ(fromZero, fromOutside);
    QfpConvexHullSupport(hull, &d, -1, -0.5f, &fromOutside);
    EXPECT_EQ(fromZero, fromOutside);
    QfpConvexHullRelease(hull);
}

TEST_F(ConvexHull, CheckFindsABrokenTwin) {
    QfpConvexHull* hull = BuildHull(BoxCorners(1, 1, 1));
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(QfpConvexHullCheck(hull), 1);
    // Pointing half-edge 3's neighbour at its own face breaks the twin relation, and Check must
    // report 0 where the intact cube gave 1.
    hull->halfEdges[3].neighbour = hull->halfEdges[3].face;
    EXPECT_EQ(QfpConvexHullCheck(hull), 0);
    QfpConvexHullRelease(hull);
}

TEST_F(ConvexHull, CheckFindsAVertexListOutOfOrder) {
    QfpConvexHull* hull = BuildHull(BoxCorners(1, 1, 1));
    ASSERT_NE(hull, nullptr);
    const uint16_t first = hull->vertexEdgeStarts[2];
    // Swapping two neighbouring entries in vertex 2's adjacency list keeps the same set of
    // neighbours but breaks the order that Check requires.
    std::swap(hull->adjacency[first], hull->adjacency[first + 1]);
    EXPECT_EQ(QfpConvexHullCheck(hull), 0);
    QfpConvexHullRelease(hull);
}

}  // namespace
