#include "physics/gjk/gjk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <future>
#include <random>
#include <vector>

#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/primitive_pair.h"
#include "physics/gjk/gjk_cases.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/convex.h"
#include "physics/volume/volume_plane.h"
#include "physics/volume/volume_stubs.h"
#include "tests/physics/physics_test_engine.h"
#include "tests/physics/qhull/hull_cloud.h"
#include "tests/physics/reference_frames.h"
#include "tests/physics/shape_reference.h"

namespace gjk_distance_test {

using qfptest::D3;

// A convex volume over the hull of points, with the points kept for the
// brute-force reference.
struct Shape {
    QfpVolume* volume;
    std::vector<QfVector3> points;
};

std::vector<QfVector3> Tetrahedron(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (;;) {
        std::vector<QfVector3> p;
        for (int i = 0; i < 4; ++i) p.push_back({unit(rng), unit(rng), unit(rng)});
        const QfVector3 n = QfV3Cross(QfV3Sub(p[1], p[0]), QfV3Sub(p[2], p[0]));
        if (std::fabs(QfV3Dot(n, QfV3Sub(p[3], p[0]))) > 0.2f) return p;
    }
}

// Points on the unit sphere along `count` spread directions (a golden spiral).
std::vector<QfVector3> SphereDirections(int count, float radius) {
    std::vector<QfVector3> p;
    for (int i = 0; i < count; ++i) {
        const float z = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        const float r = std::sqrt(1.0f - z * z);
        const float a = 2.399963f * static_cast<float>(i);
        p.push_back({radius * r * std::cos(a), radius * r * std::sin(a), radius * z});
    }
    return p;
}

D3 NearestOnSegment(D3 p, D3 a, D3 b) {
    const D3 ab = b - a;
    const double len = qfptest::Dot(ab, ab);
    const double t = len > 0 ? std::clamp(qfptest::Dot(p - a, ab) / len, 0.0, 1.0) : 0.0;
    return a + ab * t;
}

// Distance between segments: the closest parameters of the two lines,
// clamped to the segments (each clamp redone against the other segment).
double SegmentDistance(D3 p1, D3 q1, D3 p2, D3 q2) {
    const D3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = qfptest::Dot(d1, d1), e = qfptest::Dot(d2, d2), f = qfptest::Dot(d2, r);
    const double c = qfptest::Dot(d1, r), b = qfptest::Dot(d1, d2), denom = a * e - b * b;
    double s = denom > 1e-15 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    double t = (b * s + f) / e;
    if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
    } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
    }
    return qfptest::Length((p1 + d1 * s) - (p2 + d2 * t));
}

// Exact distance of two disjoint convex hulls: the least over every vertex
// against every triangle of the other's points and every segment against
// every segment. All of those lie inside the hulls, and the closest features
// are among them.
double BruteDistance(const std::vector<D3>& a, const std::vector<D3>& b) {
    double best = 1e30;
    auto vertexTriangles = [&](const std::vector<D3>& v, const std::vector<D3>& t) {
        for (size_t i = 0; i < t.size(); ++i)
            for (size_t j = i + 1; j < t.size(); ++j)
                for (size_t k = j + 1; k < t.size(); ++k) {
                    if (qfptest::Length(qfptest::Cross(t[j] - t[i], t[k] - t[i])) < 1e-9) continue;
                    for (const D3& p : v) best = std::min(best, qfptest::RoundedTriangleField(p, t[i], t[j], t[k], 0));
                }
    };
    vertexTriangles(a, b);
    vertexTriangles(b, a);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = i + 1; j < a.size(); ++j)
            for (size_t k = 0; k < b.size(); ++k)
                for (size_t l = k + 1; l < b.size(); ++l) best = std::min(best, SegmentDistance(a[i], a[j], b[k], b[l]));
    return best;
}

std::vector<D3> Placed(const std::vector<QfVector3>& points, const QfMatrix& frame) {
    std::vector<D3> out;
    for (const QfVector3& p : points) {
        QfVector3 w;
        QfVector3TransformPoint(&w, &p, &frame);
        out.push_back(qfptest::ToD3(w));
    }
    return out;
}

QfMatrix RandomFrame(std::mt19937& rng, QfVector3 pos) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    return qfptest::FrameOfQuaternion(normal(rng), normal(rng), normal(rng), normal(rng), pos);
}

