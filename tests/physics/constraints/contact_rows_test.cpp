#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "physics/constraints/constraint_rows.h"
#include "physics/contact/contact.h"
#include "physics/context/part_def.h"
#include "physics/utils/physics_math.h"
#include "physics/volume/volume.h"
#include "tests/physics/constraints/row_test_world.h"
#include "tests/physics/physics_test_engine.h"

namespace contact_rows_test {

using qfptest::DynPool;
using qfptest::RowRate;
using qfptest::RowTestBody;

constexpr float kHuge = qfpMATHHUGE;
constexpr float kHalfRoot2 = 0.70710677f;

using Built = qfptest::BuiltConstraint;

class ContactRowsTest : public qfptest::PhysicsEngineTest {
protected:
    void SetUp() override {
        PhysicsEngineTest::SetUp();
        pool_ = std::make_unique<DynPool>(4);
        a_.MakeBody(*pool_, 3);
        b_.MakeBody(*pool_, 5);
        a_.Place({0, 0, 0, 1}, {0, 0, 1});
        b_.Place({0, 0, 0, 1}, {0, 0, -1});
        a_.SetVelocity({0, 0, 0}, {0, 0, 0});
        b_.SetVelocity({0, 0, 0}, {0, 0, 0});
        contact_.normal = {0, 0, 1};
        contact_.endA = a_.Ref();
        contact_.endB = b_.Ref();
        contact_.friction = 0.5f;
        contact_.restitution = 0.25f;
        for (int i = 0; i < qfpCONTACTPOINTS; ++i) {
            contact_.points[i].position = {static_cast<float>(i), 0.5f, 0};
            contact_.points[i].depth = -0.01f * static_cast<float>(i + 1);
        }
        contact_.pointCount = 1;
    }
    void TearDown() override {
        pool_.reset();
        PhysicsEngineTest::TearDown();
    }
    Built Build(float scale = 1.0f) {
        return qfptest::BuildConstraint(
            [this, scale](QfpRowBlock* b) { QfpConstraintsAddContact(b, &contact_, scale); });
    }
    std::unique_ptr<DynPool> pool_;
    RowTestBody a_, b_;
    QfpContact contact_{};
};

TEST_F(ContactRowsTest, RowCountsAndPaddingPerPointCountAndFrictionFlag) {
    const struct {
        std::int32_t points;
        std::uint8_t flags;
        std::size_t rows;
        std::int32_t padded;
    } cases[] = {{1, 0, 3, 4}, {2, 0, 6, 8}, {3, 0, 9, 12}, {4, 0, 12, 12}, {3, qfpCONTACTNOFRICTION, 3, 4},
                 {4, qfpCONTACTNOFRICTION, 4, 4}};
    for (const auto& c : cases) {
        contact_.pointCount = c.points;
        contact_.flags = c.flags;
        const Built built = Build();
        EXPECT_EQ(built.rows.size(), c.rows) << c.points << " points, flags " << int(c.flags);
        EXPECT_EQ(built.padded, c.padded) << c.points << " points, flags " << int(c.flags);
    }
}

TEST_F(ContactRowsTest, NormalRowValueBoundsAndBodies) {
    contact_.pointCount = 2;
    contact_.points[1].depth = 0.02f;  // separated but reported
    const Built built = Build();
    ASSERT_EQ(built.rows.size(), 6u);
    const QfpConstraintRow& first = built.rows[0];
    EXPECT_EQ(first.value, -0.01f);
    EXPECT_EQ(built.rows[3].value, 0.0f);  // never above 0
    EXPECT_EQ(first.velocityLower, 0.0f);
    EXPECT_EQ(first.velocityUpper, kHuge);
    EXPECT_EQ(first.positionLower, 0.0f);
    EXPECT_EQ(first.positionUpper, kHuge);
    EXPECT_EQ(first.positionFraction, 0.8f);
    EXPECT_EQ(first.softness, 0.0f);
    // Jacobian: A along n with lever p - centre of A; B against it.
    EXPECT_EQ(first.linearA.z, 1.0f);
    EXPECT_EQ(first.linearB.z, -1.0f);
    const QfVector3 leverA{0, 0.5f, -1}, n{0, 0, 1}, leverB{0, 0.5f, 1};
    const QfVector3 angularA = QfV3Cross(leverA, n), angularB = QfV3Cross(n, leverB);
    EXPECT_EQ(first.angularA.x, angularA.x);
    EXPECT_EQ(first.angularB.x, angularB.x);
    EXPECT_EQ(built.bodies.bodyA, 3);
    EXPECT_EQ(built.bodies.bodyB, 5);
    // Friction rows take no part in the position pass.
    for (int k : {1, 2}) {
        const QfpConstraintRow& f = built.rows[k];
        EXPECT_EQ(f.value, 0.0f);
        EXPECT_EQ(f.targetVelocity, 0.0f);
        EXPECT_EQ(f.positionFraction, 0.0f);
        EXPECT_EQ(f.positionLower, 0.0f);
        EXPECT_EQ(f.positionUpper, 0.0f);
        EXPECT_EQ(QfV3Dot(f.linearA, n), 0.0f);
    }
}

TEST_F(ContactRowsTest, BounceStartsBeyondAThousandthOfTheWorldScale) {
    const float scale = 2.0f;
    const struct {
        float approach;
        float target;
    } cases[] = {{-0.001f * scale, 0.0f}, {-0.0021f, 0.25f * 0.0021f}, {-3.0f, 0.75f}, {0.5f, 0.0f}};
    for (const auto& c : cases) {
        a_.SetVelocity({0, 0, c.approach}, {0, 0, 0});
        const Built built = Build(scale);
        EXPECT_FLOAT_EQ(built.rows[0].targetVelocity, c.target) << c.approach;
    }
    // The props record's restitution replaces the contact's (flag 4).
    QfpContactProps props{};
    props.flags = qfpCONTACTPROPSNORMALROW;
    props.restitution = 1.0f;
    props.normalSoftness = 0.5f;
    props.normalStiffnessFraction = 0.25f;
    props.positionFraction = 0.3f;
    contact_.points[0].props = &props;
    a_.SetVelocity({0, 0, -3.0f}, {0, 0, 0});
    const Built built = Build(scale);
    EXPECT_FLOAT_EQ(built.rows[0].targetVelocity, 3.0f);
    EXPECT_EQ(built.rows[0].softness, 0.5f);
    EXPECT_EQ(built.rows[0].stiffnessFraction, 0.25f);
    EXPECT_EQ(built.rows[0].positionFraction, 0.3f);
    EXPECT_EQ(built.rows[1].softness, 0.0f);
}

// A point found inside the margin, 5 mm apart, in a step of 0.02 s: it may
// close its gap (target -depth / h) unless its approach closes the gap
// within the step, when it bounces now with its restitution, at the gap.
// Without restitution it closes the gap and stops there.
TEST_F(ContactRowsTest, APointNotYetTouchingBouncesWhenItsGapClosesWithinTheStep) {
    contact_.points[0].depth = 0.005f;
    const float h = 0.02f, closing = -0.005f / h;
    const struct {
        float approach, restitution, target;
    } cases[] = {{-3.0f, 0.25f, 0.75f}, {-0.3f, 0.25f, 0.075f}, {-0.2f, 0.25f, closing},
                 {-0.1f, 0.25f, closing}, {0.0f, 0.25f, closing}, {-3.0f, 0.0f, closing}};
    for (const auto& c : cases) {
        a_.SetVelocity({0, 0, c.approach}, {0, 0, 0});
        contact_.restitution = c.restitution;
        const Built built = qfptest::BuildConstraint([this, h](QfpRowBlock* b) {
            b->timeStep = h;
            QfpConstraintsAddContact(b, &contact_, 1.0f);
        });
        EXPECT_FLOAT_EQ(built.rows[0].targetVelocity, c.target) << c.approach << " " << c.restitution;
        EXPECT_EQ(built.rows[0].value, 0.0f);
    }
}

// Against static geometry under gravity g (pull p = g h over the step), a
// point 5 mm out whose approach a closes the gap leaves at the v with
// v^2 + p v = e^2 (a^2 + p a) - 2 g s (1 - e^2), so that it rises e^2 of
// the height it fell to the surface; when no v > 0 does (a slow approach),
// it closes the gap (target -s / h) instead of stopping at it.
TEST_F(ContactRowsTest, APointNearStaticGeometryBouncesToERSquaredOfItsFallOrClosesTheGapAndAJoltedOneByE) {
    const float h = 0.02f, g = 10.0f, s = 0.005f, e = 0.25f, p = g * h;
    contact_.endB = {nullptr, qfpREFSTATIC};
    contact_.points[0].depth = s;
    contact_.restitution = e;
    QfpDynArrays& arrays = pool_->manager.dynArrays;
    const float m = arrays.mass.data[a_.dyn->index].m[qfpMASSBLOCKMASSROW][3];
    ASSERT_GT(m, 0.0f);
    arrays.forceTorque.data[a_.dyn->index].linear.v = {0, 0, -m * g};
    for (const float a : {3.0f, 1.0f, 0.3f}) {
        a_.SetVelocity({0, 0, -a}, {0, 0, 0});
        const Built built = qfptest::BuildConstraint([this, h](QfpRowBlock* b) {
            b->timeStep = h;
            QfpConstraintsAddContact(b, &contact_, 1.0f);
        });
        const float c = e * e * (a * a + p * a) - 2.0f * g * s * (1.0f - e * e);
        const float v = built.rows[0].targetVelocity;
        if (c > 0.0f) {
            EXPECT_GT(v, 0.0f) << a;
            EXPECT_NEAR(v * v + p * v, c, 1e-4f) << a;
        } else {
            EXPECT_FLOAT_EQ(v, -s / h) << a;
        }
    }
    // A contact that carried a load last step is a resting one jolted, not
    // a fall: within its gap or touching, it bounces e times its approach
    // (closing the gap at every jolt, or a bounce aimed as a fall's, kept
    // settled piles awake).
    contact_.normalLoad = 5.0f;
    for (const float depth : {s, 0.0f}) {
        contact_.points[0].depth = depth;
        for (const float a : {1.0f, 0.3f}) {
            a_.SetVelocity({0, 0, -a}, {0, 0, 0});
            const Built built = qfptest::BuildConstraint([this, h](QfpRowBlock* b) {
                b->timeStep = h;
                QfpConstraintsAddContact(b, &contact_, 1.0f);
            });
            EXPECT_NEAR(built.rows[0].targetVelocity, e * a, 1e-5f) << a << " at " << depth;
        }
    }
    arrays.forceTorque.data[a_.dyn->index].linear.v = {0, 0, 0};
}

TEST_F(ContactRowsTest, FrictionBoundsComeFromThePreviousLoadSharedOverThePoints) {
    contact_.pointCount = 2;
    contact_.normalLoad = 0.0f;  // a first step
    Built built = Build();
    for (int k : {1, 2, 4, 5}) {
        EXPECT_EQ(built.rows[k].velocityLower, 0.0f);
        EXPECT_EQ(built.rows[k].velocityUpper, 0.0f);
    }
    contact_.normalLoad = 8.0f;
    built = Build();
    const float limit = 8.0f * 0.5f * 0.5f * kHalfRoot2;
    for (int k : {1, 2, 4, 5}) {
        EXPECT_FLOAT_EQ(built.rows[k].velocityLower, -limit);
        EXPECT_FLOAT_EQ(built.rows[k].velocityUpper, limit);
    }
    contact_.pointCount = 3;
    built = Build();
    EXPECT_FLOAT_EQ(built.rows[1].velocityUpper, 8.0f / 3.0f * 0.5f * kHalfRoot2);
    // Limits and softness given per point (flag 2).
    QfpContactProps props{};
    props.flags = qfpCONTACTPROPSFRICTIONLIMITS;
    props.friction1Limit = 2.0f;
    props.friction1Softness = 0.1f;
    props.friction2Limit = 3.0f;
    props.friction2Softness = 0.2f;
    contact_.points[0].props = &props;
    built = Build();
    EXPECT_EQ(built.rows[1].velocityLower, -2.0f);
    EXPECT_EQ(built.rows[1].softness, 0.1f);
    EXPECT_EQ(built.rows[2].velocityUpper, 3.0f);
    EXPECT_EQ(built.rows[2].softness, 0.2f);
}

// The velocity pass starts from last step's loads, spread over the points
// that touch (within a millimetre): each normal row from its share of the
// normal load, each friction row from its share of the friction force
// along its direction. A point short of the surface starts from nothing.
TEST_F(ContactRowsTest, RowsStartFromLastStepsLoadsSharedOverTheTouchingPoints) {
    contact_.pointCount = 3;
    contact_.points[0].depth = -0.01f;
    contact_.points[1].depth = 0.0005f;  // within the slop: touching
    contact_.points[2].depth = 0.005f;   // a gap: no start
    contact_.normalLoad = 8.0f;
    contact_.frictionLoad = {2.0f, -1.0f, 0.0f};
    Built built = Build();
    ASSERT_EQ(built.rows.size(), 9u);
    for (int point = 0; point < 3; ++point) {
        const float share = point < 2 ? 0.5f : 0.0f;
        SCOPED_TRACE(point);
        EXPECT_FLOAT_EQ(built.rows[3 * point].velocityStart, 8.0f * share);
        for (int k = 1; k <= 2; ++k) {
            const QfVector3& t = built.rows[3 * point + k].linearA;
            EXPECT_FLOAT_EQ(built.rows[3 * point + k].velocityStart, (2.0f * t.x - 1.0f * t.y) * share);
        }
    }
    // With loads carried by the points, the start follows them; two points
    // leave nothing to even out that would keep the load's centre.
    contact_.points[0].load = 3.0f;
    contact_.points[1].load = 1.0f;
    contact_.points[2].load = 5.0f;  // not touching: no share
    built = Build();
    const float weights[3] = {0.75f, 0.25f, 0.0f};
    for (int point = 0; point < 3; ++point) {
        SCOPED_TRACE(point);
        EXPECT_FLOAT_EQ(built.rows[3 * point].velocityStart, 8.0f * weights[point]);
        const QfVector3& t = built.rows[3 * point + 1].linearA;
        EXPECT_FLOAT_EQ(built.rows[3 * point + 1].velocityStart, (2.0f * t.x - 1.0f * t.y) * weights[point]);
    }
    // A first step starts every row from 0.
    contact_.normalLoad = 0.0f;
    contact_.frictionLoad = {0.0f, 0.0f, 0.0f};
    built = Build();
    for (const QfpConstraintRow& row : built.rows) EXPECT_EQ(row.velocityStart, 0.0f);
}

// Four touching corners of a square: half of each normal row's start
// follows how last step's points shared the load, half is the most even
// sharing that keeps the load's centre where it was (a leaning stack's
// load sits off the middle of its contacts; a share below 0 is cut off and
// the rest scaled to the whole). Friction rows start from the same weights.
TEST_F(ContactRowsTest, HalfTheStartIsSpreadAsEvenlyAsTheLoadsCentreAllows) {
    contact_.pointCount = 4;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        contact_.points[i].position = {corners[i][0], corners[i][1], 0.0f};
        contact_.points[i].depth = -0.001f;
    }
    contact_.normalLoad = 8.0f;
    contact_.frictionLoad = {2.0f, -1.0f, 0.0f};
    const struct {
        float loads[4];
        float weights[4];
    } cases[] = {
        {{1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{1, 0, 1, 0}, {0.375f, 0.125f, 0.375f, 0.125f}},        // centre in the middle
        {{3, 1, 1, 3}, {0.375f, 0.125f, 0.125f, 0.375f}},        // already the most even
        {{4, 0, 2, 2}, {0.4375f, 0.0625f, 0.1875f, 0.3125f}},    // centre at x = -0.5
        {{1, 0, 0, 0}, {0.8f, 0.1f, 0.0f, 0.1f}},                // at a corner: cut off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.loads));
        for (int i = 0; i < 4; ++i) contact_.points[i].load = c.loads[i];
        const Built built = Build();
        ASSERT_EQ(built.rows.size(), 12u);
        for (int point = 0; point < 4; ++point) {
            EXPECT_NEAR(built.rows[3 * point].velocityStart, 8.0f * c.weights[point], 1e-5f) << point;
            const QfVector3& t = built.rows[3 * point + 1].linearA;
            EXPECT_NEAR(built.rows[3 * point + 1].velocityStart, (2.0f * t.x - 1.0f * t.y) * c.weights[point], 1e-5f)
                << point;
        }
    }
}

TEST_F(ContactRowsTest, FrictionDirectionsAtRestSlidingAndGiven) {
    const float s = kHalfRoot2;
    const struct {
        QfVector3 normal;
        QfVector3 sliding;  // velocity of A at the point
        QfVector3 t1, t2;
    } cases[] = {
        // At rest: a = n x (1, 0, 0), b = a x n.
        {{0, 0, 1}, {0, 0, 0}, {s, s, 0}, {-s, s, 0}},
        // |n.x| >= 0.99: a = n x (0, 1, 0).
        {{1, 0, 0}, {0, 0, 0}, {0, s, s}, {0, -s, s}},
        // |n.x| = 0.995, between the threshold and 1: still (0, 1, 0);
        // a = (0, 0, 1), b = a x n = (-n.y, n.x, 0).
        {{0.995f, std::sqrt(1 - 0.995f * 0.995f), 0},
         {0, 0, 0},
         {-std::sqrt(1 - 0.995f * 0.995f) * s, 0.995f * s, s},
         {std::sqrt(1 - 0.995f * 0.995f) * s, -0.995f * s, s}},
        // Sliding along y: a = n x u, b = a x n is the sliding direction.
        {{0, 0, 1}, {0, 2, 0}, {-s, s, 0}, {-s, -s, 0}},
    };
    for (const auto& c : cases) {
        contact_.normal = c.normal;
        a_.SetVelocity(c.sliding, {0, 0, 0});
        const Built built = Build();
        EXPECT_NEAR(built.rows[1].linearA.x, c.t1.x, 1e-6f);
        EXPECT_NEAR(built.rows[1].linearA.y, c.t1.y, 1e-6f);
        EXPECT_NEAR(built.rows[1].linearA.z, c.t1.z, 1e-6f);
        EXPECT_NEAR(built.rows[2].linearA.x, c.t2.x, 1e-6f);
        EXPECT_NEAR(built.rows[2].linearA.y, c.t2.y, 1e-6f);
        EXPECT_NEAR(built.rows[2].linearA.z, c.t2.z, 1e-6f);
    }
    // A given direction (flag 1): t2 = t1 x n.
    QfpContactProps props{};
    props.flags = qfpCONTACTPROPSFRICTIONDIRECTION;
    props.frictionDirection = {0, 1, 0};
    contact_.normal = {0, 0, 1};
    contact_.points[0].props = &props;
    const Built built = Build();
    EXPECT_EQ(built.rows[1].linearA.y, 1.0f);
    EXPECT_EQ(built.rows[2].linearA.x, 1.0f);
}

TEST_F(ContactRowsTest, SkippedPointsAddNoRowsAndAllSkippedLeavesAnEmptyConstraint) {
    QfpContactProps skip{};
    skip.flags = qfpCONTACTPROPSSKIP;
    contact_.pointCount = 3;
    contact_.points[1].props = &skip;
    Built built = Build();
    EXPECT_EQ(built.rows.size(), 6u);
    EXPECT_EQ(built.rows[3].value, contact_.points[2].depth);
    contact_.points[0].props = contact_.points[2].props = &skip;
    built = Build();
    EXPECT_EQ(built.rows.size(), 0u);
    EXPECT_EQ(built.padded, 0);
}

TEST_F(ContactRowsTest, AContactWithTheStaticWorldHasAJacobianOnlyForTheMovingBody) {
    QfpVolume ground{};
    contact_.endB = {&ground, qfpREFSTATIC};
    contact_.pointCount = 4;
    const Built built = Build();
    EXPECT_EQ(built.bodies.bodyA, 3);
    EXPECT_EQ(built.bodies.bodyB, -1);
    EXPECT_EQ(built.first.bodyB, -1);
    for (const QfpConstraintRow& row : built.rows) {
        EXPECT_EQ(QfV3Dot(row.linearB, row.linearB) + QfV3Dot(row.angularB, row.angularB), 0.0f);
        EXPECT_GT(QfV3Dot(row.linearA, row.linearA), 0.0f);
    }
    // An object part without a rigid body (inactive) counts as static too.
    RowTestBody inactive;
    contact_.endA = inactive.Ref();
    contact_.endB = b_.Ref();
    const Built flipped = Build();
    EXPECT_EQ(flipped.bodies.bodyA, -1);
    EXPECT_EQ(flipped.bodies.bodyB, 5);
}

// A body of zero mass has infinite inverse masses (no definition makes one,
// so the arrays are written directly); the rows read only frames and
// velocities, so they stay finite (the solver's scaling is where such a
// body must be caught).
TEST_F(ContactRowsTest, RowsOfABodyOfZeroMassStayFinite) {
    RowTestBody body;
    body.dyn = QfpDynCreate(&pool_->manager, nullptr, nullptr);
    ASSERT_NE(body.dyn, nullptr);
    pool_->RawScalarMass(body.dyn, 0.0f, 0.0f);
    body.part.dyn = body.dyn;
    body.dyn->pipelineWords[0] = 2;
    body.Place({0, 0, 0, 1}, {0, 0, 1});
    body.SetVelocity({0, 0, -1}, {0.5f, 0, 0});
    contact_.endA = body.Ref();
    contact_.pointCount = 4;
    contact_.normalLoad = 3.0f;
    const Built built = Build();
    ASSERT_EQ(built.rows.size(), 12u);
    for (const QfpConstraintRow& row : built.rows) {
        const float values[] = {row.value, row.targetVelocity, row.velocityLower, row.velocityUpper,
                                row.linearA.x, row.angularA.y, row.linearB.z, row.angularB.x};
        for (float v : values) EXPECT_FALSE(std::isnan(v));
    }
    QfpDynRelease(body.dyn);
}

// The normal row's J v is the rate at which the gap along n between the two
// material points at p changes; each friction row's the rate of their
// separation along its direction.
TEST_F(ContactRowsTest, JacobianTimesVelocityIsTheRateOfTheConstraintValue) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto random = [&] { return QfVector3{u(rng), u(rng), u(rng)}; };
    for (int trial = 0; trial < 8; ++trial) {
        a_.Place(qfptest::NormalizedQuat({u(rng), u(rng), u(rng), 1.0f}), random());
        b_.Place(qfptest::NormalizedQuat({u(rng), u(rng), u(rng), 1.0f}), QfV3Add(random(), {0, 0, -2}));
        QfVector3 n = random();
        QfpMathNormalize(&n, &n);
        contact_.normal = n;
        const QfVector3 p = random();
        contact_.points[0].position = p;
        const QfVector3 vA = random(), wA = random(), vB = random(), wB = random();
        a_.SetVelocity(vA, wA);
        b_.SetVelocity(vB, wB);
        const Built built = Build();
        ASSERT_EQ(built.rows.size(), 3u);
        // The material points of A and B at p, and B's copy of n, moved for +-eps.
        const QfVector3 armA = QfV3Sub(p, a_.Com()), armB = QfV3Sub(p, b_.Com());
        const float eps = 1e-3f;
        auto gap = [&](float t, const QfVector3& dir) {
            const QfVector3 pa = QfV3Add(p, QfV3Scale(QfV3Add(vA, QfV3Cross(wA, armA)), t));
            const QfVector3 pb = QfV3Add(p, QfV3Scale(QfV3Add(vB, QfV3Cross(wB, armB)), t));
            const QfVector3 dirB = QfV3Add(dir, QfV3Scale(QfV3Cross(wB, dir), t));
            return QfV3Dot(dirB, QfV3Sub(pa, pb));
        };
        for (int k = 0; k < 3; ++k) {
            const QfVector3 dir = built.rows[k].linearA;
            const float fd = (gap(eps, dir) - gap(-eps, dir)) / (2 * eps);
            EXPECT_NEAR(RowRate(built.rows[k], vA, wA, vB, wB), fd, 1e-4f) << "row " << k;
        }
        // The bounce is measured from the same relative velocity.
        const float approach = QfV3Dot(n, QfV3Sub(QfV3Add(vA, QfV3Cross(wA, armA)), QfV3Add(vB, QfV3Cross(wB, armB))));
        EXPECT_NEAR(built.rows[0].targetVelocity, approach < -0.001f ? -0.25f * approach : 0.0f, 1e-5f);
    }
}

} // namespace contact_rows_test
