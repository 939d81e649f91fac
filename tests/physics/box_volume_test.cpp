/*
 * Checks the box volume class against the shared volume contract and against closed forms,
 * covering support features and their winding, thickness, projection and face slabs, bounding
 * sphere and box, mass properties, and segment queries. The contract suite builds its boxes
 * through MakeBox, while BoxFixture gives each remaining test a sharp box of half extents (1, 2,
 * 3). Tests may re-initialise that box or give it a radius. Mass properties and segment hits of
 * rounded boxes are compared with the reference distance field, integrated or sampled by the test
 * helpers.
 */
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_box.h"
#include "tests/physics/new_volume.h"
#include "tests/physics/shape_reference.h"
#include "tests/physics/volume_class_contract.h"

namespace {

using qfptest::D3;
using qfptest::VolumeClassContract;
using BoxVolumeTest = qfptest::PhysicsEngineTest;

// Returns null when no volume can be had, so the contract cases see the failure; the radius is
// applied only after QfpBoxInit has set up the box.
QfpVolume* MakeBox(QfVector3 half, float radius) {
    QfpVolume* v = qfptest::NewVolume();
    if (v == nullptr) return nullptr;
    QfpBoxInit(v, &half);
    QfpVolumeSetRadius(v, radius);
    return v;
}
QfpVolume* MakeSharpBox() { return MakeBox({1, 2, 3}, 0); }
QfpVolume* MakeRoundedBox() { return MakeBox({0.5f, 1.5f, 0.25f}, 0.3f); }
// The rotation of 40 degrees about the unnormalised axis (1, 2, 0.5) replaces the frame, and the
// translation is post-concatenated, so the box is turned first and then moved to (1, -2, 0.5).
QfpVolume* MakeFramedBox() {
    QfpVolume* v = MakeBox({1, 0.5f, 2}, 0.1f);
    if (v == nullptr) return nullptr;
    const QfVector3 axis{1, 2, 0.5f};
    QfMatrixRotate(&v->frame, &axis, 40, qfCOMBINEREPLACE);
    const QfVector3 move{1, -2, 0.5f};
    QfMatrixTranslate(&v->frame, &move, qfCOMBINEPOSTCONCAT);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Box, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"sharp", MakeSharpBox, 0},
                                           qfptest::VolumeContractCase{"rounded", MakeRoundedBox, 0},
                                           qfptest::VolumeContractCase{"framed", MakeFramedBox, 0}),
                         qfptest::VolumeContractCaseName);

// A box of half extents (a, b, c) = (1, 2, 3) without radius.
class BoxFixture : public BoxVolumeTest {
protected:
    void SetUp() override {
        BoxVolumeTest::SetUp();
        const QfVector3 half{1, 2, 3};
        QfpBoxInit(&box_, &half);
    }
    alignas(16) QfpVolume box_{};
};

// Normalises (x, y, z); every call here passes a non-zero vector, so n is never 0.
QfVector3 Unit(float x, float y, float z) {
    const float n = std::sqrt(x * x + y * y + z * z);
    return {x / n, y / n, z / n};
}

// One expected support feature: the direction asked, the point count (4 for a face, 2 for an edge,
// 1 for a corner), the feature normal and its first point.
struct FeatureCase {
    QfVector3 direction;
    int count;
    QfVector3 normal;
    QfVector3 first;  // the first point
};

