/*
 * Tests the convex volume class, whose shape holds a reference-counted convex hull plus a rounding
 * radius. MakeConvex builds the hull, wraps it in an aligned volume and sets the radius. The
 * shared class-contract suite runs over five such shapes, and the ConvexVolume fixture keeps every
 * volume it makes and destroys them at tear-down. The remaining tests cover the class record,
 * support features, bounds and mass properties, support points, projections, hull sharing, and
 * segment queries. Segment queries are checked against brute-force references: marching a signed
 * box distance, clipping against face planes, and searching the distance to the core hull in float
 * and in double.
 */
#include "physics/volume/convex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "physics/utils/aligned_memory.h"
#include "graphics/core/maths/vector_ops.h"
#include "tests/physics/physics_test_engine.h"
#include "tests/physics/qhull/hull_cloud.h"
#include "tests/physics/shape_reference.h"
#include "tests/physics/volume_class_contract.h"

namespace {

using qfptest::BoxCorners;
using qfptest::BuildHull;
using qfptest::RandomCloud;
using qfptest::VolumeClassContract;

// Gives nullptr when the hull cannot be built or the volume block cannot be allocated; in the
// second case the hull is released first, so no block is left behind. On success the hull's single
// reference passes to the volume, and destroying the volume drops it, as the sharing test below
// shows.
QfpVolume* MakeConvex(const std::vector<QfVector3>& points, float radius) {
    QfpConvexHull* hull = BuildHull(points);
    if (!hull) return nullptr;
    auto* volume = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    if (!volume) {
        QfpConvexHullRelease(hull);
        return nullptr;
    }
    // The volume is initialised with the convex class before the hull and radius are stored in it.
    QfpVolumeInit(volume, &QfpConvexClass);
    volume->shape.hull = hull;
    QfpVolumeSetRadius(volume, radius);
    return volume;
}

// Five shapes for the contract suite: a sharp cube of half side 1, a 1 x 2 x 3 half-extent box
// rounded by 0.25, and three seeded random clouds, two of them rounded.
QfpVolume* MakeCube() { return MakeConvex(BoxCorners(1, 1, 1), 0.0f); }
QfpVolume* MakeRoundedBox() { return MakeConvex(BoxCorners(1, 2, 3), 0.25f); }
QfpVolume* MakeBall() { return MakeConvex(RandomCloud(50, 80, 0), 0.0f); }
QfpVolume* MakeRoundedCloud() { return MakeConvex(RandomCloud(51, 120, 1), 0.1f); }
QfpVolume* MakeSlab() { return MakeConvex(RandomCloud(52, 60, 2), 0.05f); }

INSTANTIATE_TEST_SUITE_P(Convex, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"cube", MakeCube, 0},
                                           qfptest::VolumeContractCase{"rounded_box", MakeRoundedBox, 0},
                                           qfptest::VolumeContractCase{"ball", MakeBall, 0},
                                           qfptest::VolumeContractCase{"rounded_cloud", MakeRoundedCloud, 0},
                                           qfptest::VolumeContractCase{"slab", MakeSlab, 0}),
                         qfptest::VolumeContractCaseName);

class ConvexVolume : public qfptest::PhysicsEngineTest {
protected:
    // Kept volumes are destroyed before the base tear-down runs, so their hulls have gone back to
    // the allocator by then.
    void TearDown() override {
        for (QfpVolume* volume : volumes_) QfpVolumeDestroy(volume);
        qfptest::PhysicsEngineTest::TearDown();
    }
    // Fails the current test on nullptr but still returns the value, so callers that dereference
    // it follow up with an ASSERT or rely on a builder that succeeds.
    QfpVolume* Keep(QfpVolume* volume) {
        EXPECT_NE(volume, nullptr);
        if (volume) volumes_.push_back(volume);
        return volume;
    }
    std::vector<QfpVolume*> volumes_;
};

// Scales to unit length; callers pass only nonzero vectors, since a zero vector would divide by
// zero.
QfVector3 Unit(QfVector3 v) {
    const float n = std::sqrt(QfV3Dot(v, v));
    return {v.x / n, v.y / n, v.z / n};
}

// Pins the class record field by field, including the projection routine, which comes from the
// generic support-based function.
TEST_F(ConvexVolume, TheClassRecordNamesTheConvexClass) {
    EXPECT_EQ(QfpConvexClass.type, qfpVOLUMECONVEX);
    EXPECT_STREQ(QfpConvexClass.name, "QfpConvex");
    EXPECT_EQ(QfpConvexClass.flags, 0x10u);
    EXPECT_EQ(QfpConvexClass.lowestFeatureDimension, 0);
    EXPECT_EQ(QfpConvexClass.highestFeatureDimension, 2);
    EXPECT_EQ(QfpConvexClass.edgeDirections, 99);
    EXPECT_EQ(QfpConvexClass.faceSlabs, 99);
    EXPECT_EQ(QfpConvexClass.maxFeaturePoints, 99);
    EXPECT_EQ(QfpConvexClass.projection, QfpVolumeProjectBySupport);
}