QfMatrix Translation(QfVector3 pos) { return qfptest::FrameOfQuaternion(0, 0, 0, 1, pos); }

class GjkDistance : public qfptest::PhysicsEngineTest {
protected:
    void SetUp() override {
        qfptest::PhysicsEngineTest::SetUp();
        QfpGjkResetStats();
    }
    void TearDown() override {
        for (QfpVolume* volume : volumes_) QfpVolumeDestroy(volume);
        qfptest::PhysicsEngineTest::TearDown();
    }
    QfpVolume* Keep(QfpVolume* volume) {
        volumes_.push_back(volume);
        return volume;
    }
    QfpVolume* NewVolume() {
        return static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    }
    Shape Convex(const std::vector<QfVector3>& points, float radius = 0.0f) {
        QfpConvexHull* hull = qfptest::BuildHull(points);
        EXPECT_NE(hull, nullptr);
        QfpVolume* volume = Keep(NewVolume());
        QfpVolumeInit(volume, &QfpConvexClass);
        volume->shape.hull = hull;
        QfpVolumeSetRadius(volume, radius);
        return {volume, points};
    }
    QfpVolume* Plane() {
        QfpVolume* volume = Keep(NewVolume());
        QfpVolumeInit(volume, &QfpPlaneClass);
        return volume;
    }
    std::vector<QfpVolume*> volumes_;
};

TEST_F(GjkDistance, TheSubsetTableListsSubsetsByDecreasingSize) {
    const std::uint8_t seven[] = {7, 3, 5, 6, 1, 2, 4, 0};
    const std::uint8_t fifteen[] = {15, 7, 11, 13, 14, 3, 5, 6, 9, 10, 12, 1, 2, 4, 8, 0};
    EXPECT_TRUE(std::equal(seven, seven + 8, QfpGjkSubsetCases(7)));
    EXPECT_TRUE(std::equal(fifteen, fifteen + 16, QfpGjkSubsetCases(15)));
    EXPECT_EQ(QfpGjkSubsetCases(0)[0], 0);
    const std::uint8_t ten[] = {10, 2, 8, 0};
    EXPECT_TRUE(std::equal(ten, ten + 4, QfpGjkSubsetCases(10)));
}

TEST_F(GjkDistance, DistancesOfRandomPlacementsMatchTheBruteForceMinimum) {
    std::mt19937 rng(4401);
    const std::vector<QfVector3> cube = qfptest::BoxCorners(0.5f, 0.5f, 0.5f);
    const std::vector<QfVector3> slab = qfptest::BoxCorners(1.0f, 0.3f, 0.6f);
    const Shape shapes[] = {Convex(cube), Convex(slab), Convex(Tetrahedron(rng)), Convex(Tetrahedron(rng)),
                            Convex(SphereDirections(16, 0.8f))};
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> gap(0.05f, 2.5f);
    int checked = 0;
    double worst = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const Shape& a = shapes[trial % 5];
        const Shape& b = shapes[(trial / 5) % 5];
        QfVector3 dir{unit(rng), unit(rng), unit(rng)};
        QfpMathNormalize(&dir, &dir);
        const QfMatrix frameB = RandomFrame(rng, {0.3f * unit(rng), 0.3f * unit(rng), 0.3f * unit(rng)});
        const QfMatrix frameA = RandomFrame(rng, QfV3Scale(dir, 2.0f + gap(rng)));
        const double reference = BruteDistance(Placed(a.points, frameA), Placed(b.points, frameB));
        if (reference < 0.01) continue;  // overlapping or touching: not a distance case
        QfpGjkEnds ends;
        QfpGjkEndsOfVolumes(&ends, a.volume, &frameA, b.volume, &frameB);
        QfpGjkSimplex simplex;
        QfVector3 normal;
        float offset = 0, distance = 0;
        ASSERT_EQ(QfpGjkDistance(&ends, nullptr, 100.0f, &simplex, &normal, &offset, &distance, 1.0f), qfpGJKDONE)
            << trial;
        worst = std::max(worst, std::fabs(distance - reference));
        // The run stops once its lower bound is within 1% of the distance.
        EXPECT_NEAR(distance, reference, std::max(1e-4, 0.01 * reference)) << trial;
        EXPECT_NEAR(QfV3Dot(normal, normal), 1.0f, 1e-4f);
        const QfVector3 closestNormal = normal;
        // Beyond the margin the separation test stops at the first gap that
        // proves it: never more than the distance, never within the margin.
        float separation = 0;
        ASSERT_EQ(QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f), 1);
        EXPECT_LE(separation, reference + 1e-4) << trial;
        EXPECT_GT(separation, 0.01f) << trial;
        // Moved along the normal to a gap of 0.004 (inside the margin), the
        // separation is the gap.
        const QfVector3 towards = QfV3Scale(closestNormal, -static_cast<float>(reference - 0.004));
        QfMatrix nearA = frameA;
        nearA.pos = QfV3Add(nearA.pos, towards);
        const double nearReference = BruteDistance(Placed(a.points, nearA), Placed(b.points, frameB));
        QfpGjkEndsOfVolumes(&ends, a.volume, &nearA, b.volume, &frameB);
        ASSERT_EQ(QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f), 1);
        if (nearReference < 0.0099) {
            // Reported as the last gap along the search direction: a lower
            // bound whose float error grows as the shapes come close.
            EXPECT_LE(separation, nearReference + 1e-4) << trial;
            EXPECT_NEAR(separation, nearReference, 1e-3) << trial;
        }
        ++checked;
    }
    EXPECT_GT(checked, 40);
    EXPECT_EQ(QfpGjkGetStats()->failedRuns, 0u);
    RecordProperty("worst_error", std::to_string(worst));
}