// Both windings are asked for each direction. Unit(0.2, 0.1, 1) leans off +z yet still yields the
// whole +z face with normal (0, 0, 1), while edges and corners report the asked direction itself
// as their normal.
TEST_F(BoxFixture, SupportFeaturesAreFacesEdgesAndCornersInTheirOrder) {
    const float s = std::sqrt(0.5f);
    const FeatureCase cases[] = {
        {{0, 0, 1}, 4, {0, 0, 1}, {1, 2, 3}},
        {{0, 0, -1}, 4, {0, 0, -1}, {1, 2, -3}},
        {{1, 0, 0}, 4, {1, 0, 0}, {1, 2, 3}},
        {{0, -1, 0}, 4, {0, -1, 0}, {1, -2, 3}},
        {Unit(0.2f, 0.1f, 1), 4, {0, 0, 1}, {1, 2, 3}},
        // 45 degrees between x and y: the vertical edge at (+a, +b).
        {{s, s, 0}, 2, {s, s, 0}, {1, 2, -3}},
        {{-s, 0, s}, 2, {-s, 0, s}, {-1, -2, 3}},
        {Unit(1, 1, 1), 1, Unit(1, 1, 1), {1, 2, 3}},
        {Unit(-1, 1, -1), 1, Unit(-1, 1, -1), {-1, 2, -3}},
    };
    for (const FeatureCase& c : cases) {
        for (std::int32_t ccw = 0; ccw <= 1; ++ccw) {
            QfpSupportFeature f{};
            ASSERT_EQ(QfpBoxClass.supportFeature(&box_, ccw, &c.direction, &f), &f);
            ASSERT_EQ(f.count, c.count) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
            EXPECT_EQ(f.points, f.buffer);
            EXPECT_NEAR(f.normal.x, c.normal.x, 1e-6f);
            EXPECT_NEAR(f.normal.y, c.normal.y, 1e-6f);
            EXPECT_NEAR(f.normal.z, c.normal.z, 1e-6f);
            EXPECT_FLOAT_EQ(f.points[0].v.x, c.first.x);
            EXPECT_FLOAT_EQ(f.points[0].v.y, c.first.y);
            EXPECT_FLOAT_EQ(f.points[0].v.z, c.first.z);
            // The offset is the plane distance of the feature, e.g. 3 for the +z face through (1,
            // 2, 3).
            EXPECT_FLOAT_EQ(f.offset, QfV3Dot(f.normal, f.points[0].v));
            if (c.count == 2) {
                // The edge runs from corner - h e to corner + h e.
                const QfVector3 along = QfV3Sub(f.points[1].v, f.points[0].v);
                // For (s, s, 0) the edge runs from (1, 2, -3) to (1, 2, 3), giving along (0, 0, 6)
                // and a dot of 6; for (-s, 0, s) it runs from (-1, -2, 3) to (-1, 2, 3), giving a
                // dot of 4.
                EXPECT_GT(QfV3Dot(along, {1, 1, 1}), 0.0f);
            }
            if (c.count == 4) {
                // A ccw of 1 winds the face counter-clockwise about its normal; a ccw of 0
                // reverses it, so it then turns counter-clockwise about the negated normal.
                EXPECT_EQ(qfptest::TurnsCounterClockwise(f.points, 4, f.normal), ccw == 1);
                EXPECT_EQ(qfptest::TurnsCounterClockwise(f.points, 4, QfV3Negate(f.normal)), ccw == 0);
            }
        }
    }
}

// All six face directions, each asked with ccw set to 1.
TEST_F(BoxFixture, EveryFaceRunsCounterClockwiseSeenFromOutsideWhenAsked) {
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            QfVector3 d{0, 0, 0};
            (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = sign;
            QfpSupportFeature f{};
            QfpBoxClass.supportFeature(&box_, 1, &d, &f);
            ASSERT_EQ(f.count, 4);
            EXPECT_TRUE(qfptest::TurnsCounterClockwise(f.points, 4, d)) << axis << " " << sign;
            // The face starts at (+h_l, +h_m) of its two following axes.
            const QfVector3& p = f.points[0].v;
            // On the x faces the first point's y + z is positive, e.g. 2 + 3 = 5 at the (+b, +c)
            // corner.
            EXPECT_GT(axis == 0 ? p.y + p.z : axis == 1 ? p.z + p.x : p.x + p.y, 0.0f);
        }
    }
}

// With half extents (3, 1, 2) the smallest is 1, so the thickness is 2, and the radius of 0.5 adds
// nothing.
TEST_F(BoxFixture, ThicknessIsTwiceTheSmallestHalfExtentWithoutTheRadius) {
    const QfVector3 half{3, 1, 2};
    QfpBoxInit(&box_, &half);
    QfpVolumeSetRadius(&box_, 0.5f);
    EXPECT_FLOAT_EQ(QfpBoxClass.thickness(&box_), 2.0f);
}