TEST_F(ConvexVolume, AlongAFaceNormalTheFeatureIsThatFaceCounterClockwiseInTheRecordsOwnRoom) {
    QfpVolume* cube = Keep(MakeCube());
    const QfpConvexHull* hull = cube->shape.hull;
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        const QfVector3 n = hull->faceNormals[f];
        // Along the normal and ten degrees off it.
        const QfVector3 side = std::fabs(n.x) < 0.5f ? QfVector3{1, 0, 0} : QfVector3{0, 1, 0};
        const float c = std::cos(0.1745329f), s = std::sin(0.1745329f);
        for (const QfVector3& d : {n, Unit({c * n.x + s * side.x, c * n.y + s * side.y, c * n.z + s * side.z})}) {
            for (int32_t ccw : {1, 0}) {
                // Points start as nullptr, so the feature must fall back to its own buffer, which
                // the next checks confirm.
                QfpSupportFeature feature{};
                feature.points = nullptr;
                ASSERT_NE(QfpConvexClass.supportFeature(cube, ccw, &d, &feature), nullptr);
                ASSERT_EQ(feature.count, 4);
                EXPECT_EQ(feature.points, feature.buffer);
                // The reported normal is the face normal itself, compared exactly, even when the
                // query direction is tilted ten degrees off it.
                EXPECT_EQ(feature.normal.x, n.x);
                EXPECT_EQ(feature.normal.z, n.z);
                EXPECT_FLOAT_EQ(feature.offset, 1.0f);
                // Summing the cross products of consecutive points gives twice the face's area
                // vector. Its sign along n is positive exactly when the points wind
                // counter-clockwise seen from outside, so ccw 1 must give one winding and ccw 0
                // the other.
                QfVector3 area{0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    EXPECT_FLOAT_EQ(QfV3Dot(feature.points[k].v, n), 1.0f);
                    const QfVector3 a = QfV3Cross(feature.points[k].v, feature.points[(k + 1) % 4].v);
                    area = {area.x + a.x, area.y + a.y, area.z + a.z};
                }
                EXPECT_EQ(QfV3Dot(area, n) > 0, ccw == 1) << "face " << f;
            }
        }
    }
}