TEST_F(GjkDistance, AHullOnAPlaneMeasuresItsLowestPointInEitherOrder) {
    std::mt19937 rng(4402);
    const Shape cube = Convex(qfptest::BoxCorners(0.5f, 0.5f, 0.5f), 0.05f);
    QfpVolume* plane = Plane();
    QfpVolumeSetRadius(plane, 0.02f);
    const QfMatrix planeFrame = Translation({0.0f, 0.0f, 0.25f});
    for (int trial = 0; trial < 10; ++trial) {
        const QfMatrix frame = RandomFrame(rng, {0.2f, -0.1f, 1.5f});
        double lowest = 1e30;
        for (const D3& p : Placed(cube.points, frame)) lowest = std::min(lowest, p.z);
        const double expected = lowest - 0.25 - 0.05 - 0.02;
        QfVector3 normal;
        float offset = 0, separation = 0;
        QfpGjkEnds ends;
        // Plane as end B: the normal is its third axis.
        QfpGjkEndsOfVolumes(&ends, cube.volume, &frame, plane, &planeFrame);
        ASSERT_EQ(QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f), 1);
        EXPECT_NEAR(separation, expected, 1e-5);
        EXPECT_NEAR(normal.z, 1.0f, 1e-6f);
        EXPECT_NEAR(offset, 0.25 + 0.02 + 0.5 * expected, 1e-5);
        // Plane as end A: the normal points from the hull to the plane.
        QfpGjkEndsOfVolumes(&ends, plane, &planeFrame, cube.volume, &frame);
        ASSERT_EQ(QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f), 1);
        EXPECT_NEAR(separation, expected, 1e-5);
        EXPECT_NEAR(normal.z, -1.0f, 1e-6f);
        EXPECT_NEAR(offset, -(0.25 + 0.02 + 0.5 * expected), 1e-5);
    }
}

TEST_F(GjkDistance, FarSpheresEndApartAtTheFirstIterationBeyondTheBound) {
    const Shape a = Convex(SphereDirections(60, 1.0f));
    const Shape b = Convex(SphereDirections(60, 1.0f));
    // Far along the first search direction: its first gap is already too big.
    const QfVector3 first{0.5f, 0.6f, 0.6244998f};
    const QfMatrix frameA = Translation(QfV3Scale(first, 10.0f));
    const QfMatrix frameB = Translation({0, 0, 0});
    QfpGjkEnds ends;
    QfpGjkEndsOfVolumes(&ends, a.volume, &frameA, b.volume, &frameB);
    QfpGjkSimplex simplex;
    QfVector3 normal;
    float offset = 0, distance = 0;
    EXPECT_EQ(QfpGjkDistance(&ends, nullptr, 3.0f, &simplex, &normal, &offset, &distance, 1.0f), qfpGJKAPART);
    EXPECT_EQ(normal.x, first.x);
    EXPECT_EQ(normal.z, first.z);
    EXPECT_GT(distance, 3.0f);
    EXPECT_GE(distance, 8.0f - 1e-4f);  // the hulls lie inside their unit spheres
    EXPECT_LE(distance, 8.1f);
    // With room for the gap the same pair converges to it.
    EXPECT_EQ(QfpGjkDistance(&ends, nullptr, 20.0f, &simplex, &normal, &offset, &distance, 1.0f), qfpGJKDONE);
    // The hulls lie inside their unit spheres, by less than 0.05.
    EXPECT_GE(distance, 8.0f - 1e-4f);
    EXPECT_LE(distance, 8.1f);
    EXPECT_NEAR(offset, 5.0f, 0.05f);
}