TEST_F(BoxFixture, ProjectionSlabsAndBoundingSphere) {
    const QfVector3 d = Unit(1, -2, 2);
    float lower = 0, upper = 0;
    ASSERT_EQ(QfpBoxClass.projection(&box_, &d, &lower, &upper), 1);
    // The direction is (1, -2, 2) / 3, so the support is the sum of |d_i| h_i = (1 + 4 + 6) / 3 =
    // 11 / 3, and lower is its mirror.
    const float w = (1 * 1 + 2 * 2 + 3 * 2) / 3.0f;
    EXPECT_FLOAT_EQ(upper, w);
    EXPECT_FLOAT_EQ(lower, -w);

    QfMatrix frame{};
    const QfVector3 axis{0, 0, 1};
    QfMatrixRotate(&frame, &axis, 90, qfCOMBINEREPLACE);
    QfpFaceSlab slabs[3];
    QfVector3 edges[3];
    // After a quarter turn about z, each slab axis and edge direction must coincide with the
    // matching frame row, and the bounds stay at plus or minus that half extent.
    ASSERT_EQ(QfpBoxClass.slabs(&box_, &frame, slabs, edges), 1);
    const float halves[3] = {1, 2, 3};
    const QfVector3* rows[3] = {&frame.right, &frame.up, &frame.at};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(slabs[i].lower, -halves[i]);
        EXPECT_FLOAT_EQ(slabs[i].upper, halves[i]);
        EXPECT_FLOAT_EQ(QfV3Dot(slabs[i].axis, *rows[i]), 1.0f);
        EXPECT_FLOAT_EQ(QfV3Dot(edges[i], *rows[i]), 1.0f);
    }
    QfpVolumeSetRadius(&box_, 0.5f);
    QfpSphere sphere{};
    QfpBoxClass.boundingSphere(&box_, &sphere);
    // The corner distance is sqrt(1 + 4 + 9) = sqrt(14), and the radius 0.5 is added on top.
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(14.0f) + 0.5f);
}

// Turned 30 degrees about z, the x reach is cos 30 * 1 + sin 30 * 2, about 0.866 + 1, plus the
// radius 0.25, giving an upper x near 7.116; z keeps 3 + 0.25 about the frame's 2. With a null
// frame the box is axis-aligned at the origin.
TEST_F(BoxFixture, FramedBoundingBoxSumsTheTurnedHalfExtents) {
    QfpVolumeSetRadius(&box_, 0.25f);
    QfMatrix frame{};
    const QfVector3 axis{0, 0, 1};
    QfMatrixRotate(&frame, &axis, 30, qfCOMBINEREPLACE);
    frame.pos = {5, -1, 2};
    QfpBoundingBox box{};
    ASSERT_EQ(QfpBoxClass.boundingBox(&box_, &frame, 0, &box), &box);
    const float c = std::cos(30 * 3.14159265f / 180), s = std::sin(30 * 3.14159265f / 180);
    EXPECT_NEAR(box.upper.x, 5 + c * 1 + s * 2 + 0.25f, 1e-5f);
    EXPECT_NEAR(box.upper.y, -1 + s * 1 + c * 2 + 0.25f, 1e-5f);
    EXPECT_NEAR(box.upper.z, 2 + 3 + 0.25f, 1e-5f);
    EXPECT_NEAR(box.lower.x, 5 - (c * 1 + s * 2 + 0.25f), 1e-5f);
    ASSERT_EQ(QfpBoxClass.boundingBox(&box_, nullptr, 0, &box), &box);
    EXPECT_FLOAT_EQ(box.upper.y, 2.25f);
    EXPECT_FLOAT_EQ(box.lower.z, -3.25f);
}

// The volume is 8abc = 8 * 1 * 2 * 3 = 48, and the moments per unit volume are (b^2 + c^2) / 3 and
// its permutations. centre starts at 9s, so the x check shows that massProperties writes it back
// to the origin.
TEST_F(BoxFixture, SharpMassPropertiesAreTheClosedForm) {
    QfpMassProps props{};
    QfVector3 centre{9, 9, 9};
    EXPECT_FLOAT_EQ(QfpBoxClass.massProperties(&box_, &props, &centre), 48.0f);
    EXPECT_FLOAT_EQ(props.moments.x, (4 + 9) / 3.0f);
    EXPECT_FLOAT_EQ(props.moments.y, (1 + 9) / 3.0f);
    EXPECT_FLOAT_EQ(props.moments.z, (1 + 4) / 3.0f);
    EXPECT_EQ(props.axes.w, 1.0f);
    EXPECT_EQ(centre.x, 0.0f);
}