TEST_F(ConvexVolume, BetweenFacesTheFeatureIsAnEdgeAndAtACornerAVertex) {
    QfpVolume* cube = Keep(MakeCube());
    QfpSupportFeature feature{};
    // (1, 1, 0.2) lies between the +x and +y faces, nearest their shared edge at x = y = 1. With
    // ccw 1 that edge is listed from z = 1 down to z = -1.
    const QfVector3 edgeward = Unit({1, 1, 0.2f});
    QfpConvexClass.supportFeature(cube, 1, &edgeward, &feature);
    ASSERT_EQ(feature.count, 2);
    EXPECT_FLOAT_EQ(feature.points[0].v.x, 1.0f);
    EXPECT_FLOAT_EQ(feature.points[0].v.y, 1.0f);
    EXPECT_FLOAT_EQ(feature.points[0].v.z, 1.0f);
    EXPECT_FLOAT_EQ(feature.points[1].v.z, -1.0f);
    // The edge's normal is the bisector of the two face normals, (sqrt(0.5), sqrt(0.5), 0), not
    // the query direction. Its offset is then (1, 1, z) dotted with it, which is sqrt(2).
    EXPECT_NEAR(feature.normal.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(feature.normal.z, 0.0f, 1e-6f);
    EXPECT_NEAR(feature.offset, std::sqrt(2.0f), 1e-5f);

    const QfVector3 corner = Unit({1, -1, 1});
    QfpConvexClass.supportFeature(cube, 1, &corner, &feature);
    ASSERT_EQ(feature.count, 1);
    EXPECT_FLOAT_EQ(feature.points[0].v.y, -1.0f);
    // At a corner the feature is that single vertex and its normal is the query direction itself.
    // The offset (1, -1, 1) . (1, -1, 1) / sqrt(3) equals sqrt(3).
    EXPECT_EQ(feature.normal.x, corner.x);
    EXPECT_NEAR(feature.offset, std::sqrt(3.0f), 1e-5f);
}

TEST_F(ConvexVolume, ALargeFaceGoesToTheCallersBufferThinnedToEightEvenPoints) {
    for (int sides : {6, 8, 12, 17}) {
        SCOPED_TRACE(sides);
        std::vector<QfVector3> prism;
        for (int i = 0; i < sides; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
            // An n-sided prism of unit circumradius between z = -1 and z = 1, so the top face has
            // n corners.
            prism.push_back({std::cos(a), std::sin(a), 1});
            prism.push_back({std::cos(a), std::sin(a), -1});
        }
        QfpVolume* volume = Keep(MakeConvex(prism, 0.0f));
        QfpVector4 room[8];
        QfpSupportFeature feature{};
        // The caller's room holds exactly eight points, and the feature must write there rather
        // than into its own buffer.
        feature.points = room;
        const QfVector3 up{0, 0, 1};
        QfpConvexClass.supportFeature(volume, 1, &up, &feature);
        EXPECT_EQ(feature.points, room);
        EXPECT_EQ(feature.count, std::min(sides, 8));
        // Evenly spread: consecutive points never skip more than ceil(n / 8) corners.
        const float step = 6.2831853f / static_cast<float>(sides);
        // For 17 sides this is 3, so consecutive kept points may lie at most three steps of 2 pi /
        // 17 apart.
        const int most = (sides + 7) / 8;
        for (int k = 0; k < feature.count; ++k) {
            const QfVector3& a = feature.points[k].v;
            const QfVector3& b = feature.points[(k + 1) % feature.count].v;
            EXPECT_FLOAT_EQ(a.z, 1.0f);
            float turn = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
            if (turn < 0) turn += 6.2831853f;
            EXPECT_GT(turn, 0.0f);  // counter-clockwise seen from above
            EXPECT_LE(turn, step * static_cast<float>(most) + 1e-4f);
        }
        // Exactly the corners the rule takes: corner k (counted from the
        // first point) when n x (points taken so far) <= 8 k.
        std::vector<int> expected;
        // For 12 sides the rule keeps corners 0, 2, 3, 5, 6, 8, 9 and 11. For example, corner 1 is
        // skipped because 12 * 1 > 8 * 1, while corner 2 is kept because 12 > 16 is false. With 8
        // or fewer sides every corner is kept.
        for (int k = 0; k < sides && expected.size() < 8; ++k) {
            if (sides > 8 && sides * static_cast<int>(expected.size()) > 8 * k) continue;
            expected.push_back(k);
        }
        ASSERT_EQ(static_cast<int>(expected.size()), feature.count);
        const float first = std::atan2(feature.points[0].v.y, feature.points[0].v.x);
        for (int k = 0; k < feature.count; ++k) {
            float turn = std::atan2(feature.points[k].v.y, feature.points[k].v.x) - first;
            if (turn < -1e-4f) turn += 6.2831853f;
            // Each point's angle from the first point, rounded to whole steps and taken modulo the
            // side count, must match the corner index the rule gave.
            EXPECT_EQ(static_cast<int>(std::lround(turn / step)) % sides, expected[k]) << "point " << k;
        }
    }
}

TEST_F(ConvexVolume, BoundsGrowByTheRadiusAndMassPropertiesLeaveItOut) {
    QfpVolume* box = Keep(MakeRoundedBox());
    QfpBoundingBox bounds;
    QfpConvexClass.boundingBox(box, nullptr, 0, &bounds);
    // The core box spans 1, 2 and 3 each way, and the 0.25 radius pushes x up to 1.25 and z down
    // to -3.25.
    EXPECT_FLOAT_EQ(bounds.upper.x, 1.25f);
    EXPECT_FLOAT_EQ(bounds.lower.z, -3.25f);
    QfpSphere sphere;
    QfpConvexClass.boundingSphere(box, &sphere);
    // The farthest corner lies at sqrt(1 + 4 + 9) = sqrt(14) from the centre, and the radius is
    // added on top.
    EXPECT_NEAR(sphere.radius, std::sqrt(14.0f) + 0.25f, 1e-5f);
    QfpMassProps props;
    QfVector3 centre;
    // Mass properties are computed on first request: the hull's flag is clear before the call and
    // set after it.
    EXPECT_EQ(box->shape.hull->flags & qfpCONVEXHULLMASSPROPS, 0u);
    // 2 * 4 * 6 = 48 is the volume of the core box alone, so the rounding is left out of the mass
    // properties.
    EXPECT_NEAR(QfpConvexClass.massProperties(box, &props, &centre), 48.0f, 1e-3f);
    EXPECT_NE(box->shape.hull->flags & qfpCONVEXHULLMASSPROPS, 0u);
    std::vector<float> moments = {props.moments.x, props.moments.y, props.moments.z};
    std::sort(moments.begin(), moments.end());
    EXPECT_NEAR(moments[0], (4 + 16) / 12.0f, 1e-3f);  // sides 2 and 4: (2^2 + 4^2) / 12 per unit mass
    EXPECT_NEAR(moments[2], (16 + 36) / 12.0f, 1e-3f);
    // The thinnest full side of the core box is 2, so the thickness leaves the 0.25 rounding out
    // as well.
    EXPECT_NEAR(QfpConvexClass.thickness(box), 2.0f, 1e-4f);
}

// Signed distance to the box of half extents h, and its gradient.
float BoxDistance(const QfVector3& h, const QfVector3& p, QfVector3* gradient) {
    // q is each axis's excess over the half extent. The positive excesses give the distance
    // outside, and the largest excess, clamped to at most 0, gives the depth inside. For h = (1,
    // 2, 3) and p = (2, 0, 0): q = (1, -2, -3), so the distance is 1 and the gradient is (1, 0,
    // 0).
    const float q[3] = {std::fabs(p.x) - h.x, std::fabs(p.y) - h.y, std::fabs(p.z) - h.z};
    const float outside[3] = {std::max(q[0], 0.0f), std::max(q[1], 0.0f), std::max(q[2], 0.0f)};
    const float out = std::sqrt(outside[0] * outside[0] + outside[1] * outside[1] + outside[2] * outside[2]);
    const float inside = std::min(std::max(q[0], std::max(q[1], q[2])), 0.0f);
    // The gradient is written only for points outside the box, where it is the unit vector of the
    // clamped excess carrying the signs of p.
    if (gradient && out > 0) {
        *gradient = {std::copysign(outside[0], p.x) / out, std::copysign(outside[1], p.y) / out,
                     std::copysign(outside[2], p.z) / out};
    }
    return out + inside;
}

TEST_F(ConvexVolume, SegmentHitsOnABoxHullMatchTheRoundedBoxByBruteForce) {
    const QfVector3 h{1, 2, 3};
    for (float radius : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(radius);
        QfpVolume* box = Keep(MakeConvex(BoxCorners(h.x, h.y, h.z), radius));
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> place(-7.0f, 7.0f);
        int hits = 0;
        for (int trial = 0; trial < 400; ++trial) {
            // Ends are drawn in [-7, 7]^3, so segments may start inside the rounded box, cross it,
            // or miss it.
            const QfVector3 a{place(rng), place(rng), place(rng)}, b{place(rng), place(rng), place(rng)};
            // Brute force: march along, then bisect the first crossing.
            const int steps = 4000;
            float first = -1.0f;
            auto at = [&](float t) { return QfVector3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}; };
            // Steps in 4000 samples until the distance first drops to the radius or below. Forty
            // halvings between the previous sample and that one then pin the entry down.
            for (int i = 0; i <= steps && first < 0; ++i) {
                const float t = static_cast<float>(i) / steps;
                if (BoxDistance(h, at(t), nullptr) <= radius) {
                    // When the very first sample is already within reach, both ends are 0 and the
                    // bisection is skipped, so the reference entry is 0.
                    float lo = i == 0 ? 0.0f : static_cast<float>(i - 1) / steps, hi = t;
                    if (i == 0) hi = 0.0f;
                    for (int k = 0; k < 40 && i > 0; ++k) {
                        const float mid = 0.5f * (lo + hi);
                        (BoxDistance(h, at(mid), nullptr) <= radius ? hi : lo) = mid;
                    }
                    first = hi;
                }
            }
            QfpSegmentHit hit{};
            const int32_t answer = QfpConvexClass.segmentQuery(box, &a, &b, &hit);
            // A hit must be reported exactly when the brute force found one; its fraction must
            // agree to 2e-3 and its point must lie on the segment at that fraction.
            ASSERT_EQ(answer == 1, first >= 0) << "trial " << trial << " brute " << first << " got " << hit.fraction;
            if (first < 0) continue;
            ++hits;
            EXPECT_NEAR(hit.fraction, first, 2e-3f) << "trial " << trial;
            EXPECT_EQ(hit.volume, box);
            const QfVector3 p = at(hit.fraction);
            EXPECT_NEAR(hit.point.x, p.x, 1e-3f);
            EXPECT_NEAR(hit.point.z, p.z, 1e-3f);
            // Only for entries from outside does the hit point lie on the rounded surface, at
            // exactly the radius from the core box, with a unit normal.
            if (first > 0) {
                QfVector3 gradient{};
                EXPECT_NEAR(BoxDistance(h, hit.point, &gradient), radius, 2e-3f) << "trial " << trial;
                EXPECT_NEAR(QfV3Dot(hit.normal, hit.normal), 1.0f, 1e-4f);
                // The normal is compared with the box distance gradient only for a positive
                // radius, where the hit point is off the core box and the gradient is set.
                if (radius > 0) {
                    EXPECT_GT(QfV3Dot(hit.normal, gradient), 0.999f) << "trial " << trial;
                }
            }
        }
        EXPECT_GT(hits, 50);
    }
}