TEST_F(GjkDistance, RoundedShapesPutTheContactPlaneMidwayBetweenTheirSurfaces) {
    const Shape a = Convex(qfptest::BoxCorners(0.5f, 0.5f, 0.5f), 0.1f);
    const Shape b = Convex(qfptest::BoxCorners(0.5f, 0.5f, 0.5f), 0.05f);
    const QfMatrix frameB = Translation({0, 0, 0});
    // B's rounded surface is at x = 0.55; A's at its centre - 0.6.
    for (const float gap : {0.004f, -0.1f}) {
        const QfMatrix frameA = Translation({1.15f + gap, 0.0f, 0.0f});
        QfpGjkEnds ends;
        QfpGjkEndsOfVolumes(&ends, a.volume, &frameA, b.volume, &frameB);
        QfVector3 normal;
        float offset = 0, separation = 0;
        ASSERT_EQ(QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f), 1);
        EXPECT_NEAR(separation, gap, 1e-3f);
        EXPECT_NEAR(normal.x, 1.0f, 1e-3f);
        EXPECT_NEAR(offset, 0.55f + 0.5f * gap, 1e-3f);
    }
}

TEST_F(GjkDistance, AnItemPairWithinTheMarginGetsItsNormalAndBothFeatures) {
    const Shape a = Convex(qfptest::BoxCorners(0.5f, 0.5f, 0.5f));
    const Shape b = Convex(qfptest::BoxCorners(0.5f, 0.5f, 0.5f));
    QfMatrix frameA = Translation({0.1f, 0.2f, 1.004f});
    QfMatrix frameB = Translation({0, 0, 0});
    QfpPrimitiveItem itemA{{a.volume, qfpREFSTATIC}, a.volume, 0, &frameA};
    QfpPrimitiveItem itemB{{b.volume, qfpREFSTATIC}, b.volume, 0, &frameB};
    const QfpPrimitiveItemPair pair{&itemA, &itemB};
    QfpVector4 pool[16];
    QfpPrimitivePair candidate{};
    candidate.a.feature.points = pool;
    ASSERT_EQ(QfpGjkTestPair(&pair, 0.01f, &candidate, 1.0f), 1);
    EXPECT_NEAR(candidate.separation, 0.004f, 1e-4f);
    EXPECT_NEAR(candidate.normal.z, 1.0f, 1e-4f);
    EXPECT_NEAR(candidate.planeOffset, 0.502f, 1e-4f);
    // Face against face: A's bottom and B's top, four points each.
    EXPECT_EQ(candidate.a.feature.count, 4);
    EXPECT_EQ(candidate.b.feature.count, 4);
    for (int k = 0; k < candidate.a.feature.count; ++k) EXPECT_NEAR(candidate.a.feature.points[k].v.z, 0.504f, 1e-5f);
    for (int k = 0; k < candidate.b.feature.count; ++k) EXPECT_NEAR(candidate.b.feature.points[k].v.z, 0.5f, 1e-5f);
    // Beyond the margin: no candidate.
    frameA.pos.z = 1.02f;
    EXPECT_EQ(QfpGjkTestPair(&pair, 0.01f, &candidate, 1.0f), 0);
}

struct OverlapCase {
    const char* name;
    float halfA, halfB;  // cube half extents
    QfVector3 posA;      // B at the origin
    float radiusA, radiusB;
    double overlap;  // of the rounded shapes along the box-centre direction
    double plane;    // the contact plane's offset: midway between the surfaces
};

