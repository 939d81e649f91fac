// Segment queries of every class at the ends of their input: starts far from
// the shape with ends on, short of and past its surface, and ends that are
// not finite numbers.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/convex.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_capsule.h"
#include "physics/volume/volume_cylinder.h"
#include "physics/volume/volume_plane.h"
#include "physics/volume/volume_sphere.h"
#include "physics/volume/volume_triangle.h"
#include "tests/physics/new_volume.h"
#include "tests/physics/physics_test_engine.h"
#include "tests/physics/qhull/hull_cloud.h"
#include "tests/physics/shape_reference.h"

namespace {

using qfptest::D3;

// Each maker returns a fresh volume from qfptest::NewVolume, or null when that fails, and the test
// destroys it after use; the radius 0.75 matches the sphere's field and bound radius in Shapes.
QfpVolume* MakeSphere() {
    QfpVolume* v = qfptest::NewVolume();
    return v ? QfpSphereInit(v, 0.75f) : nullptr;
}
// Shapes pairs this with the field p.z - radius, so the surface sits at z equal to the radius and
// everything below it is inside: an unbounded solid.
QfpVolume* MakePlane(float radius) {
    QfpVolume* v = qfptest::NewVolume();
    if (v == nullptr) return nullptr;
    QfpVolumeInit(v, &QfpPlaneClass);
    QfpVolumeSetRadius(v, radius);
    return v;
}
// Shapes pairs this with a capsule field whose core runs from z = -1 to z = 1, with radius 0.4,
// hence bound radius 1 + 0.4 = 1.4.
QfpVolume* MakeCapsule() {
    QfpVolume* v = qfptest::NewVolume();
    if (v == nullptr) return nullptr;
    QfpVolumeInit(v, &QfpCapsuleClass);
    v->shape.words[0] = 1.0f;
    QfpVolumeSetRadius(v, 0.4f);
    return v;
}
// The corner of half extents (1, 0.5, 0.25) lies |(1, 0.5, 0.25)| ≈ 1.146 from the centre, hence
// bound radius 1.15 for the sharp box and 1.35 once it is rounded by 0.2.
QfpVolume* MakeBox(float radius) {
    QfpVolume* v = qfptest::NewVolume();
    if (v == nullptr) return nullptr;
    const QfVector3 half{1.0f, 0.5f, 0.25f};
    QfpBoxInit(v, &half);
    QfpVolumeSetRadius(v, radius);
    return v;
}
QfpVolume* MakeCylinder(float h, float R, float r) { return qfptest::NewCylinder(h, R, r); }
// The same box as a hull of its corners, so the convex class answers to the box field; the hull is
// released here when no volume can be had.
QfpVolume* MakeConvexBox(float radius) {
    QfpConvexHull* hull = qfptest::BuildHull(qfptest::BoxCorners(1.0f, 0.5f, 0.25f));
    if (hull == nullptr) return nullptr;
    QfpVolume* v = qfptest::NewVolume();
    if (v == nullptr) {
        QfpConvexHullRelease(hull);
        return nullptr;
    }
    QfpVolumeInit(v, &QfpConvexClass);
    v->shape.hull = hull;
    QfpVolumeSetRadius(v, radius);
    return v;
}
constexpr D3 kA{-1, -0.8, 0.1}, kB{1.2, -0.5, -0.2}, kC{0.1, 1, 0.3};
// One triangle through kA, kB and kC with unit normal n = unit((b - a) x (c - a)); the fourth slot
// of v1 carries the plane offset n·a, and the other fourth slots stay 0.
QfpVolume* MakeTriangle(float radius) {
    QfpVolume* v = qfptest::NewVolume();
    if (v == nullptr) return nullptr;
    QfpVolumeInit(v, &QfpTriangleClass);
    const QfVector3 a = qfptest::ToF3(kA), b = qfptest::ToF3(kB), c = qfptest::ToF3(kC);
    QfVector3 n = QfV3Cross(QfV3Sub(b, a), QfV3Sub(c, a));
    n = QfV3Scale(n, 1 / std::sqrt(QfV3Dot(n, n)));
    QfpTriangleRecord record{};
    record.v0 = {a, 0};
    record.v1 = {b, QfV3Dot(n, a)};
    record.v2 = {c, 0};
    record.normal = {n, 0};
    record.edgeFlags = 15;
    QfpTriangleRecordPut(v, &record);
    QfpVolumeSetRadius(v, radius);
    return v;
}

// One shape under test: its maker, the signed distance field it must agree with (negative inside,
// 0 on the surface), and the scale of where segments start and aim.
struct ShapeCase {
    const char* name;
    QfpVolume* (*make)();
    qfptest::Field field;
    double boundRadius;
};

// Built once, on the first call; each field uses its maker's sizes, e.g. the flat cylinder (half
// height 0.2, radius 1) gets bound radius √(0.2² + 1²) ≈ 1.02.
const std::vector<ShapeCase>& Shapes() {
    static const std::vector<ShapeCase> shapes = {
        {"sphere", MakeSphere, [](D3 p) { return qfptest::Length(p) - 0.75; }, 0.75},
        {"plane", [] { return MakePlane(0.0f); }, [](D3 p) { return p.z; }, 1.0},
        {"rounded plane", [] { return MakePlane(0.3f); }, [](D3 p) { return p.z - 0.3; }, 1.0},
        {"capsule", MakeCapsule, [](D3 p) { return qfptest::CapsuleField(p, 1.0, 0.4); }, 1.4},
        {"sharp box", [] { return MakeBox(0.0f); },
         [](D3 p) { return qfptest::RoundedBoxField(p, {1, 0.5, 0.25}, 0); }, 1.15},
        {"rounded box", [] { return MakeBox(0.2f); },
         [](D3 p) { return qfptest::RoundedBoxField(p, {1, 0.5, 0.25}, 0.2); }, 1.35},
        {"sharp cylinder", [] { return MakeCylinder(1.0f, 0.5f, 0.0f); },
         [](D3 p) { return qfptest::RoundedCylinderField(p, 1.0, 0.5, 0.0); }, 1.12},
        {"flat cylinder", [] { return MakeCylinder(0.2f, 1.0f, 0.0f); },
         [](D3 p) { return qfptest::RoundedCylinderField(p, 0.2, 1.0, 0.0); }, 1.02},
        {"rounded cylinder", [] { return MakeCylinder(0.5f, 1.0f, 0.2f); },
         [](D3 p) { return qfptest::RoundedCylinderField(p, 0.5, 1.0, 0.2); }, 1.32},
        {"sharp convex box", [] { return MakeConvexBox(0.0f); },
         [](D3 p) { return qfptest::RoundedBoxField(p, {1, 0.5, 0.25}, 0); }, 1.15},
        {"rounded convex box", [] { return MakeConvexBox(0.2f); },
         [](D3 p) { return qfptest::RoundedBoxField(p, {1, 0.5, 0.25}, 0.2); }, 1.35},
        {"flat triangle", [] { return MakeTriangle(0.0f); },
         [](D3 p) { return qfptest::RoundedTriangleField(p, kA, kB, kC, 0); }, 1.3},
        {"rounded triangle", [] { return MakeTriangle(0.15f); },
         [](D3 p) { return qfptest::RoundedTriangleField(p, kA, kB, kC, 0.15); }, 1.45},
    };
    return shapes;
}

using SegmentEndsTest = qfptest::PhysicsEngineTest;

// Each shape gets its own seed, counting up from 4301, and 400 far starts; the floors ask for
// enough trials that reach the surface (over 60 past ends), enough clean misses (over 20), and
// fewer than 150 near-tangent or grazing skips.
TEST_F(SegmentEndsTest, FarStartsEndingOnShortOfAndPastTheSurfaceHitOnlyWhereTheyReachIt) {
    std::uint32_t seed = 4301;
    for (const ShapeCase& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        QfpVolume* volume = shape.make();
        ASSERT_NE(volume, nullptr);
        const qfptest::FarEndTally tally =
            qfptest::CompareFarEnds(volume, shape.field, shape.boundRadius, 400, 2e-3, seed++);
        EXPECT_GT(tally.past, 60);
        EXPECT_GT(tally.misses, 20);
        EXPECT_LT(tally.skipped, 150);
        QfpVolumeDestroy(volume);
    }
}

// Any NaN or infinite coordinate at either end must give no hit for every shape; the message
// prints the fraction, which stays 0 from the zeroed hit if the query never writes it.
TEST_F(SegmentEndsTest, EndsThatAreNotFiniteNumbersNeverHit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Ends {
        QfVector3 start, end;
    };
    const Ends cases[] = {
        {{nan, 0, 0}, {0, 0, 0}},     {{0, 0, 0}, {0, nan, 0}},       {{0, 0, -5}, {0, 0, inf}},
        {{0, 0, -inf}, {0, 0, 5}},    {{5, 5, 5}, {-inf, -inf, -inf}}, {{0, 0, nan}, {0, 0, nan}},
        {{0.1f, 0.1f, -5}, {0.1f, 0.1f, inf}}, {{inf, 0, 0}, {-inf, 0, 0}},
    };
    for (const ShapeCase& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        QfpVolume* volume = shape.make();
        ASSERT_NE(volume, nullptr);
        for (const Ends& c : cases) {
            QfpSegmentHit hit{};
            EXPECT_EQ(volume->volumeClass->segmentQuery(volume, &c.start, &c.end, &hit), 0)
                << "(" << c.start.x << " " << c.start.y << " " << c.start.z << ") to (" << c.end.x << " "
                << c.end.y << " " << c.end.z << ") hit at " << hit.fraction;
        }
        QfpVolumeDestroy(volume);
    }
}

} // namespace