TEST_F(ConvexVolume, ASegmentStartingInsideHitsAtZeroAndOneMissingReturnsZero) {
    QfpVolume* ball = Keep(MakeRoundedCloud());
    const QfVector3 inside{0.05f, -0.02f, 0.01f}, out{5, 5, 5}, far{5, -5, 5};
    QfpSegmentHit hit{};
    // A preset fraction of 0.5 shows that the query overwrites it with 0 for a start inside, and
    // the hit point is the start itself.
    hit.fraction = 0.5f;
    ASSERT_EQ(QfpConvexClass.segmentQuery(ball, &inside, &out, &hit), 1);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.point.x, inside.x);
    EXPECT_EQ(QfpConvexClass.segmentQuery(ball, &out, &far, &hit), 0);
    // Moving away, and stopping short.
    const QfVector3 further{9, 9, 9}, near{1.2f, 1.2f, 1.2f};
    // Segments that move away from the volume, or that end before reaching it, must both miss.
    EXPECT_EQ(QfpConvexClass.segmentQuery(ball, &out, &further, &hit), 0);
    EXPECT_EQ(QfpConvexClass.segmentQuery(ball, &out, &near, &hit), 0);
}

TEST_F(ConvexVolume, SupportPointAndProjectionOfABoxHullAreTheCornerSums) {
    QfpVolume* box = Keep(MakeConvex(BoxCorners(1, 2, 3), 0.5f));
    std::mt19937 rng(3);
    std::normal_distribution<float> normal;
    for (int trial = 0; trial < 50; ++trial) {
        const QfVector3 d = Unit({normal(rng), normal(rng), normal(rng)});
        QfVector3 point;
        ASSERT_NE(QfpConvexClass.supportPoint(box, &d, &point), nullptr);
        // The support point of a box hull is the corner with the signs of d, compared exactly. The
        // 0.5 radius is not added to it.
        EXPECT_EQ(point.x, std::copysign(1.0f, d.x));
        EXPECT_EQ(point.y, std::copysign(2.0f, d.y));
        EXPECT_EQ(point.z, std::copysign(3.0f, d.z));
        float lower, upper;
        ASSERT_EQ(QfpConvexClass.projection(box, &d, &lower, &upper), 1);
        // For a unit d the box reaches |d.x| + 2|d.y| + 3|d.z| each way. The bounds match that
        // without the 0.5 radius, so the projection covers only the core hull.
        const float extent = std::fabs(d.x) + 2 * std::fabs(d.y) + 3 * std::fabs(d.z);
        EXPECT_NEAR(upper, extent, 1e-5f);
        EXPECT_NEAR(lower, -extent, 1e-5f);
    }
}

TEST_F(ConvexVolume, ReleasingTheLastVolumeFreesTheSharedHull) {
    const size_t engineBlocks = QfCountingAllocator::blocks.size();
    QfpVolume* first = MakeConvex(BoxCorners(1, 1, 1), 0.0f);
    ASSERT_NE(first, nullptr);
    QfpConvexHull* hull = first->shape.hull;
    // A second volume shares the first one's hull by taking one more reference by hand.
    auto* second = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    QfpVolumeInit(second, &QfpConvexClass);
    ++hull->referenceCount;
    second->shape.hull = hull;
    // Three new blocks: the first volume, the shared hull and the second volume.
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks + 3);

    // Destroying the first volume frees only its own block and leaves the hull with one reference.
    EXPECT_EQ(QfpVolumeDestroy(first), 1);
    EXPECT_EQ(hull->referenceCount, 1u);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks + 2);
    EXPECT_EQ(QfpVolumeDeinit(second), 1);  // the hull goes with the last reference
    EXPECT_EQ(second->shape.hull, nullptr);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks + 1);
    // Deinit has already dropped the hull and cleared the pointer, so destroying the volume
    // afterwards frees just the volume block.
    EXPECT_EQ(QfpVolumeDestroy(second), 1);  // a second release drops nothing more
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks);
}

// First fraction where a -> b is inside every face plane of the hull (the
// core hull, radius 0), by clipping against each face's half-space; -1 when
// the segment misses.
float ClipSegment(const QfpConvexHull* hull, const QfVector3& a, const QfVector3& b, float* exit = nullptr) {
    // Clips the segment a + s w for s in [0, 1] against each face's half-space. Each plane's
    // offset is taken from the first vertex of the face's first half-edge.
    const QfVector3 w = QfV3Sub(b, a);
    float enter = 0.0f, leave = 1.0f;
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        const QfVector3& n = hull->faceNormals[f];
        const float offset = QfV3Dot(n, hull->vertices[hull->halfEdges[hull->faceEdgeStarts[f]].from]);
        const float start = QfV3Dot(n, a) - offset, rate = QfV3Dot(n, w);
        // A segment parallel to a plane either lies wholly outside it, which is a miss, or never
        // crosses it.
        if (rate == 0.0f) {
            if (start > 0.0f) return -1.0f;
            continue;
        }
        const float s = -start / rate;
        // Where the segment heads into a face's half-space the crossing raises the entry fraction;
        // where it heads out the crossing lowers the exit. An entry beyond 1 or before the exit
        // therefore signals a miss.
        if (rate < 0.0f) {
            enter = std::max(enter, s);
        } else {
            leave = std::min(leave, s);
        }
    }
    // The exit is written even on a miss. A start inside every plane gives an entry of 0.
    if (exit) *exit = leave;
    return enter <= leave ? enter : -1.0f;
}