TEST_F(GjkDistance, OverlapDepthsMatchTheTrueOverlap) {
    const OverlapCase cases[] = {
        {"cubes_x", 0.5f, 0.5f, {0.9f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.1, 0.45},
        {"cubes_deep", 0.5f, 0.5f, {0.6f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.4, 0.3},
        {"cubes_z_rounded", 0.5f, 1.0f, {0.0f, 0.0f, 1.4f}, 0.05f, 0.05f, 0.2, 0.95},
        {"cubes_shallow", 1.0f, 1.0f, {0.0f, 1.99f, 0.0f}, 0.0f, 0.0f, 0.01, 0.995},
        {"cubes_offset_y", 0.5f, 0.5f, {0.0f, 0.8f, 0.3f}, 0.0f, 0.0f, 0.2, 0.4},
    };
    for (const OverlapCase& c : cases) {
        const Shape a = Convex(qfptest::BoxCorners(c.halfA, c.halfA, c.halfA), c.radiusA);
        const Shape b = Convex(qfptest::BoxCorners(c.halfB, c.halfB, c.halfB), c.radiusB);
        const QfMatrix frameA = Translation(c.posA), frameB = Translation({0, 0, 0});
        QfpGjkEnds ends;
        QfpGjkEndsOfVolumes(&ends, a.volume, &frameA, b.volume, &frameB);
        QfVector3 normal;
        float offset = 0, separation = 0;
        ASSERT_EQ(QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f), 1) << c.name;
        EXPECT_NEAR(separation, -c.overlap, 0.01) << c.name;
        EXPECT_NEAR(offset, c.plane, 0.01) << c.name;
        EXPECT_GT(QfV3Dot(normal, c.posA), 0.0f) << c.name;
    }
    // Two balls (hulls of 60 directions) overlapping along their centre line.
    const Shape a = Convex(SphereDirections(60, 1.0f)), b = Convex(SphereDirections(60, 1.0f));
    const QfMatrix frameA = Translation({1.2f, 0.9f, 0.0f}), frameB = Translation({0, 0, 0});
    QfpGjkEnds ends;
    QfpGjkEndsOfVolumes(&ends, a.volume, &frameA, b.volume, &frameB);
    QfVector3 normal;
    float offset = 0, separation = 0;
    ASSERT_EQ(QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f), 1);
    // The overlap of the two point sets along the line between the box centres.
    QfpBoundingBox boxA, boxB;
    QfpVolumeGetBBoxInFrame(a.volume, &frameA, 0, &boxA);
    QfpVolumeGetBBoxInFrame(b.volume, &frameB, 0, &boxB);
    QfVector3 d = QfV3Sub(QfV3Add(boxA.upper, boxA.lower), QfV3Add(boxB.upper, boxB.lower));
    QfpMathNormalize(&d, &d);
    double lowA = 1e30, highB = -1e30;
    for (const D3& p : Placed(a.points, frameA)) lowA = std::min(lowA, qfptest::Dot(p, qfptest::ToD3(d)));
    for (const D3& p : Placed(b.points, frameB)) highB = std::max(highB, qfptest::Dot(p, qfptest::ToD3(d)));
    // Measured along the normal found, which leaves at most the overlap
    // along the centre line; the points agree with it along that normal.
    EXPECT_GE(separation, lowA - highB - 1e-4);
    EXPECT_LE(separation, lowA - highB + 0.05);
    double lowN = 1e30, highN = -1e30;
    for (const D3& p : Placed(a.points, frameA)) lowN = std::min(lowN, qfptest::Dot(p, qfptest::ToD3(normal)));
    for (const D3& p : Placed(b.points, frameB)) highN = std::max(highN, qfptest::Dot(p, qfptest::ToD3(normal)));
    EXPECT_NEAR(separation, lowN - highN, 1e-3);
    EXPECT_NEAR(normal.x, 0.8f, 0.05f);
    EXPECT_NEAR(normal.y, 0.6f, 0.05f);
    EXPECT_EQ(QfpGjkGetStats()->failedPairs, 0u);
}

