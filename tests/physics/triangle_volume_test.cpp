/*
 * Tests the triangle volume class. It runs the shared class contract on a flat and a rounded
 * triangle and checks that the triangle record overlays the volume's frame area and shape data. It
 * then checks support features, bounds, mass, slabs and segment queries on a 4-by-3 right triangle
 * in the z = 0 plane. Triangles are built by filling a record as a triangle list would and copying
 * it in. Segment queries are also compared with a reference distance field on random rounded
 * triangles.
 */
#include <cmath>
#include <iterator>
#include <cstddef>
#include <random>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_triangle.h"
#include "tests/physics/new_volume.h"
#include "tests/physics/shape_reference.h"
#include "tests/physics/volume_class_contract.h"

namespace {

using qfptest::D3;
using qfptest::VolumeClassContract;
using TriangleTest = qfptest::PhysicsEngineTest;

// A gathered triangle record as a triangle list fills it: vertices, unit
// normal, plane offset, source, index, edge flags.
QfpTriangleRecord Record(QfVector3 a, QfVector3 b, QfVector3 c) {
    QfpTriangleRecord record{};
    // The cross product of the two edges from a, so the normal faces the side from which a, b, c
    // run counter-clockwise.
    QfVector3 n = QfV3Cross(QfV3Sub(b, a), QfV3Sub(c, a));
    n = QfV3Scale(n, 1 / std::sqrt(QfV3Dot(n, n)));
    record.v0 = {a, 0};
    // The plane offset n·a is kept in v1's fourth component; for the fixture triangle the normal
    // is +z and the offset 0.
    record.v1 = {b, QfV3Dot(n, a)};
    record.v2 = {c, 0};
    record.normal = {n, 0};
    // Static, so the source pointer stays valid and non-null after the call; only its address is
    // compared.
    static const int source = 0;
    record.source = &source;
    // A fixed index and edge flags that the copy tests look for.
    record.index = 17;
    record.edgeFlags = 15;
    return record;
}

// A triangle volume made from a record by copying it, as the narrow phase does.
void MakeInto(QfpVolume* v, const QfpTriangleRecord& record, float radius) {
    QfpVolumeInit(v, &QfpTriangleClass);
    QfpTriangleRecordPut(v, &record);
    QfpVolumeSetRadius(v, radius);
}
QfpVolume* MakeTriangle(QfVector3 a, QfVector3 b, QfVector3 c, float radius) {
    // A null volume from NewVolume is passed back untouched.
    QfpVolume* v = qfptest::NewVolume();
    if (v != nullptr) MakeInto(v, Record(a, b, c), radius);
    return v;
}
QfpVolume* MakeFlatTriangle() { return MakeTriangle({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, 0); }
QfpVolume* MakeRoundedTriangle() { return MakeTriangle({1, -1, 2}, {3, 0.5f, 1}, {-0.5f, 2, 0}, 0.3f); }

INSTANTIATE_TEST_SUITE_P(Triangle, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"flat", MakeFlatTriangle, 0},
                                           qfptest::VolumeContractCase{"rounded", MakeRoundedTriangle, 0}),
                         qfptest::VolumeContractCaseName);

TEST(TriangleRecordLayout, LiesOverTheVolumesFrameAreaAndShapeData) {
    EXPECT_EQ(offsetof(QfpTriangleRecord, v1), offsetof(QfpVolume, frame) + offsetof(QfMatrix, up));
    EXPECT_EQ(offsetof(QfpTriangleRecord, normal), offsetof(QfpVolume, frame) + offsetof(QfMatrix, pos));
    EXPECT_EQ(offsetof(QfpTriangleRecord, source), offsetof(QfpVolume, shape));
    EXPECT_EQ(sizeof(QfpTriangleRecord), 80u);  // pointer-sized source on this platform
    EXPECT_EQ(QfpTriangleClass.flags, 0x42u);
}

class TriangleFixture : public TriangleTest {
protected:
    void SetUp() override {
        TriangleTest::SetUp();
        record_ = Record({0, 0, 0}, {4, 0, 0}, {0, 3, 0});
        // Vertices (0,0,0), (4,0,0) and (0,3,0) with normal +z and radius 0, made again before
        // each test.
        MakeInto(&tri_, record_, 0);
    }
    QfpTriangleRecord record_{};
    alignas(16) QfpVolume tri_{};
};