// Hulls of few points have sharp corners, whose regions are narrow: a start
// far away may lie farthest outside a face that does not hold the nearest
// feature. The hit must still be the first entry into the hull.
TEST_F(ConvexVolume, SegmentHitsOnSharpHullsMatchClippingAgainstTheFacePlanes) {
    std::vector<std::vector<QfVector3>> clouds;
    // A needle tetrahedron six units tall, a pyramid only 0.15 high over a 2 x 2 square, and six
    // random clouds of 5 to 10 points.
    clouds.push_back({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2f, 0.2f, 6}});  // a needle
    clouds.push_back({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0.15f}});  // a flat pyramid
    for (unsigned seed = 0; seed < 6; ++seed) clouds.push_back(RandomCloud(200 + seed, 5 + seed, 0));
    int hits = 0, checked = 0;
    for (size_t c = 0; c < clouds.size(); ++c) {
        SCOPED_TRACE(c);
        QfpVolume* volume = Keep(MakeConvex(clouds[c], 0.0f));
        ASSERT_NE(volume, nullptr);
        const QfpConvexHull* hull = volume->shape.hull;
        std::mt19937 rng(static_cast<unsigned>(c) + 9);
        std::uniform_real_distribution<float> far(-30.0f, 30.0f), unit(0.0f, 1.0f);
        for (int trial = 0; trial < 400; ++trial) {
            const QfVector3 a{far(rng), far(rng), far(rng)};
            // Aim through a point near the hull: a vertex pushed a little.
            const QfVector3& v = hull->vertices[rng() % hull->vertexCount];
            const QfVector3 target{v.x + 0.3f * (unit(rng) - 0.5f), v.y + 0.3f * (unit(rng) - 0.5f),
                                   v.z + 0.3f * (unit(rng) - 0.5f)};
            const QfVector3 b = QfV3Add(a, QfV3Scale(QfV3Sub(target, a), 1.5f));
            float leave = 0.0f;
            const float clip = ClipSegment(hull, a, b, &leave);
            QfpSegmentHit hit{};
            const int32_t answer = QfpConvexClass.segmentQuery(volume, &a, &b, &hit);
            const float length = std::sqrt(QfV3Dot(QfV3Sub(b, a), QfV3Sub(b, a)));
            // Grazing segments may go either way within rounding.
            if (clip >= 0 && (leave - clip) * length < 1e-3f) continue;
            ++checked;
            if (clip < 0) {
                EXPECT_EQ(answer, 0) << "trial " << trial << " hit at " << hit.fraction;
                continue;
            }
            ++hits;
            ASSERT_EQ(answer, 1) << "trial " << trial << " clip " << clip;
            // Fractions are compared after scaling by the segment length, so the 1e-3 tolerance is
            // a distance.
            EXPECT_NEAR(hit.fraction * length, clip * length, 1e-3f) << "trial " << trial;
        }
    }
    EXPECT_GT(hits, 300);
    // Allows fewer than ten skipped grazes per cloud on average out of the 400 trials.
    EXPECT_GT(checked, 390 * static_cast<int>(clouds.size()));
}

// Distance from x to the core hull (0 inside): the face whose prism holds x
// and which it lies in front of, else the nearest point of an edge.
float HullDistance(const QfpConvexHull* hull, const QfVector3& x) {
    // For each face that x is in front of, the face distance counts only when x projects into the
    // face. The test checks every edge: for edges wound counter-clockwise about n, cross(edge, n)
    // points out of the face.
    bool inside = true;
    float nearest = 3e38f;
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        const QfVector3& n = hull->faceNormals[f];
        const float d = QfV3Dot(n, QfV3Sub(x, hull->vertices[hull->halfEdges[hull->faceEdgeStarts[f]].from]));
        if (d <= 0.0f) continue;
        inside = false;
        bool within = true;
        for (uint32_t i = hull->faceEdgeStarts[f]; i < hull->faceEdgeStarts[f + 1]; ++i) {
            const QfVector3& from = hull->vertices[hull->halfEdges[i].from];
            const QfVector3 side = QfV3Cross(QfV3Sub(hull->vertices[hull->halfEdges[i].to], from), n);
            within = within && QfV3Dot(side, QfV3Sub(x, from)) <= 0.0f;
        }
        if (within) nearest = std::min(nearest, d);
    }
    // A point behind every face plane is inside the core hull, at distance 0.
    if (inside) return 0.0f;
    // The nearest point on every half-edge, with the parameter clamped to [0, 1], also covers the
    // vertices. The minimum over faces and edges is the distance.
    for (uint32_t i = 0; i < hull->halfEdgeCount; ++i) {
        const QfVector3& a = hull->vertices[hull->halfEdges[i].from];
        const QfVector3 ab = QfV3Sub(hull->vertices[hull->halfEdges[i].to], a);
        const float t = std::clamp(QfV3Dot(QfV3Sub(x, a), ab) / QfV3Dot(ab, ab), 0.0f, 1.0f);
        const QfVector3 gap = QfV3Sub(x, QfV3Add(a, QfV3Scale(ab, t)));
        nearest = std::min(nearest, std::sqrt(QfV3Dot(gap, gap)));
    }
    return nearest;
}