// Classes whose supports no convex shape has: one answers points drawn at
// random, one a point perpendicular to the direction asked (the gap along
// the search direction stays 0 while the simplex spirals in). Neither lets
// a run converge in the usual way, so each run must end by its limits.
std::uint32_t gSeed;
std::int32_t gCalls;
float Draw() {
    gSeed = gSeed * 1664525u + 1013904223u;
    return static_cast<float>(gSeed >> 8) / 16777216.0f - 0.5f;
}
QfVector3* RandomSupport(QfpVolume*, const QfVector3*, QfVector3* point) {
    ++gCalls;
    const float x = Draw(), y = Draw();
    *point = {x, y, Draw()};
    return point;
}
QfVector3* SpinningSupport(QfpVolume*, const QfVector3* direction, QfVector3* point) {
    ++gCalls;
    *point = QfV3Cross(*direction, {0.0f, 0.0f, 1.0f});
    return point;
}
QfVector3* PointSupport(QfpVolume*, const QfVector3*, QfVector3* point) {
    ++gCalls;
    *point = {0.0f, 0.0f, 0.0f};
    return point;
}
QfpBoundingBox* UnitBox(QfpVolume*, const QfMatrix*, std::int32_t, QfpBoundingBox* box) {
    box->upper = {0.5f, 0.5f, 0.5f};
    box->lower = {-0.5f, -0.5f, -0.5f};
    return box;
}
// Centred at (-1, 0, 0): the shift direction from it to a unit box is +x,
// which keeps the spinning supports in their plane.
QfpBoundingBox* ShiftedBox(QfpVolume*, const QfMatrix*, std::int32_t, QfpBoundingBox* box) {
    box->upper = {-0.5f, 0.5f, 0.5f};
    box->lower = {-1.5f, -0.5f, -0.5f};
    return box;
}
// Class records outlive the volumes, which are released at teardown.
QfpVolumeClass FakeClass(QfpVolumeSupportPointFunc support, QfpVolumeBBoxFunc box = UnitBox) {
    QfpVolumeClass c = QfpConvexClass;
    c.supportPoint = support;
    c.boundingBox = box;
    c.release = QfpVolumeStubReleaseOne;
    return c;
}
const QfpVolumeClass gRandomClass = FakeClass(RandomSupport);
const QfpVolumeClass gSpinningClass = FakeClass(SpinningSupport);
const QfpVolumeClass gPointClass = FakeClass(PointSupport, ShiftedBox);

// Runs f on its own thread; a run that does not end in time aborts the
// program (the thread cannot be stopped).
template <typename F>
auto WithTimeout(F f) {
    auto run = std::async(std::launch::async, f);
    if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "a run did not end";
        std::abort();
    }
    return run.get();
}

TEST_F(GjkDistance, ASpiralThatNeverConvergesFailsAndIsCounted) {
    QfpVolume* a = Keep(NewVolume());
    QfpVolume* b = Keep(NewVolume());
    QfpVolumeInit(a, &gSpinningClass);
    QfpVolumeInit(b, &gPointClass);
    QfpGjkEnds ends;
    QfpGjkEndsOfVolumes(&ends, a, nullptr, b, nullptr);
    // A tiny world scale: the tolerance is never reached in 50 iterations.
    const std::int32_t result = WithTimeout([&] {
        gCalls = 0;
        QfpGjkSimplex simplex;
        QfVector3 normal;
        float offset = 0, distance = 0;
        return QfpGjkDistance(&ends, nullptr, 10.0f, &simplex, &normal, &offset, &distance, 1e-12f);
    });
    EXPECT_EQ(result, qfpGJKFAILED);
    EXPECT_LE(gCalls, 2 * 50);
    EXPECT_EQ(QfpGjkGetStats()->failedRuns, 1u);
    EXPECT_EQ(QfpGjkGetStats()->failedPairs, 0u);
    // The separation test tries its four runs, then counts the pair as lost.
    const std::int32_t separated = WithTimeout([&] {
        QfVector3 normal;
        float offset = 0, separation = 0;
        return QfpGjkSeparation(&ends, 1e-14f, &normal, &offset, &separation, 1e-12f);
    });
    EXPECT_EQ(separated, 0);
    EXPECT_EQ(QfpGjkGetStats()->failedRuns, 5u);
    EXPECT_EQ(QfpGjkGetStats()->failedPairs, 1u);
}

TEST_F(GjkDistance, RunsOverRandomSupportsAllEndWithinTheirBudget) {
    QfpVolume* a = Keep(NewVolume());
    QfpVolume* b = Keep(NewVolume());
    QfpVolumeInit(a, &gRandomClass);
    QfpVolumeInit(b, &gRandomClass);
    const QfMatrix frameA = Translation({0.2f, 0.0f, 0.0f});
    QfpGjkEnds ends;
    QfpGjkEndsOfVolumes(&ends, a, &frameA, b, nullptr);
    const std::uint32_t failed = WithTimeout([&] {
        std::uint32_t count = 0;
        for (std::uint32_t seed = 1; seed <= 300; ++seed) {
            gSeed = seed;
            gCalls = 0;
            QfpGjkSimplex simplex;
            QfVector3 normal;
            float offset = 0, distance = 0;
            const std::int32_t r = QfpGjkDistance(&ends, nullptr, 10.0f, &simplex, &normal, &offset, &distance, 1e-9f);
            EXPECT_TRUE(r == qfpGJKFAILED || r == qfpGJKDONE) << seed;
            EXPECT_LE(gCalls, 2 * 50) << seed;
            if (r == qfpGJKFAILED) ++count;
        }
        return count;
    });
    EXPECT_EQ(QfpGjkGetStats()->failedRuns, failed);
}

}  // namespace gjk_distance_test