// The rounded box against Monte-Carlo integration of its distance field:
// 1.5 million samples give the volume and the moments to about 0.3%;
// the tolerance is 1%.
TEST_F(BoxFixture, RoundedMassPropertiesMatchMonteCarloIntegration) {
    struct Case {
        QfVector3 half;
        float r;
    };
    // The third case is a unit cube whose radius equals its half extent.
    for (const Case& c : {Case{{1, 2, 3}, 0.5f}, Case{{0.5f, 0.2f, 1}, 0.4f}, Case{{1, 1, 1}, 1.0f}}) {
        QfpBoxInit(&box_, &c.half);
        QfpVolumeSetRadius(&box_, c.r);
        QfpMassProps props{};
        QfVector3 centre{};
        const float size = QfpBoxClass.massProperties(&box_, &props, &centre);
        const D3 half = qfptest::ToD3(c.half);
        const auto field = [&](D3 p) { return qfptest::RoundedBoxField(p, half, c.r); };
        // Samples are drawn over the core grown by the radius on every side, which is the whole
        // rounded box.
        const qfptest::MonteCarloMass mc =
            qfptest::IntegrateMass(field, half + D3{c.r, c.r, c.r}, 1500000, 107);
        EXPECT_NEAR(size, mc.volume, 0.01 * mc.volume);
        EXPECT_NEAR(props.moments.x, mc.moments.x, 0.01 * mc.moments.x);
        EXPECT_NEAR(props.moments.y, mc.moments.y, 0.01 * mc.moments.y);
        EXPECT_NEAR(props.moments.z, mc.moments.z, 0.01 * mc.moments.z);
    }
}

// A radius of 0.5 around the (1, 2, 3) core puts the +x surface at x = 1.5. The segment from x = 4
// to 0 therefore hits it at (4 - 1.5) / 4 = 0.625, and the one ending at x = 1.6 stops short of
// it. Starts inside the core or the margin report fraction 0 with the nearest face's normal.
TEST_F(BoxFixture, SegmentTable) {
    QfpVolumeSetRadius(&box_, 0.5f);
    const qfptest::SegmentCase cases[] = {
        {"starts in the core", {0.5f, 0, 0}, {5, 5, 5}, 1, 0, {1, 0, 0}},
        {"starts in the core, nearest the -y face", {0, -1.9f, 0.5f}, {5, 5, 5}, 1, 0, {0, -1, 0}},
        {"straight onto the +x face", {4, 0, 0}, {0, 0, 0}, 1, 0.625f, {1, 0, 0}},
        {"starts in the rounded margin", {1.2f, 0, 0}, {5, 0, 0}, 1, 0, {1, 0, 0}},
        {"onto the rounded +x+y edge", {3, 4, 0}, {0, 1, 0}, 1, -1, {0, 0, 0}},
        {"moving away", {3, 0, 0}, {6, 1, 0}, 0, 0, {0, 0, 0}},
        {"stops short", {5, 0, 0}, {1.6f, 0, 0}, 0, 0, {0, 0, 0}},
        // Crosses the face, edge and corner regions of +x+y just outside the margin.
        {"passes outside the margin across regions", {1.9f, -3, 3.6f}, {1.9f, 3, 3.6f}, 0, 0, {0, 0, 0}},
        {"passes the corner outside the margin", {3, 2.9f, -1}, {-3, 2.9f, 5}, 0, 0, {0, 0, 0}},
    };
    qfptest::ExpectSegmentCases(&box_, cases, std::size(cases));
}

TEST_F(BoxFixture, SegmentQueriesAgreeWithTheDistanceField) {
    struct Case {
        QfVector3 half;
        float r;
    };
    // The last case has no radius, so it also covers a sharp box.
    for (const Case& c : {Case{{1, 2, 3}, 0.5f}, Case{{0.5f, 1.5f, 0.25f}, 0.3f}, Case{{1, 0.5f, 2}, 0}}) {
        QfpBoxInit(&box_, &c.half);
        QfpVolumeSetRadius(&box_, c.r);
        const D3 half = qfptest::ToD3(c.half);
        const auto field = [&](D3 p) { return qfptest::RoundedBoxField(p, half, c.r); };
        const qfptest::SegmentTally tally = qfptest::CompareSegmentQueries(&box_, field, 3000, 5, 2e-4, 1071);
        // Each shape must produce enough hits, misses and segments starting inside for the
        // comparison to mean something.
        EXPECT_GT(tally.hits, 250);
        EXPECT_GT(tally.misses, 300);
        EXPECT_GT(tally.inside, 10);
    }
}

} // namespace