// Where a function convex on [0, 1] is least (a ternary search), and the
// first point before a point `from` where it is at most r (a bisection that
// ends at `from` when none comes earlier).
template <typename Along>
double LeastAlong(const Along& at, int rounds) {
    // Keeps whichever two thirds of the bracket can still hold the minimum. Each round shrinks it
    // by 2/3, so 60 rounds leave about 3e-11 of [0, 1].
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < rounds; ++k) {
        const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
        if (at(m1) <= at(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return 0.5 * (lo + hi);
}
template <typename Along>
double FirstAtMost(const Along& at, double r, double from, int rounds) {
    // Bisects between 0, taken to lie farther than r, and from, taken to lie within r. Returning
    // the inside end means the result is within r whenever from is.
    double out = 0.0, in = from;
    for (int k = 0; k < rounds; ++k) {
        const double mid = 0.5 * (out + in);
        (at(mid) <= r ? in : out) = mid;
    }
    return in;
}

// The first fraction where a -> b comes within r of the core hull, or -1;
// closest is the least distance along the segment. The distance is convex
// along a line: a ternary search finds its least value, a bisection before
// it the entry.
float FirstWithin(const QfpConvexHull* hull, const QfVector3& a, const QfVector3& b, float r, float* closest) {
    // The distance is sampled at a + s w in float. Only the search parameter is double.
    const QfVector3 w = QfV3Sub(b, a);
    auto at = [&](double s) {
        return HullDistance(hull, QfV3Add(a, QfV3Scale(w, static_cast<float>(s))));
    };
    const double least = LeastAlong(at, 60);
    *closest = std::min({at(least), at(0.0), at(1.0)});
    if (at(0.0) <= r) return 0.0f;
    if (*closest > r) return -1.0f;
    // Bisects before the least point when that point is within r, otherwise before the end at 1.
    // Starts already within r returned 0 above.
    return static_cast<float>(FirstAtMost(at, r, at(least) <= r ? least : 1.0, 60));
}

// Sharp and rounded hulls, against the distance to the core hull along the
// segment: far starts aimed exactly through vertices and edge points,
// segments running parallel to a face just inside and just outside the
// rounding, starts inside the core hull and inside the rounding, and
// segments of zero length.
TEST_F(ConvexVolume, SegmentHitsOnRoundedAndSharpHullsMatchTheDistanceToTheHull) {
    std::vector<std::vector<QfVector3>> clouds;
    clouds.push_back({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2f, 0.2f, 6}});
    clouds.push_back({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0.15f}});
    clouds.push_back(BoxCorners(1, 2, 0.5f));
    for (unsigned seed = 0; seed < 3; ++seed) clouds.push_back(RandomCloud(300 + seed, 6 + 3 * seed, 0));
    int hits = 0, misses = 0, checked = 0;
    // Radii of 0, 0.1 and 0.6 over six shapes. trial % 6 cycles through six kinds of segment, and
    // each shape's seed is the same for every radius.
    for (const float radius : {0.0f, 0.1f, 0.6f}) {
        for (size_t c = 0; c < clouds.size(); ++c) {
            SCOPED_TRACE(testing::Message() << "cloud " << c << " radius " << radius);
            QfpVolume* volume = Keep(MakeConvex(clouds[c], radius));
            ASSERT_NE(volume, nullptr);
            const QfpConvexHull* hull = volume->shape.hull;
            std::mt19937 rng(static_cast<unsigned>(c) * 7 + 1);
            std::uniform_real_distribution<float> far(-20.0f, 20.0f), unit(0.0f, 1.0f);
            auto vertex = [&] { return hull->vertices[rng() % hull->vertexCount]; };
            // A weighted mean of all vertices with weights in [0.1, 1.1) is a strictly positive
            // convex combination, so it lies inside the core hull.
            auto interior = [&] {  // a point inside the core hull
                QfVector3 sum{0, 0, 0};
                float weights = 0;
                for (uint32_t v = 0; v < hull->vertexCount; ++v) {
                    const float weight = 0.1f + unit(rng);
                    sum = QfV3Add(sum, QfV3Scale(hull->vertices[v], weight));
                    weights += weight;
                }
                return QfV3Scale(sum, 1.0f / weights);
            };
            for (int trial = 0; trial < 300; ++trial) {
                QfVector3 a{}, b{};
                switch (trial % 6) {
                case 0:  // through a vertex, pushed out by the radius along a random way
                case 1: {  // through a point of an edge
                    QfVector3 target = vertex();
                    if (trial % 6 == 1) {
                        const QfpConvexHullHalfEdge& e = hull->halfEdges[rng() % hull->halfEdgeCount];
                        target = QfV3Add(hull->vertices[e.from],
                                         QfV3Scale(QfV3Sub(hull->vertices[e.to], hull->vertices[e.from]), unit(rng)));
                    }
                    a = {far(rng), far(rng), far(rng)};
                    // The end lies 1 to 2 times as far as the target, so the segment always passes
                    // through it.
                    b = QfV3Add(a, QfV3Scale(QfV3Sub(target, a), 1.0f + unit(rng)));
                    break;
                }
                case 2: {  // parallel to a face, just inside or just outside the rounding
                    const uint32_t f = rng() % hull->faceCount;
                    const QfpConvexHullHalfEdge& e = hull->halfEdges[hull->faceEdgeStarts[f]];
                    const QfVector3 along = QfV3Sub(hull->vertices[e.to], hull->vertices[e.from]);
                    // Alternates every six trials between 0.05 below and 0.05 above the radius.
                    // With radius 0 the lower height is not positive, and the trial is skipped
                    // before it is counted.
                    const float height = radius + (trial % 12 < 6 ? -0.05f : 0.05f);
                    if (height <= 0.0f) continue;
                    // The midpoint of the face's first edge, lifted along the face normal. The
                    // segment runs eight edge lengths each way parallel to that edge, so it stays
                    // at that height over the face plane.
                    const QfVector3 mid = QfV3Add(QfV3Scale(QfV3Add(hull->vertices[e.from], hull->vertices[e.to]), 0.5f),
                                                  QfV3Scale(hull->faceNormals[f], height));
                    a = QfV3Sub(mid, QfV3Scale(along, 8.0f));
                    b = QfV3Add(mid, QfV3Scale(along, 8.0f));
                    break;
                }
                case 3: {  // starting inside the core hull, or inside the rounding
                    a = interior();
                    // With rounding, half of these trials move the start almost onto a face vertex
                    // and lift it by half the radius along the face normal. That keeps it within
                    // the rounding of the core hull.
                    if (radius > 0.0f && trial % 12 == 3) {
                        const uint32_t f = rng() % hull->faceCount;
                        const QfVector3& on = hull->vertices[hull->halfEdges[hull->faceEdgeStarts[f]].from];
                        a = QfV3Add(QfV3Add(QfV3Scale(a, 0.01f), QfV3Scale(on, 0.99f)),
                                    QfV3Scale(hull->faceNormals[f], 0.5f * radius));
                    }
                    b = {far(rng), far(rng), far(rng)};
                    break;
                }
                case 4: {  // zero length, near the hull
                    const QfVector3 v = vertex();
                    // Only x gets the extra 0.3 spread, so the zero-length segment may sit inside
                    // or outside the rounding around a vertex.
                    a = {v.x + 2 * radius * (unit(rng) - 0.5f) + 0.3f * (unit(rng) - 0.5f),
                         v.y + 2 * radius * (unit(rng) - 0.5f), v.z + 2 * radius * (unit(rng) - 0.5f)};
                    b = a;
                    break;
                }
                default:  // random, near or far
                    a = {far(rng), far(rng), far(rng)};
                    // Scales an interior point by a factor in [0, 2), so the end lands inside,
                    // near or beyond the hull.
                    b = QfV3Scale(interior(), 2.0f * unit(rng));
                    break;
                }
                float closest = 0.0f;
                const float first = FirstWithin(hull, a, b, radius, &closest);
                QfpSegmentHit hit{};
                hit.fraction = -1.0f;
                const int32_t answer = QfpConvexClass.segmentQuery(volume, &a, &b, &hit);
                const float length = std::sqrt(QfV3Dot(QfV3Sub(b, a), QfV3Sub(b, a)));
                // Grazing passes may go either way within rounding.
                if (std::fabs(closest - radius) < 2e-3f) continue;
                ++checked;
                if (first < 0.0f) {
                    ++misses;
                    EXPECT_EQ(answer, 0) << "trial " << trial << " hit at " << hit.fraction;
                    continue;
                }
                ++hits;
                ASSERT_EQ(answer, 1) << "trial " << trial << " first " << first;
                EXPECT_NEAR(hit.fraction * length, first * length, 2e-3f) << "trial " << trial;
                // For entries from outside, the hit point must lie at the radius from the core
                // hull.
                if (first > 0.0f) {
                    EXPECT_NEAR(HullDistance(hull, hit.point), radius, 2e-3f) << "trial " << trial;
                }
            }
        }
    }
    // Lower bounds confirm that the mix of segment kinds produced enough hits and misses.
    EXPECT_GT(hits, 2500);
    EXPECT_GT(misses, 600);
    EXPECT_GT(checked, 3500);
}