TEST_F(TriangleFixture, CopyingARecordKeepsItsSourceAndGeometry) {
    // The pointer is copied, so both refer to the same static.
    EXPECT_EQ(tri_.shape.triangle.source, record_.source);
    EXPECT_NE(record_.source, nullptr);
    EXPECT_EQ(tri_.shape.triangle.index, 17);
    EXPECT_EQ(tri_.shape.triangle.edgeFlags, 15u);
    QfpTriangleRecord back{};
    QfpTriangleRecordGet(&back, &tri_);
    EXPECT_EQ(back.v1.v.x, 4.0f);
    EXPECT_EQ(back.v2.v.y, 3.0f);
    EXPECT_EQ(back.normal.v.z, 1.0f);
    EXPECT_EQ(tri_.volumeClass, &QfpTriangleClass);
    EXPECT_EQ(tri_.friction, 0.2f);
}

struct FeatureCase {
    QfVector3 direction;
    int count;
    std::uint16_t mask;
    QfVector3 first;
};

TEST_F(TriangleFixture, SupportFeaturesCarryTheirMasks) {
    const float s = std::sqrt(0.5f);
    const FeatureCase cases[] = {
        {{0, 0, 1}, 3, 0, {0, 0, 0}},
        {{0.3f, 0.2f, -0.9327379f}, 3, 0, {0, 0, 0}},
        // Outward from the edge 0-1 (along -y in the plane).
        {{0, -1, 0}, 2, qfpTRIANGLEEDGE01, {0, 0, 0}},
        // Outward from the edge 1-2: (3, 4, 0) / 5.
        {{0.6f, 0.8f, 0}, 2, qfpTRIANGLEEDGE12, {4, 0, 0}},
        {{-1, 0, 0}, 2, qfpTRIANGLEEDGE20, {0, 0, 0}},
        // Far along the edge 0-1 past vertex 1: that vertex.
        {{1, -0.1f, 0}, 1, qfpTRIANGLEVERTEX1, {4, 0, 0}},
        {{-s, -s, 0}, 1, qfpTRIANGLEVERTEX0, {0, 0, 0}},
        {{-0.2f, 1, 0}, 1, qfpTRIANGLEVERTEX2, {0, 3, 0}},
    };
    for (const FeatureCase& c : cases) {
        QfVector3 d = c.direction;
        d = QfV3Scale(d, 1 / std::sqrt(QfV3Dot(d, d)));
        QfpSupportFeature f{};
        // Preset so that a mask the callback leaves unwritten fails the check.
        f.mask = 0xFFFF;
        ASSERT_EQ(QfpTriangleClass.supportFeature(&tri_, 1, &d, &f), &f);
        ASSERT_EQ(f.count, c.count) << d.x << " " << d.y << " " << d.z;
        EXPECT_EQ(f.mask, c.mask) << d.x << " " << d.y;
        EXPECT_EQ(f.points[0].v.x, c.first.x);
        EXPECT_EQ(f.points[0].v.y, c.first.y);
        // The offset is the support value.
        float lower = 0, upper = 0;
        QfpTriangleClass.projection(&tri_, &d, &lower, &upper);
        EXPECT_FLOAT_EQ(f.offset, upper);
        if (c.count == 2) {
            // An edge feature's normal lies square to the edge and on the side that d points to.
            EXPECT_NEAR(QfV3Dot(f.normal, QfV3Sub(f.points[1].v, f.points[0].v)), 0.0f, 1e-5f);
            EXPECT_GT(QfV3Dot(f.normal, d), 0.0f);
        }
    }
}

