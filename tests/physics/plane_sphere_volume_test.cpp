/*
 * Tests the plane and sphere volume classes through their class tables. The shared volume contract
 * runs on a unit sphere, a moved sphere and a plane, and the plane case skips its box, sphere and
 * support checks. Each fixture starts the engine first and then initializes a 16-byte-aligned
 * volume. The tests then call bounds, projection, support, mass, slab and segment queries
 * directly. The sphere's segment queries are also compared with a signed distance field and with
 * far-away passes.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_plane.h"
#include "physics/volume/volume_sphere.h"
#include "tests/physics/new_volume.h"
#include "tests/physics/shape_reference.h"
#include "tests/physics/volume_class_contract.h"

namespace {

using qfptest::D3;
using qfptest::VolumeClassContract;
using PlaneSphereTest = qfptest::PhysicsEngineTest;

// Passes a null volume through when allocation fails instead of initializing it.
QfpVolume* MakeSphere(float r) {
    QfpVolume* v = qfptest::NewVolume();
    return v != nullptr ? QfpSphereInit(v, r) : nullptr;
}
QfpVolume* MakeUnitSphere() { return MakeSphere(1); }
// Radius 0.4, with a frame moved by (2, -1, 3), so the contract also runs away from the origin.
QfpVolume* MakeMovedSphere() {
    QfpVolume* v = MakeSphere(0.4f);
    if (v == nullptr) return nullptr;
    const QfVector3 move{2, -1, 3};
    QfMatrixTranslate(&v->frame, &move, qfCOMBINEREPLACE);
    return v;
}
// The plane gets a radius of 0.1, which grows its surface by that much.
QfpVolume* MakePlane() {
    QfpVolume* v = qfptest::NewVolume();
    if (v == nullptr) return nullptr;
    QfpVolumeInit(v, &QfpPlaneClass);
    QfpVolumeSetRadius(v, 0.1f);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Sphere, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"unit", MakeUnitSphere, 0},
                                           qfptest::VolumeContractCase{"moved", MakeMovedSphere, 0}),
                         qfptest::VolumeContractCaseName);
// A plane is unbounded: its support points lie at the float limit, so its
// bounds and projection hold them only as limits.
INSTANTIATE_TEST_SUITE_P(Plane, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{
                             "plane", MakePlane,
                             qfptest::qfpCONTRACTSKIPBOX | qfptest::qfpCONTRACTSKIPSPHERE |
                                 qfptest::qfpCONTRACTSKIPSUPPORT}),
                         qfptest::VolumeContractCaseName);

class PlaneFixture : public PlaneSphereTest {
protected:
    // The volume is initialized after the base SetUp, because the base SetUp is what starts the
    // engine.
    void SetUp() override {
        PlaneSphereTest::SetUp();
        QfpVolumeInit(&plane_, &QfpPlaneClass);
    }
    alignas(16) QfpVolume plane_{};
};

// kHuge is the largest finite float. Bounding boxes use half of it, so sums of such bounds stay
// finite, while projections, supports and slabs use the full value.
constexpr float kHuge = 3.4028235e38f;
constexpr float kHalfHuge = 1.7014117e38f;

TEST_F(PlaneFixture, BoxIsBoundedOnlyAlongAnAlignedNormal) {
    QfpVolumeSetRadius(&plane_, 0.1f);
    QfMatrix frame{};
    QfMatrixSetIdentity(&frame);
    frame.pos = {1, 2, 5};
    QfpBoundingBox box{};
    ASSERT_EQ(QfpPlaneClass.boundingBox(&plane_, &frame, 0, &box), &box);
    // The plane's normal is local +z with solid below, so only the upper z is bounded: 5 + radius
    // 0.1 = 5.1.
    EXPECT_FLOAT_EQ(box.upper.z, 5.1f);
    EXPECT_EQ(box.upper.x, kHalfHuge);
    EXPECT_EQ(box.upper.y, kHalfHuge);
    EXPECT_EQ(box.lower.x, -kHalfHuge);
    EXPECT_EQ(box.lower.z, -kHalfHuge);

    // Upside down about x: the normal is -z, the box bounded below.
    const QfVector3 x{1, 0, 0};
    QfMatrixRotate(&frame, &x, 180, qfCOMBINEREPLACE);
    frame.pos = {0, 0, -2};
    QfpPlaneClass.boundingBox(&plane_, &frame, 0, &box);
    // After the flip the solid lies above, so the lower z is bounded: -2 - 0.1 = -2.1.
    EXPECT_FLOAT_EQ(box.lower.z, -2.1f);
    EXPECT_EQ(box.upper.z, kHalfHuge);

    // Normal along +y.
    QfMatrixRotate(&frame, &x, -90, qfCOMBINEREPLACE);
    frame.pos = {0, 3, 0};
    QfpPlaneClass.boundingBox(&plane_, &frame, 0, &box);
    EXPECT_FLOAT_EQ(box.upper.y, 3.1f);
    EXPECT_EQ(box.upper.z, kHalfHuge);

    // Tilted 45 degrees: no side is bounded.
    QfMatrixRotate(&frame, &x, 45, qfCOMBINEREPLACE);
    QfpPlaneClass.boundingBox(&plane_, &frame, 0, &box);
    for (float bound : {box.upper.x, box.upper.y, box.upper.z}) EXPECT_EQ(bound, kHalfHuge);
    for (float bound : {box.lower.x, box.lower.y, box.lower.z}) EXPECT_EQ(bound, -kHalfHuge);

    // A null frame counts as the identity at the origin, so upper z is just the radius, 0.1.
    ASSERT_EQ(QfpPlaneClass.boundingBox(&plane_, nullptr, 0, &box), &box);
    EXPECT_FLOAT_EQ(box.upper.z, 0.1f);
    EXPECT_EQ(box.upper.x, kHalfHuge);
}

TEST_F(PlaneFixture, ProjectionSupportAndSizes) {
    float lower = 0, upper = 0;
    const QfVector3 up{0, 0, 1}, down{0, 0, -1}, side{1, 0, 0};
    // Projection ignores the radius, which is 0 here anyway: along +z the plane covers everything
    // below 0, and along a side axis it is unbounded both ways.
    QfpPlaneClass.projection(&plane_, &up, &lower, &upper);
    EXPECT_EQ(lower, -kHuge);
    EXPECT_EQ(upper, 0.0f);
    QfpPlaneClass.projection(&plane_, &down, &lower, &upper);
    EXPECT_EQ(lower, 0.0f);
    EXPECT_EQ(upper, kHuge);
    QfpPlaneClass.projection(&plane_, &side, &lower, &upper);
    EXPECT_EQ(lower, -kHuge);
    EXPECT_EQ(upper, kHuge);

    QfVector3 p{};
    QfpPlaneClass.supportPoint(&plane_, &up, &p);
    EXPECT_EQ(p.z, 0.0f);
    const QfVector3 slant{0.6f, 0, -0.8f};
    // A direction with any part along the surface sends the support point out to kHuge times that
    // direction.
    QfpPlaneClass.supportPoint(&plane_, &slant, &p);
    EXPECT_EQ(p.x, 0.6f * kHuge);
    EXPECT_EQ(p.z, -0.8f * kHuge);

    QfpSupportFeature f{};
    // count starts at 7 to show the feature call resets it to 0 and points it at its own buffer.
    f.count = 7;
    ASSERT_EQ(QfpPlaneClass.supportFeature(&plane_, 1, &slant, &f), &f);
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(f.points, f.buffer);
    EXPECT_EQ(f.normal.z, 1.0f);
    EXPECT_EQ(f.offset, 0.0f);

    QfpSphere s{};
    QfpPlaneClass.boundingSphere(&plane_, &s);
    EXPECT_EQ(s.radius, kHuge);
    QfpMassProps props{};
    QfVector3 centre{};
    // A plane reports no mass and unit moments, and a fixed thickness of 1e8.
    EXPECT_EQ(QfpPlaneClass.massProperties(&plane_, &props, &centre), 0.0f);
    EXPECT_EQ(props.moments.x, 1.0f);
    EXPECT_EQ(QfpPlaneClass.thickness(&plane_), 1e8f);

    QfpFaceSlab slab{};
    ASSERT_EQ(QfpPlaneClass.slabs(&plane_, nullptr, &slab, nullptr), 1);
    EXPECT_EQ(slab.axis.z, 1.0f);
    EXPECT_EQ(slab.lower, -kHuge);
    EXPECT_EQ(slab.upper, 0.0f);
    QfMatrix frame{};
    QfMatrixSetIdentity(&frame);
    frame.pos = {0, 0, 4};
    // The slab's upper side follows the frame's height: 4.
    QfpPlaneClass.slabs(&plane_, &frame, &slab, nullptr);
    EXPECT_EQ(slab.upper, 4.0f);
}

TEST_F(PlaneFixture, SegmentQueryMeetsTheGrownSurface) {
    // A radius of 0.5 moves the hit surface up to z 0.5.
    QfpVolumeSetRadius(&plane_, 0.5f);
    QfpSegmentHit hit{};
    const QfVector3 a{1, 2, 2.5f}, b{1, 2, -1.5f};
    ASSERT_EQ(QfpPlaneClass.segmentQuery(&plane_, &a, &b, &hit), 1);
    // The segment runs from z 2.5 to -1.5, length 4, and meets z 0.5 after 2, so the fraction is
    // 0.5.
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    EXPECT_FLOAT_EQ(hit.point.z, 0.5f);
    EXPECT_EQ(hit.normal.z, 1.0f);
    EXPECT_EQ(hit.volume, &plane_);
    // From below: inside at once.
    ASSERT_EQ(QfpPlaneClass.segmentQuery(&plane_, &b, &a, &hit), 1);
    // A start below the surface is already inside, so the hit is at fraction 0 and at the start
    // point.
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_FLOAT_EQ(hit.point.z, -1.5f);
    const QfVector3 c{0, 0, 3}, d{5, 0, 1};
    // Both ends are above z 0.5, so the segment misses in either direction.
    EXPECT_EQ(QfpPlaneClass.segmentQuery(&plane_, &c, &d, &hit), 0);
    EXPECT_EQ(QfpPlaneClass.segmentQuery(&plane_, &d, &c, &hit), 0);
}

class SphereFixture : public PlaneSphereTest {
protected:
    void SetUp() override {
        PlaneSphereTest::SetUp();
        // Radius 2 at the origin.
        QfpSphereInit(&sphere_, 2);
    }
    alignas(16) QfpVolume sphere_{};
};

TEST_F(SphereFixture, SizesAndFeatures) {
    EXPECT_EQ(sphere_.radius, 2.0f);
    EXPECT_EQ(sphere_.volumeClass, &QfpSphereClass);
    QfpMassProps props{};
    QfVector3 centre{};
    // The result is the volume 4/3 π r³, which is 32/3 π for r = 2. The moment 1.6 is 2/5 r².
    EXPECT_FLOAT_EQ(QfpSphereClass.massProperties(&sphere_, &props, &centre), 32.0f / 3 * std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(props.moments.y, 1.6f);
    QfpBoundingBox box{};
    QfMatrix frame{};
    const QfVector3 axis{1, 1, 0};
    QfMatrixRotate(&frame, &axis, 70, qfCOMBINEREPLACE);
    frame.pos = {1, 2, 3};
    QfpSphereClass.boundingBox(&sphere_, &frame, 0, &box);
    // Rotation does not change a sphere's box: centre (1, 2, 3) plus or minus 2 gives upper x 3
    // and lower z 1.
    EXPECT_FLOAT_EQ(box.upper.x, 3);
    EXPECT_FLOAT_EQ(box.lower.z, 1);
    const QfVector3 d{0, 0.6f, 0.8f};
    QfpSupportFeature f{};
    QfpSphereClass.supportFeature(&sphere_, 1, &d, &f);
    EXPECT_EQ(f.count, 1);
    // The feature is a single point with the query direction as its normal.
    EXPECT_EQ(f.normal.z, 0.8f);
    EXPECT_EQ(f.points[0].v.x, 0.0f);
    float lower = 1, upper = 1;
    QfpSphereClass.projection(&sphere_, &d, &lower, &upper);
    // Projection and thickness treat the sphere as a point at its centre, with the radius of 2
    // left out.
    EXPECT_EQ(lower, 0.0f);
    EXPECT_EQ(upper, 0.0f);
    EXPECT_EQ(QfpSphereClass.thickness(&sphere_), 0.0f);
}

TEST_F(SphereFixture, SegmentFromInsideHitsAtOnceAndATangentGrazes) {
    QfpSegmentHit hit{};
    const QfVector3 inside{0.5f, 0, 0}, away{5, 5, 5};
    ASSERT_EQ(QfpSphereClass.segmentQuery(&sphere_, &inside, &away, &hit), 1);
    EXPECT_EQ(hit.fraction, 0.0f);
    // A start inside the sphere hits at fraction 0, with the normal pointing from the centre to
    // the start, here +x.
    EXPECT_FLOAT_EQ(hit.normal.x, 1.0f);
    const QfVector3 centre{0, 0, 0};
    ASSERT_EQ(QfpSphereClass.segmentQuery(&sphere_, &centre, &away, &hit), 1);
    // From the exact centre the direction is arbitrary, but the normal must still have unit
    // length.
    EXPECT_NEAR(QfV3Dot(hit.normal, hit.normal), 1.0f, 1e-6f);
    // Tangent to the sphere at (0, 2, 0).
    const QfVector3 a{-4, 2, 0}, b{4, 2, 0};
    ASSERT_EQ(QfpSphereClass.segmentQuery(&sphere_, &a, &b, &hit), 1);
    // The line y = 2 touches the sphere at (0, 2, 0), halfway along the segment from x -4 to 4.
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    EXPECT_FLOAT_EQ(hit.normal.y, 1.0f);
    const QfVector3 c{-4, 2.01f, 0}, e{4, 2.01f, 0};
    // Raised by 0.01, the same segment misses.
    EXPECT_EQ(QfpSphereClass.segmentQuery(&sphere_, &c, &e, &hit), 0);
}

TEST_F(SphereFixture, SegmentQueriesAgreeWithTheDistanceField) {
    // A signed distance to a radius-2 sphere at the origin: negative inside, zero on the surface.
    const auto field = [](D3 p) { return qfptest::Length(p) - 2; };
    const qfptest::SegmentTally tally = qfptest::CompareSegmentQueries(&sphere_, field, 2000, 4, 2e-4, 108);
    // The lower bounds make sure the random segments include hits, misses and starts inside the
    // sphere.
    EXPECT_GT(tally.hits, 250);
    EXPECT_GT(tally.misses, 250);
    EXPECT_GT(tally.inside, 20);
}

// From far away a small sphere's miss distance is tiny beside the start's
// distance: a pass just outside must still miss, one just inside hit.
TEST_F(SphereFixture, FarStartsPassingASmallSphereHitOnlyWithinItsRadius) {
    // Both the tiny and the moderate radius must give exactly 120 hits and 120 misses.
    for (const float radius : {0.05f, 0.3f}) {
        SCOPED_TRACE(radius);
        QfpSphereInit(&sphere_, radius);
        const qfptest::FarPassTally tally = qfptest::CompareFarPasses(&sphere_, {0, 0, 0}, nullptr, radius, 5e-3, 31);
        EXPECT_EQ(tally.hits, 120);
        EXPECT_EQ(tally.misses, 120);
    }
}

} // namespace