// Signed distance (negative inside) from x to the core hull, in double.
double ExactHullDistance(const QfpConvexHull* hull, const qfptest::D3& x) {
    using qfptest::D3;
    const auto at = [&](uint16_t v) { return qfptest::ToD3(hull->vertices[v]); };
    // The largest signed plane distance is the exact signed distance inside a convex hull, so a
    // value at or below 0 is returned as it stands.
    double deepest = -1e300;
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        const D3 n = qfptest::ToD3(hull->faceNormals[f]);
        deepest = std::max(deepest, qfptest::Dot(n, x - at(hull->halfEdges[hull->faceEdgeStarts[f]].from)));
    }
    if (deepest <= 0) return deepest;
    double nearest = 1e300;
    // Outside, the same face-prism and edge search as HullDistance is done in double, so the
    // reference is not limited by float rounding.
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        const D3 n = qfptest::ToD3(hull->faceNormals[f]);
        const double d = qfptest::Dot(n, x - at(hull->halfEdges[hull->faceEdgeStarts[f]].from));
        bool within = d > 0;
        for (uint32_t i = hull->faceEdgeStarts[f]; within && i < hull->faceEdgeStarts[f + 1]; ++i) {
            const D3 a = at(hull->halfEdges[i].from);
            within = qfptest::Dot(qfptest::Cross(at(hull->halfEdges[i].to) - a, n), x - a) <= 0;
        }
        if (within) nearest = std::min(nearest, d);
    }
    for (uint32_t i = 0; i < hull->halfEdgeCount; ++i) {
        const D3 a = at(hull->halfEdges[i].from), ab = at(hull->halfEdges[i].to) - a;
        const double t = std::clamp(qfptest::Dot(x - a, ab) / qfptest::Dot(ab, ab), 0.0, 1.0);
        nearest = std::min(nearest, qfptest::Length(x - (a + ab * t)));
    }
    return nearest;
}