TEST_F(TriangleFixture, FaceRunsInVertexOrderCounterClockwiseFromOutside) {
    // Both faces in both windings start at vertex 0; only the turn direction changes with ccw.
    for (float side : {1.0f, -1.0f}) {
        const QfVector3 d{0, 0, side};
        for (std::int32_t ccw = 0; ccw <= 1; ++ccw) {
            QfpSupportFeature f{};
            QfpTriangleClass.supportFeature(&tri_, ccw, &d, &f);
            ASSERT_EQ(f.count, 3);
            EXPECT_EQ(f.normal.z, side);
            EXPECT_EQ(qfptest::TurnsCounterClockwise(f.points, 3, f.normal), ccw == 1) << side;
            EXPECT_EQ(f.points[0].v.x, 0.0f);
            EXPECT_EQ(f.points[0].v.y, 0.0f);
        }
    }
    const QfVector3 up{0, 0, 1};
    QfpSupportFeature f{};
    QfpTriangleClass.supportFeature(&tri_, 1, &up, &f);
    EXPECT_EQ(f.points[1].v.x, 4.0f);  // vertex 1
    EXPECT_EQ(f.points[2].v.y, 3.0f);  // vertex 2
}

TEST_F(TriangleFixture, SizesAndBounds) {
    EXPECT_EQ(QfpTriangleClass.thickness(&tri_), 0.0f);
    QfpVolumeSetRadius(&tri_, 0.5f);
    EXPECT_EQ(QfpTriangleClass.thickness(&tri_), 0.0f);
    QfpSphere s{};
    QfpTriangleClass.boundingSphere(&tri_, &s);
    // The centre is the centroid (4/3, 1). The farthest vertex is (4, 0) at hypot(8/3, 1) ≈ 2.85,
    // and the radius 0.5 is added, so R ≈ 3.35.
    EXPECT_FLOAT_EQ(s.centre.x, 4 / 3.0f);
    EXPECT_FLOAT_EQ(s.centre.y, 1.0f);
    const float far = std::hypot(4 - 4 / 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(s.radius, far + 0.5f);
    QfpMassProps props{};
    QfVector3 centre{};
    const float R = far + 0.5f;
    // The expected mass is 2·0.5·R² = R² ≈ 11.2, and the z moment is 0.4·R² ≈ 4.5.
    EXPECT_FLOAT_EQ(QfpTriangleClass.massProperties(&tri_, &props, &centre), 2 * 0.5f * R * R);
    EXPECT_FLOAT_EQ(props.moments.z, 0.4f * R * R);
    EXPECT_FLOAT_EQ(centre.x, 4 / 3.0f);
    // Through the base operation the frame area is not taken as a frame.
    EXPECT_FLOAT_EQ(QfpVolumeGetMassProperties(&tri_, &props, &centre), 2 * 0.5f * R * R);
    EXPECT_FLOAT_EQ(centre.y, 1.0f);

    QfpBoundingBox box{};
    QfpTriangleClass.boundingBox(&tri_, nullptr, 0, &box);
    // x spans 0 to 4 and z is 0, each widened by the radius 0.5.
    EXPECT_EQ(box.upper.x, 4.5f);
    EXPECT_EQ(box.lower.z, -0.5f);
    // The volume's own frame area is geometry, never a placement.
    QfpTriangleClass.boundingBox(&tri_, &tri_.frame, 0, &box);
    EXPECT_EQ(box.upper.x, 4.5f);
    QfMatrix frame{};
    QfMatrixSetIdentity(&frame);
    frame.pos = {10, 0, 0};
    frame.flags = qfMATRIXORTHONORMAL;
    QfpTriangleClass.boundingBox(&tri_, &frame, 0, &box);
    // A pure translation by 10 along x moves both x bounds by 10.
    EXPECT_EQ(box.upper.x, 14.5f);
    EXPECT_EQ(box.lower.x, 9.5f);
}

TEST_F(TriangleFixture, SlabsTurnTheNormalAndTheEdgesTogether) {
    QfpFaceSlab slab{};
    QfVector3 edges[3];
    ASSERT_EQ(QfpTriangleClass.slabs(&tri_, nullptr, &slab, edges), 1);
    // Radius 0 leaves the slab flat in the plane z = 0. The three unit directions are x, y and
    // (−4, 3)/5 from vertex 1 to vertex 2.
    EXPECT_EQ(slab.axis.z, 1.0f);
    EXPECT_EQ(slab.lower, 0.0f);
    EXPECT_EQ(slab.upper, 0.0f);
    EXPECT_FLOAT_EQ(edges[0].x, 1.0f);
    EXPECT_FLOAT_EQ(edges[1].y, 1.0f);
    EXPECT_FLOAT_EQ(edges[2].x, -0.8f);
    EXPECT_FLOAT_EQ(edges[2].y, 0.6f);

    QfMatrix frame{};
    const QfVector3 axis{1, 1, 0};
    QfMatrixRotate(&frame, &axis, 60, qfCOMBINEREPLACE);
    ASSERT_EQ(QfpTriangleClass.slabs(&tri_, &frame, &slab, edges), 1);
    // Edge directions stay in the face: square to its turned normal.
    for (const QfVector3& e : edges) {
        EXPECT_NEAR(QfV3Dot(e, slab.axis), 0.0f, 1e-6f);
        EXPECT_NEAR(QfV3Dot(e, e), 1.0f, 1e-5f);
    }
    // The turned normal matches the frame's at vector, because the untransformed normal is +z.
    EXPECT_NEAR(QfV3Dot(slab.axis, frame.at), 1.0f, 1e-6f);
}

TEST_F(TriangleFixture, SegmentQueriesAnswerAFractionOfTheSegment) {
    QfpVolumeSetRadius(&tri_, 0.5f);
    // Radius 0.5 makes the face slab |z| ≤ 0.5. Going up, z = −0.5 is reached after 2 of 5 units
    // (0.4). At x = 2, the edge cylinder is met at y = −0.5, after 2.5 of 6 units. The ball round
    // (4, 0, 0) is met at x = 4.5, after 5.5 of 10 units. The misses end at z = 1, pass 1 unit
    // beyond the edge at x = 0, or stay at y = 6, well past vertex 2.
    const qfptest::SegmentCase cases[] = {
        // Ten units long: the hit after 4.5 of them is the fraction 0.45.
        {"down onto the face", {1, 1, 5}, {1, 1, -5}, 1, 0.45f, {0, 0, 1}},
        {"up onto the face", {1, 1, -2.5f}, {1, 1, 2.5f}, 1, 0.4f, {0, 0, -1}},
        {"starts within the face slab", {1, 1, 0.2f}, {1, 1, 5}, 1, 0, {0, 0, -1}},
        {"onto the rounded edge 0-1", {2, -3, 0}, {2, 3, 0}, 1, 2.5f / 6, {0, -1, 0}},
        {"onto the ball at vertex 1", {10, 0, 0}, {0, 0, 0}, 1, 0.55f, {1, 0, 0}},
        {"stops short of the plane", {1, 1, 5}, {1, 1, 1}, 0, 0, {0, 0, 0}},
        {"passes beside the triangle", {-1, -1, 2}, {-1, 5, -2}, 0, 0, {0, 0, 0}},
        {"stays beyond the margin", {6, 6, 0.1f}, {0, 6, 0.1f}, 0, 0, {0, 0, 0}},
    };
    qfptest::ExpectSegmentCases(&tri_, cases, std::size(cases));
}

TEST_F(TriangleFixture, SegmentQueriesAgreeWithTheDistanceField) {
    // A fixed seed makes the random triangles and the comparison repeatable.
    std::mt19937 random(114);
    std::uniform_real_distribution<float> u(-2, 2);
    for (int k = 1; k < 4; ++k) {
        const QfVector3 a{u(random), u(random), u(random)}, b{u(random), u(random), u(random)},
            c{u(random), u(random), u(random)};
        // The radii are 0.15, 0.3 and 0.45.
        const float r = 0.15f * k;
        MakeInto(&tri_, Record(a, b, c), r);
        const auto field = [&](D3 p) {
            return qfptest::RoundedTriangleField(p, qfptest::ToD3(a), qfptest::ToD3(b), qfptest::ToD3(c), r);
        };
        const qfptest::SegmentTally tally = qfptest::CompareSegmentQueries(&tri_, field, 1200, 3, 3e-4, 1140 + k);
        // Each triangle has to give enough hits, misses and starts inside for all three cases to
        // be compared.
        EXPECT_GT(tally.hits, 100) << k;
        EXPECT_GT(tally.misses, 150) << k;
        EXPECT_GT(tally.inside, 3) << k;
    }
}

} // namespace