namespace gjk_distance_test {

TEST_F(GjkDistance, ARunEndingAtItsFirstVertexPutsThePlaneOnThatVertex) {
    const Shape a = Convex(qfptest::BoxCorners(0.01f, 0.01f, 0.01f));
    const Shape b = Convex(qfptest::BoxCorners(0.01f, 0.01f, 0.01f));
    const QfVector3 first{0.5f, 0.6f, 0.6244998f};
    const QfMatrix frameB = Translation({100.0f, 0.0f, 0.0f});
    const QfMatrix frameA = Translation(QfV3Add(frameB.pos, QfV3Scale(first, 995.0f)));
    QfpGjkEnds ends;
    QfpGjkEndsOfVolumes(&ends, a.volume, &frameA, b.volume, &frameB);
    // Apart beyond a small bound, and converged at once under a large one
    // (the first gap is within 1% of it): both before any simplex exists.
    for (const float bound : {10.0f, 1000.0f}) {
        SCOPED_TRACE(bound);
        QfpGjkSimplex simplex;
        std::memset(static_cast<void*>(&simplex), 0xFF, sizeof simplex);  // nothing left from another run
        QfVector3 normal;
        float offset = 0, distance = 0;
        const std::int32_t r = QfpGjkDistance(&ends, nullptr, bound, &simplex, &normal, &offset, &distance, 1.0f);
        EXPECT_EQ(r, bound < 100.0f ? qfpGJKAPART : qfpGJKDONE);
        EXPECT_NEAR(distance, 995.0f - 0.01f * (first.x + first.y + first.z) * 2.0f, 1e-2f);
        // B's support point lies at its box's corner along the normal.
        const float witness = QfV3Dot(first, frameB.pos) + 0.01f * (first.x + first.y + first.z);
        EXPECT_NEAR(offset, witness + 0.5f * distance, 1e-2f);
    }
}

// Inputs that are no shapes at all: coincident volumes overlap by their
// whole size; frames that are not finite give no contact and are counted.
TEST_F(GjkDistance, DegenerateInputsGiveAnAnswerOrACountedFailure) {
    const Shape cubeA = Convex(qfptest::BoxCorners(0.5f, 0.5f, 0.5f));
    const Shape cubeB = Convex(qfptest::BoxCorners(0.5f, 0.5f, 0.5f));
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        QfVector3 posA, posB;
        std::int32_t result;
        float separation;
    };
    const Case cases[] = {
        {"coincident", {0, 0, 0}, {0, 0, 0}, 1, -1.0f},
        {"coincident_away", {5, -7, 3}, {5, -7, 3}, 1, -1.0f},
        {"nan", {nan, 0, 0}, {0, 0, 0}, 0, 0.0f},
        {"infinite", {inf, 0, 0}, {0, 0, 0}, 0, 0.0f},
        {"both_infinite", {0, 0, -inf}, {0, inf, 0}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QfpGjkResetStats();
        const QfMatrix frameA = Translation(c.posA), frameB = Translation(c.posB);
        QfpGjkEnds ends;
        QfpGjkEndsOfVolumes(&ends, cubeA.volume, &frameA, cubeB.volume, &frameB);
        QfVector3 normal;
        float offset = 0, separation = 0;
        const std::int32_t r = WithTimeout(
            [&] { return QfpGjkSeparation(&ends, 0.01f, &normal, &offset, &separation, 1.0f); });
        ASSERT_EQ(r, c.result);
        if (r == 1) {
            EXPECT_NEAR(separation, c.separation, 1e-3f);
            EXPECT_NEAR(QfV3Dot(normal, normal), 1.0f, 1e-4f);
        } else {
            EXPECT_EQ(QfpGjkGetStats()->failedPairs, 1u);
        }
    }
}

}  // namespace gjk_distance_test
