/*
 * Tests the capsule and rounded-cylinder volume classes through their class records. Each class
 * first runs a shared volume contract over several shapes. Direct checks follow: support points
 * and features, bounding boxes, slabs, projections, mass properties against Monte-Carlo
 * integration, and segment queries against a distance field. For both shapes shape.words[0] is the
 * core's half length along z, words[1] is the cylinder's disc radius, and QfpVolumeSetRadius sets
 * the rounding added around the core. Each fixture builds its volume in SetUp, and tests rewrite
 * the shape words in place before calling the class functions.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_capsule.h"
#include "physics/volume/volume_cylinder.h"
#include "tests/physics/new_volume.h"
#include "tests/physics/shape_reference.h"
#include "tests/physics/volume_class_contract.h"

namespace {

using qfptest::D3;
using qfptest::VolumeClassContract;
using RoundTest = qfptest::PhysicsEngineTest;

QfpVolume* MakeCapsule(float h, float r) {
    QfpVolume* v = qfptest::NewVolume();
    // A null volume is handed straight back to the contract case.
    if (v == nullptr) return nullptr;
    QfpVolumeInit(v, &QfpCapsuleClass);
    // With h = 0 the core is a single point and the capsule is a ball of radius r, which
    // MakeBallCapsule uses.
    v->shape.words[0] = h;
    QfpVolumeSetRadius(v, r);
    return v;
}
QfpVolume* MakeCylinder(float h, float R, float r) { return qfptest::NewCylinder(h, R, r); }
void Place(QfpVolume* v) {
    const QfVector3 axis{1, -2, 0.5f};
    // Replaces the frame with a 55 degree turn about a slanted axis, then post-concatenates a
    // translation so the volume also sits off the origin. Angles are in degrees, as the 90 degree
    // turn below that takes z to -y shows.
    QfMatrixRotate(&v->frame, &axis, 55, qfCOMBINEREPLACE);
    const QfVector3 move{-1, 2, 0.5f};
    QfMatrixTranslate(&v->frame, &move, qfCOMBINEPOSTCONCAT);
}
QfpVolume* MakeLongCapsule() { return MakeCapsule(2, 0.5f); }
QfpVolume* MakeBallCapsule() { return MakeCapsule(0, 0.7f); }
QfpVolume* MakeFramedCapsule() {
    QfpVolume* v = MakeCapsule(1, 0.25f);
    if (v != nullptr) Place(v);
    return v;
}
// No rounding: the core is the whole shape.
QfpVolume* MakeSharpCylinder() { return MakeCylinder(1, 0.5f, 0); }
// A flat disc, radius 2 against a half height of 0.5, with 0.2 rounding.
QfpVolume* MakeRoundedCylinder() { return MakeCylinder(0.5f, 2, 0.2f); }
QfpVolume* MakeFramedCylinder() {
    QfpVolume* v = MakeCylinder(1.5f, 1, 0.1f);
    if (v != nullptr) Place(v);
    return v;
}

// Each case gives a name, a maker and the contract checks to skip; no checks are skipped for the
// capsule.
INSTANTIATE_TEST_SUITE_P(Capsule, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"long", MakeLongCapsule, 0},
                                           qfptest::VolumeContractCase{"ball", MakeBallCapsule, 0},
                                           qfptest::VolumeContractCase{"framed", MakeFramedCapsule, 0}),
                         qfptest::VolumeContractCaseName);
// The cylinder's support point is the cap centre within 0.02 of the axis and
// the middle of the side within 0.02 of the equator, so it falls short of
// the projection there by up to 0.02 (h + R): the support checks are
// replaced by SupportPointsLieWithinTheProjection below.
constexpr std::uint32_t kCylinderSkip = qfptest::qfpCONTRACTSKIPSUPPORT;
INSTANTIATE_TEST_SUITE_P(Cylinder, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"sharp", MakeSharpCylinder, kCylinderSkip},
                                           qfptest::VolumeContractCase{"rounded", MakeRoundedCylinder, kCylinderSkip},
                                           qfptest::VolumeContractCase{"framed", MakeFramedCylinder, kCylinderSkip}),
                         qfptest::VolumeContractCaseName);

class CapsuleFixture : public RoundTest {
protected:
    void SetUp() override {
        RoundTest::SetUp();
        // The volume is built in place rather than through qfptest::NewVolume, as a core of half
        // length 1.5 with radius 0.5 that reaches z = ±2.
        QfpVolumeInit(&capsule_, &QfpCapsuleClass);
        capsule_.shape.words[0] = 1.5f;
        QfpVolumeSetRadius(&capsule_, 0.5f);
    }
    alignas(16) QfpVolume capsule_{};
};

TEST_F(CapsuleFixture, SupportFeaturesAreTheCoreSegmentOrAnEnd) {
    QfpSupportFeature f{};
    const QfVector3 x{1, 0, 0};
    // Sideways, the feature is the whole core segment from z = -1.5 to 1.5, with the direction as
    // its normal.
    ASSERT_EQ(QfpCapsuleClass.supportFeature(&capsule_, 1, &x, &f), &f);
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.points[0].v.z, -1.5f);
    EXPECT_EQ(f.points[1].v.z, 1.5f);
    EXPECT_EQ(f.normal.x, 1.0f);
    const QfVector3 slant{0, 0.8944272f, 0.4472136f};  // dz below 0.5: still the edge, normal square to the axis
    QfpCapsuleClass.supportFeature(&capsule_, 1, &slant, &f);
    ASSERT_EQ(f.count, 2);
    // The normal loses its z part and is renormalised, so (0, 0.894, 0.447) becomes (0, 1, 0).
    EXPECT_NEAR(f.normal.y, 1.0f, 1e-5f);
    EXPECT_EQ(f.normal.z, 0.0f);
    const QfVector3 z{0, 0, 1};
    QfpCapsuleClass.supportFeature(&capsule_, 1, &z, &f);
    // Along the axis only the top end point is returned.
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.points[0].v.z, 1.5f);
    const QfVector3 down{0.6f, 0, -0.8f};
    QfpCapsuleClass.supportFeature(&capsule_, 1, &down, &f);
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.points[0].v.z, -1.5f);
    EXPECT_EQ(f.normal.x, 0.6f);
    // The offset is the direction dotted with the core end, not the surface: -0.8 × -1.5 = 1.2.
    // Outside the edge band the normal stays the given direction.
    EXPECT_FLOAT_EQ(f.offset, 1.2f);

    // With a zero half length every direction gives the single centre point, with the direction as
    // its normal.
    capsule_.shape.words[0] = 0;
    for (const QfVector3& d : {x, slant, z, down}) {
        QfpCapsuleClass.supportFeature(&capsule_, 1, &d, &f);
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.normal.x, d.x);
        EXPECT_EQ(f.points[0].v.z, 0.0f);
    }
}

TEST_F(CapsuleFixture, BoundsSlabsAndProjection) {
    QfpBoundingBox box{};
    QfpCapsuleClass.boundingBox(&capsule_, nullptr, 0, &box);
    // Without a frame the box is the core plus the radius: x reaches 0.5 and z reaches 1.5 + 0.5 =
    // 2.
    EXPECT_EQ(box.upper.x, 0.5f);
    EXPECT_EQ(box.upper.z, 2.0f);
    EXPECT_EQ(box.lower.z, -2.0f);
    QfMatrix frame{};
    const QfVector3 axis{1, 0, 0};
    QfMatrixRotate(&frame, &axis, 90, qfCOMBINEREPLACE);  // the capsule's axis along -y
    frame.pos = {1, 2, 3};
    // After z is turned to -y and the volume moved to (1, 2, 3), x reaches 1 + 0.5, y reaches 2 +
    // 2 and z falls to 3 - 0.5.
    QfpCapsuleClass.boundingBox(&capsule_, &frame, 0, &box);
    EXPECT_NEAR(box.upper.x, 1.5f, 1e-6f);
    EXPECT_NEAR(box.upper.y, 4.0f, 1e-6f);
    EXPECT_NEAR(box.lower.z, 2.5f, 1e-6f);
    QfVector3 edge{};
    // There is one slab direction, the core axis in world space, here -y.
    ASSERT_EQ(QfpCapsuleClass.slabs(&capsule_, &frame, nullptr, &edge), 1);
    EXPECT_NEAR(edge.y, -1.0f, 1e-6f);
    float lower = 0, upper = 0;
    const QfVector3 d{0.6f, 0, 0.8f};
    // The projection covers the core only: 1.5 × 0.8 = 1.2 each way, without the 0.5 radius.
    QfpCapsuleClass.projection(&capsule_, &d, &lower, &upper);
    EXPECT_FLOAT_EQ(upper, 1.2f);
    EXPECT_FLOAT_EQ(lower, -1.2f);
    // The capsule reports zero thickness, and its bounding sphere reaches the ends at 1.5 + 0.5 =
    // 2.
    EXPECT_EQ(QfpCapsuleClass.thickness(&capsule_), 0.0f);
    QfpSphere s{};
    QfpCapsuleClass.boundingSphere(&capsule_, &s);
    EXPECT_EQ(s.radius, 2.0f);
}

// The capsule's mass properties count its ends as cylinders of 0.67082 r and
// its moment about the axis as a cylinder's: against Monte-Carlo integration
// of the true capsule the volume is within 1%, the moments across the axis
// within 4% and the moment about it within 15% (the ball-like capsule is the
// worst; a long one is within 4%).
TEST_F(CapsuleFixture, MassPropertiesMatchMonteCarloIntegration) {
    struct Case {
        float h, r;
    };
    // A long capsule, a ball-like one with h below r, and a thin rod.
    for (const Case& c : {Case{1.5f, 0.5f}, Case{0.5f, 1}, Case{2, 0.1f}}) {
        capsule_.shape.words[0] = c.h;
        QfpVolumeSetRadius(&capsule_, c.r);
        QfpMassProps props{};
        QfVector3 centre{};
        const float size = QfpCapsuleClass.massProperties(&capsule_, &props, &centre);
        const auto field = [&](D3 p) { return qfptest::CapsuleField(p, c.h, c.r); };
        // Samples 1.5 million points in the box of half sizes r, r and h + r, with a fixed seed so
        // the results repeat.
        const qfptest::MonteCarloMass mc = qfptest::IntegrateMass(field, {c.r, c.r, c.h + c.r}, 1500000, 109);
        EXPECT_NEAR(size, mc.volume, 0.01 * mc.volume) << c.h << " " << c.r;
        EXPECT_NEAR(props.moments.x, mc.moments.x, 0.04 * mc.moments.x) << c.h << " " << c.r;
        EXPECT_NEAR(props.moments.y, mc.moments.y, 0.04 * mc.moments.y) << c.h << " " << c.r;
        // Only the moment about the axis gets the wider 15% band, and only when h is not above r.
        EXPECT_NEAR(props.moments.z, mc.moments.z, (c.h > c.r ? 0.04 : 0.15) * mc.moments.z) << c.h << " " << c.r;
    }
}

TEST_F(CapsuleFixture, SegmentQueriesAgreeWithTheDistanceField) {
    struct Case {
        float h, r;
    };
    for (const Case& c : {Case{1.5f, 0.5f}, Case{0, 1}, Case{2, 0.2f}}) {
        capsule_.shape.words[0] = c.h;
        QfpVolumeSetRadius(&capsule_, c.r);
        const auto field = [&](D3 p) { return qfptest::CapsuleField(p, c.h, c.r); };
        // A floor on hits, misses and inside starts for each shape keeps every kind of query in
        // the sample.
        const qfptest::SegmentTally tally = qfptest::CompareSegmentQueries(&capsule_, field, 2500, 3, 2e-4, 1091);
        EXPECT_GT(tally.hits, 120);
        EXPECT_GT(tally.misses, 250);
        EXPECT_GT(tally.inside, 5);
    }
}

TEST_F(CapsuleFixture, SegmentAlongTheAxisMeetsTheEnd) {
    QfpSegmentHit hit{};
    const QfVector3 a{0, 0, 6}, b{0, 0, -6};
    ASSERT_EQ(QfpCapsuleClass.segmentQuery(&capsule_, &a, &b, &hit), 1);
    // The segment is 12 long and meets the top at z = 1.5 + 0.5 = 2, which is 4 from its start,
    // giving a fraction of 4/12.
    EXPECT_FLOAT_EQ(hit.fraction, 4.0f / 12);
    EXPECT_FLOAT_EQ(hit.normal.z, 1.0f);
    // Crosses the side region then the cap region, outside the margin.
    const QfVector3 c{0.55f, 0, -1}, d{0.55f, 0.1f, 3};
    // At x = 0.55 the segment stays 0.05 outside the 0.5 radius along the side, and farther still
    // from the sphere at the core's end.
    EXPECT_EQ(QfpCapsuleClass.segmentQuery(&capsule_, &c, &d, &hit), 0);
}

// Far starts passing a thin capsule's side just outside or inside its
// radius: the miss distance must survive the start's distance.
TEST_F(CapsuleFixture, FarStartsPassingAThinSideHitOnlyWithinTheRadius) {
    const qfptest::D3 axis{0, 0, 1};
    for (const float radius : {0.05f, 0.3f}) {
        SCOPED_TRACE(radius);
        capsule_.shape.words[0] = 2;
        QfpVolumeSetRadius(&capsule_, radius);
        // These are exact counts rather than floors, so any pass judged on the wrong side of the
        // radius fails the test.
        const qfptest::FarPassTally tally = qfptest::CompareFarPasses(&capsule_, {0, 0, 0.7}, &axis, radius, 5e-3, 32);
        EXPECT_EQ(tally.hits, 120);
        EXPECT_EQ(tally.misses, 120);
    }
}

class CylinderFixture : public RoundTest {
protected:
    void SetUp() override {
        RoundTest::SetUp();
        QfpVolumeInit(&cylinder_, &QfpCylinderClass);
        // Half height 1 and disc radius 0.5; the rounding keeps whatever QfpVolumeInit sets until
        // a test calls QfpVolumeSetRadius.
        cylinder_.shape.words[0] = 1;
        cylinder_.shape.words[1] = 0.5f;
    }
    alignas(16) QfpVolume cylinder_{};
};

TEST_F(CylinderFixture, ClassRecordGoesThroughTheSupportFunction) {
    EXPECT_EQ(QfpCylinderClass.type, qfpVOLUMECYLINDER);
    EXPECT_EQ(QfpCylinderClass.flags, 0x30u);
    EXPECT_EQ(QfpCylinderClass.maxFeaturePoints, 99);
    // The cylinder reports no slab directions.
    EXPECT_EQ(QfpCylinderClass.slabs(&cylinder_, nullptr, nullptr, nullptr), 0);
}

TEST_F(CylinderFixture, ProjectionThicknessAndBounds) {
    float lower = 0, upper = 0;
    const QfVector3 down{0, 0, -1}, x{1, 0, 0};
    // Projections follow the core: ±1 along the axis, the half height, and ±0.5 across it, the
    // disc radius.
    QfpCylinderClass.projection(&cylinder_, &down, &lower, &upper);
    EXPECT_FLOAT_EQ(lower, -1);
    EXPECT_FLOAT_EQ(upper, 1);
    QfpCylinderClass.projection(&cylinder_, &x, &lower, &upper);
    EXPECT_FLOAT_EQ(lower, -0.5f);
    EXPECT_FLOAT_EQ(upper, 0.5f);
    EXPECT_FLOAT_EQ(QfpCylinderClass.thickness(&cylinder_), 1.0f);

    // From here the rounding is 0.1. With the third argument 1 the box is the core plus the
    // rounding: 0.5 + 0.1 across and 1 + 0.1 along the axis.
    QfpVolumeSetRadius(&cylinder_, 0.1f);
    QfpBoundingBox box{};
    QfpCylinderClass.boundingBox(&cylinder_, nullptr, 1, &box);
    EXPECT_FLOAT_EQ(box.upper.x, 0.6f);
    EXPECT_FLOAT_EQ(box.upper.z, 1.1f);
    QfMatrix frame{};
    const QfVector3 axis{1, 0, 0};
    QfMatrixRotate(&frame, &axis, 90, qfCOMBINEREPLACE);
    frame.pos = {0, 0, 10};
    // Turned about x and moved to z = 10, the axis lies along y, so y reaches 1.1 and z reaches 10
    // + 0.6.
    QfpCylinderClass.boundingBox(&cylinder_, &frame, 1, &box);
    EXPECT_NEAR(box.upper.x, 0.6f, 1e-6f);
    EXPECT_NEAR(box.upper.y, 1.1f, 1e-6f);
    EXPECT_NEAR(box.upper.z, 10.6f, 1e-6f);
    // With the third argument 0 the box spans sqrt(h² + R²) + r around the centre, the distance to
    // the rim plus the rounding. Upper x and lower z both use √1.25 + 0.1 ≈ 1.218.
    QfpCylinderClass.boundingBox(&cylinder_, &frame, 0, &box);
    const float any = std::sqrt(1.25f) + 0.1f;
    EXPECT_FLOAT_EQ(box.upper.x, any);
    EXPECT_FLOAT_EQ(box.lower.z, 10 - any);
}

TEST_F(CylinderFixture, SupportPointsLieWithinTheProjection) {
    cylinder_.shape.words[0] = 1.5f;
    cylinder_.shape.words[1] = 0.75f;
    QfpVolumeSetRadius(&cylinder_, 0.2f);
    std::mt19937 random(111);
    std::normal_distribution<float> n;
    QfpBoundingBox box{};
    QfpCylinderClass.boundingBox(&cylinder_, nullptr, 1, &box);
    int exact = 0;
    for (int i = 0; i < 3000; ++i) {
        // Every third direction is nearly flat, with z scaled by 0.01, to probe the band near the
        // equator where the support point snaps.
        QfVector3 d{n(random), n(random), i % 3 == 0 ? 0.01f * n(random) : n(random)};
        d = QfV3Scale(d, 1 / std::sqrt(QfV3Dot(d, d)));
        QfVector3 p{};
        ASSERT_EQ(QfpCylinderClass.supportPoint(&cylinder_, &d, &p), &p);
        float lower = 0, upper = 0;
        QfpCylinderClass.projection(&cylinder_, &d, &lower, &upper);
        const float reach = QfV3Dot(p, d);
        EXPECT_LE(reach, upper + 1e-5f);
        // Support points may fall short of the projection by up to 0.02 × (1.5 + 0.75) = 0.045.
        EXPECT_GE(reach, upper - 0.02f * (1.5f + 0.75f));
        EXPECT_FLOAT_EQ(lower, -upper);
        // Outside both snapping bands, where 0.02 < |dz| ≤ 0.9998, the support point must reach
        // the projection.
        if (std::fabs(d.z) > 0.02f && std::fabs(d.z) <= 0.9998f) {
            EXPECT_NEAR(reach, upper, 1e-5f);
            ++exact;
        }
        // p lies on the core. Stepping 0.2 along d adds the rounding, and that point must stay
        // inside the box padded by the rounding.
        const QfVector3 rounded = QfV3Add(p, QfV3Scale(d, 0.2f));
        EXPECT_LE(rounded.x, box.upper.x + 1e-5f);
        EXPECT_LE(rounded.z, box.upper.z + 1e-5f);
        EXPECT_GE(rounded.y, box.lower.y - 1e-5f);
    }
    // At least 1500 of the 3000 directions must fall outside the bands, so the exact check is
    // really exercised.
    EXPECT_GT(exact, 1500);
}

TEST_F(CylinderFixture, CapFacesHaveEightPointsCounterClockwiseWhenAsked) {
    std::vector<QfpVector4> room(qfpCYLINDERCAPPOINTS);
    for (float s : {1.0f, -1.0f}) {
        // Nearly along ±z with a small lean towards y, the feature is still the whole cap.
        const QfVector3 d{0, 0.01f, s * 0.99995f};
        for (std::int32_t ccw = 0; ccw <= 1; ++ccw) {
            QfpSupportFeature f{};
            f.points = room.data();
            ASSERT_EQ(QfpCylinderClass.supportFeature(&cylinder_, ccw, &d, &f), &f);
            ASSERT_EQ(f.count, 8);
            // The caller's buffer is filled in place rather than replaced.
            EXPECT_EQ(f.points, room.data());
            EXPECT_EQ(f.normal.z, s);
            // An offset of 1 is the half height. Every point lies on the rim, radius 0.5 at z = s,
            // and the first is on +y.
            EXPECT_FLOAT_EQ(f.offset, 1.0f);
            EXPECT_EQ(f.points[0].v.x, 0.0f);
            EXPECT_FLOAT_EQ(f.points[0].v.y, 0.5f);
            for (int i = 0; i < 8; ++i) {
                EXPECT_FLOAT_EQ(f.points[i].v.z, s);
                EXPECT_NEAR(std::hypot(f.points[i].v.x, f.points[i].v.y), 0.5f, 1e-6f);
            }
            // The winding about the cap normal follows the flag for both caps, even though their
            // normals point opposite ways.
            EXPECT_EQ(qfptest::TurnsCounterClockwise(f.points, 8, f.normal), ccw == 1) << s;
        }
    }
    // The top cap without the flag starts towards +x.
    const QfVector3 up{0, 0, 1};
    QfpSupportFeature f{};
    f.points = room.data();
    QfpCylinderClass.supportFeature(&cylinder_, 0, &up, &f);
    EXPECT_GT(f.points[1].v.x, 0.0f);
}

TEST_F(CylinderFixture, ACapWithoutACallersBufferUsesTheRecordsOwnRoom) {
    for (float s : {1.0f, -1.0f}) {
        QfpSupportFeature f{};
        // A null points pointer makes the feature use its own buffer, which holds all
        // qfpCYLINDERCAPPOINTS points.
        f.points = nullptr;
        const QfVector3 d{0, 0, s};
        ASSERT_EQ(QfpCylinderClass.supportFeature(&cylinder_, 1, &d, &f), &f);
        ASSERT_EQ(f.count, qfpCYLINDERCAPPOINTS);
        EXPECT_EQ(f.points, f.buffer);
        EXPECT_TRUE(qfptest::TurnsCounterClockwise(f.points, qfpCYLINDERCAPPOINTS, f.normal));
    }
}

TEST_F(CylinderFixture, RimPointsAndSideEdges) {
    QfpSupportFeature f{};
    f.points = nullptr;
    const QfVector3 slant{0.6f, 0, 0.8f};
    ASSERT_EQ(QfpCylinderClass.supportFeature(&cylinder_, 1, &slant, &f), &f);
    // A direction that is neither along the axis nor square to it gives one rim point, (0.5, 0,
    // 1), and keeps the direction as its normal (z = 0.8).
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.points, f.buffer);
    EXPECT_FLOAT_EQ(f.points[0].v.x, 0.5f);
    EXPECT_FLOAT_EQ(f.points[0].v.z, 1.0f);
    EXPECT_EQ(f.normal.z, 0.8f);
    const QfVector3 side{0, -1, 0.01f};
    QfpCylinderClass.supportFeature(&cylinder_, 1, &side, &f);
    // Nearly square to the axis, the feature is the side line from the top rim down to the bottom
    // rim at y = -0.5.
    ASSERT_EQ(f.count, 2);
    EXPECT_FLOAT_EQ(f.points[0].v.y, -0.5f);
    EXPECT_FLOAT_EQ(f.points[0].v.z, 1.0f);
    EXPECT_FLOAT_EQ(f.points[1].v.z, -1.0f);
    QfVector3 p{};
    QfpCylinderClass.supportPoint(&cylinder_, &side, &p);
    EXPECT_FLOAT_EQ(p.y, -0.5f);
    // For the same direction the single support point is the middle of the side, at z = 0.
    EXPECT_EQ(p.z, 0.0f);
    const QfVector3 top{0.01f, 0, -0.99999f};
    QfpCylinderClass.supportPoint(&cylinder_, &top, &p);
    EXPECT_EQ(p.x, 0.0f);
    // Nearly along -z the support point is the bottom cap's centre.
    EXPECT_EQ(p.z, -1.0f);
}

// The cylinder's mass properties are those of the plain cylinder of radius
// R + r and half height h + r (the rounded rims counted as full): against
// Monte-Carlo integration of the rounded cylinder, within 3% for a radius of
// a tenth of the core.
TEST_F(CylinderFixture, MassPropertiesMatchMonteCarloIntegration) {
    struct Case {
        float h, R, r;
    };
    for (const Case& c : {Case{1, 0.5f, 0}, Case{1, 1, 0.05f}, Case{0.5f, 2, 0.1f}}) {
        cylinder_.shape.words[0] = c.h;
        cylinder_.shape.words[1] = c.R;
        QfpVolumeSetRadius(&cylinder_, c.r);
        QfpMassProps props{};
        QfVector3 centre{};
        const float size = QfpCylinderClass.massProperties(&cylinder_, &props, &centre);
        const auto field = [&](D3 p) { return qfptest::RoundedCylinderField(p, c.h, c.R, c.r); };
        const double a = c.R + c.r;
        // The sampling box has half sizes R + r across and h + r along the axis, the extents of
        // the rounded shape.
        const qfptest::MonteCarloMass mc = qfptest::IntegrateMass(field, {a, a, c.h + c.r}, 1500000, 110);
        EXPECT_NEAR(size, mc.volume, 0.03 * mc.volume) << c.h << " " << c.R << " " << c.r;
        EXPECT_NEAR(props.moments.x, mc.moments.x, 0.03 * mc.moments.x);
        EXPECT_NEAR(props.moments.y, mc.moments.y, 0.03 * mc.moments.y);
        EXPECT_NEAR(props.moments.z, mc.moments.z, 0.03 * mc.moments.z);
    }
}

TEST_F(CylinderFixture, SegmentQueriesAgreeWithTheDistanceField) {
    struct Case {
        float h, R, r;
    };
    for (const Case& c : {Case{1, 0.5f, 0.3f}, Case{0.3f, 1.5f, 0.4f}, Case{1, 1, 0}}) {
        cylinder_.shape.words[0] = c.h;
        cylinder_.shape.words[1] = c.R;
        QfpVolumeSetRadius(&cylinder_, c.r);
        const auto field = [&](D3 p) { return qfptest::RoundedCylinderField(p, c.h, c.R, c.r); };
        // The same floors apply to every shape; the last case has no rounding.
        const qfptest::SegmentTally tally = qfptest::CompareSegmentQueries(&cylinder_, field, 2500, 3, 5e-4, 1092);
        EXPECT_GT(tally.hits, 250);
        EXPECT_GT(tally.misses, 250);
        EXPECT_GT(tally.inside, 10);
    }
}

// Segments aimed at the rounded rims from every side: the torus branch.
TEST_F(CylinderFixture, SegmentsAtTheRoundedRims) {
    cylinder_.shape.words[0] = 0.5f;
    cylinder_.shape.words[1] = 1;
    QfpVolumeSetRadius(&cylinder_, 0.3f);
    // With h = 0.5, R = 1 and r = 0.3, the rim is a tube of radius 0.3 around the circle of radius
    // 1 at height ±0.5.
    const auto field = [](D3 p) { return qfptest::RoundedCylinderField(p, 0.5, 1, 0.3); };
    int rims = 0;
    for (int i = 0; i < 400; ++i) {
        const double angle = i * 0.157;
        const double lift = (i % 2 ? 1 : -1) * (0.55 + 0.002 * (i % 50));
        // Targets sit at radius 1.15 and height 0.55 to 0.648, on alternate caps. That is 0.158 to
        // 0.21 from the rim circle, inside the 0.3 rounding.
        const D3 target{1.15 * std::cos(angle), 1.15 * std::sin(angle), lift};
        // Starts lie 2 out from the target, swung by up to ±0.6 rad in x only, and 1.5 times the
        // target's height farther along z, so segments come in from above or below the rim.
        const D3 from = target + D3{2.0 * std::cos(angle + 0.3 * (i % 5 - 2)), 2.0 * std::sin(angle), 1.5 * lift};
        // The end runs on past the target by a fifth of the approach.
        const QfVector3 start = qfptest::ToF3(from), end = qfptest::ToF3(target - (from - target) * 0.2);
        const qfptest::Entry truth = qfptest::FirstEntry(field, qfptest::ToD3(start), qfptest::ToD3(end));
        // Entries the reference marks as grazing are skipped, since there hit and miss are too
        // close to call.
        if (truth.grazing) continue;
        QfpSegmentHit hit{};
        const std::int32_t found = QfpCylinderClass.segmentQuery(&cylinder_, &start, &end, &hit);
        ASSERT_EQ(found, truth.fraction >= 0 ? 1 : 0) << i;
        if (found == 0) continue;
        EXPECT_NEAR(hit.fraction, truth.fraction, 1e-3) << i;
        // Counts hits that land in the rim region, above the cap plane and outside the core
        // radius.
        if (std::fabs(hit.point.z) > 0.5f && std::hypot(hit.point.x, hit.point.y) > 1) ++rims;
    }
    EXPECT_GT(rims, 200);
}

// The same for a thin rounded cylinder's side (disc radius plus rounding).
TEST_F(CylinderFixture, FarStartsPassingAThinSideHitOnlyWithinTheRadius) {
    const qfptest::D3 axis{0, 0, 1};
    // A disc radius of 0.03 plus 0.02 rounding puts the side 0.05 from the axis, the radius given
    // to the comparison.
    cylinder_.shape.words[1] = 0.03f;
    QfpVolumeSetRadius(&cylinder_, 0.02f);
    const qfptest::FarPassTally tally = qfptest::CompareFarPasses(&cylinder_, {0, 0, -0.4}, &axis, 0.05, 5e-3, 33);
    EXPECT_EQ(tally.hits, 120);
    EXPECT_EQ(tally.misses, 120);
}

} // namespace