// Sharp corners met exactly, and hulls far from the origin, against the
// exact distance along the segment (convex along a line: a ternary search
// for its least value, a bisection for the entry): lines through a vertex
// or an edge point from near and from 1e4 away, starts exactly on a vertex,
// an edge or a face heading anywhere, and starts inside the rounding. A
// start on the surface of a sharp hull heading inside is a hit at once; a
// line through a vertex into the hull is a hit there.
TEST_F(ConvexVolume, SegmentsThroughSharpCornersAndFarFromTheOriginMatchTheExactDistance) {
    using qfptest::D3;
    struct Shape {
        std::vector<QfVector3> points;
        float radius;
    };
    std::vector<Shape> shapes;
    std::vector<QfVector3> away = RandomCloud(7, 12, 0);
    // Moves the same cloud by (1000, -2000, 500), so the coordinates are large next to the hull's
    // size.
    for (QfVector3& p : away) p = {p.x + 1000, p.y - 2000, p.z + 500};
    // Four point sets, each sharp and with a 0.01 radius: eight shapes.
    for (const float radius : {0.0f, 0.01f}) {
        shapes.push_back({away, radius});
        shapes.push_back({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2f, 0.2f, 6}}, radius});
        shapes.push_back({RandomCloud(903, 14, 0), radius});
        shapes.push_back({RandomCloud(905, 20, 2), radius});
    }
    int hits = 0, misses = 0;
    for (size_t c = 0; c < shapes.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "shape " << c);
        QfpVolume* volume = Keep(MakeConvex(shapes[c].points, shapes[c].radius));
        ASSERT_NE(volume, nullptr);
        const QfpConvexHull* hull = volume->shape.hull;
        const double r = shapes[c].radius;
        std::mt19937 rng(static_cast<unsigned>(c) + 77);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::normal_distribution<double> normal;
        const auto direction = [&] {
            const D3 d{normal(rng), normal(rng), normal(rng)};
            return d * (1 / qfptest::Length(d));
        };
        const auto vertex = [&] { return qfptest::ToD3(hull->vertices[rng() % hull->vertexCount]); };
        const auto edgePoint = [&] {
            const QfpConvexHullHalfEdge& e = hull->halfEdges[rng() % hull->halfEdgeCount];
            const D3 a = qfptest::ToD3(hull->vertices[e.from]);
            return a + (qfptest::ToD3(hull->vertices[e.to]) - a) * unit(rng);
        };
        const auto facePoint = [&] {
            const uint32_t f = rng() % hull->faceCount;
            D3 sum{0, 0, 0};
            double weights = 0;
            for (uint32_t i = hull->faceEdgeStarts[f]; i < hull->faceEdgeStarts[f + 1]; ++i) {
                const double weight = unit(rng);
                sum = sum + qfptest::ToD3(hull->vertices[hull->halfEdges[i].from]) * weight;
                weights += weight;
            }
            return sum * (1 / weights);
        };
        // The bounding-sphere radius sets the scale for distances from the hull.
        const double size = hull->sphere.radius;
        for (int trial = 0; trial < 150; ++trial) {
            // Every third trial starts 1e4 hull sizes away; the rest start 3 sizes away.
            const double reach = (trial % 3 == 0 ? 1e4 : 3) * size;
            D3 a{}, b{};
            switch (trial % 5) {
            case 0:
            case 1: {  // exactly through a vertex or an edge point
                const D3 target = trial % 5 == 0 ? vertex() : edgePoint();
                a = target + direction() * reach;
                // The end lies 0.1 to 1.1 times the start-to-target span beyond the target, so the
                // line passes exactly through the vertex or edge point.
                b = target + (target - a) * (0.1 + unit(rng));
                break;
            }
            case 2: {  // from exactly on a face, an edge or a vertex
                // This case runs on trials 2, 7, 12 and so on, whose remainders by 3 cycle through
                // 2, 1 and 0, so all three start kinds occur.
                const int on = trial % 3;
                a = on == 0 ? facePoint() : on == 1 ? edgePoint() : vertex();
                b = a + direction() * (3 * size);
                break;
            }
            case 3:  // from inside the rounding of a vertex
                // A start within the radius of a vertex lies inside the rounding, or in the core
                // when the radius is 0.
                a = vertex() + direction() * (r * unit(rng));
                b = a + direction() * (2 * size);
                break;
            default:  // random, near or far
                a = qfptest::ToD3(hull->sphere.centre) + direction() * reach;
                b = qfptest::ToD3(hull->sphere.centre) + direction() * (1.5 * size * unit(rng));
                break;
            }
            // Rounds both ends to float and back, so the reference measures exactly the segment
            // the query receives.
            const QfVector3 fa = qfptest::ToF3(a), fb = qfptest::ToF3(b);
            a = qfptest::ToD3(fa);
            b = qfptest::ToD3(fb);
            const auto distance = [&](double s) { return ExactHullDistance(hull, a + (b - a) * s); };
            const double middle = LeastAlong(distance, 100);
            const double least = std::min({distance(middle), distance(0), distance(1)});
            const double length = qfptest::Length(b - a);
            const double scale = std::max({size, qfptest::Length(a), qfptest::Length(b)});
            // The tolerance grows with the largest magnitude involved and is at least 3e-3. A
            // scale of 1e4 gives 2e-6 * 1e4 = 0.02.
            const double tolerance = std::max(3e-3, 2e-6 * scale);
            if (std::fabs(least - r) < tolerance) continue;  // grazing: rounding decides
            QfpSegmentHit hit{};
            const int32_t answer = QfpConvexClass.segmentQuery(volume, &fa, &fb, &hit);
            if (least > r) {
                ++misses;
                EXPECT_EQ(answer, 0) << "trial " << trial << " hit at " << hit.fraction;
                continue;
            }
            double first = 0;
            // The entry stays 0 when the start is already within r; otherwise it is bisected
            // before the least point.
            if (distance(0) > r) first = FirstAtMost(distance, r, middle, 100);
            ++hits;
            ASSERT_EQ(answer, 1) << "trial " << trial << " first " << first;
            EXPECT_NEAR(hit.fraction * length, first * length, tolerance) << "trial " << trial;
        }
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 120);
}

// An end at infinity or not a number meets nothing.
TEST_F(ConvexVolume, SegmentsWithEndsAtInfinityOrNotANumberMiss) {
    QfpVolume* cube = Keep(MakeConvex(BoxCorners(1, 1, 1), 0.1f));
    // Each of NaN, +infinity and -infinity is placed in every coordinate of either end. Axes 0 to
    // 2 are the first end and 3 to 5 the second, while the other coordinates still cross the cube
    // along z.
    const float odd[] = {NAN, INFINITY, -INFINITY};
    for (const float x : odd) {
        for (int axis = 0; axis < 6; ++axis) {
            QfVector3 ends[2] = {{0.2f, 0.3f, 5}, {0.2f, 0.3f, -5}};
            float* slot = axis < 3 ? &ends[0].x : &ends[1].x;
            slot[axis % 3] = x;
            QfpSegmentHit hit{};
            EXPECT_EQ(QfpConvexClass.segmentQuery(cube, &ends[0], &ends[1], &hit), 0) << x << " at " << axis;
        }
    }
}


}  // namespace
