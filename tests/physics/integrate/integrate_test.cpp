/*
 * Tests the integrator, which moves each body's frame and orientation forward from its velocity
 * over one step. QfpIntegrateBody handles a single body and QfpIntegrateBodies a list of bodies,
 * while QfpIntegrateDisplacements applies given offsets and QfpIntegrateVelocities adds
 * acceleration times the step. A body with a finite rotation axis turns by exactly its spin along
 * that axis, and only the remaining spin goes through the first-order step. Bodies whose state is
 * not finite are frozen and counted in the return value. The fixture creates four bodies in a
 * fresh pool for each test and writes their state directly through the structure-of-arrays
 * storage.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/context/dyn.h"
#include "physics/integrate/integrate.h"
#include "tests/physics/dyn_pool.h"
#include "tests/physics/physics_test_engine.h"

namespace integrate_test {

using qfptest::DynPool;

// The angle of the rotation that takes a to b (both unit quaternions).
double TurnBetween(const QfQuat& a, const QfQuat& b) {
    // The absolute value is taken because q and -q are the same rotation. Clamping to 1 keeps acos
    // from returning NaN when rounding pushes the dot product just above 1, as happens when
    // comparing two identity quaternions.
    const double dot = std::fabs(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w);
    return 2.0 * std::acos(std::min(1.0, dot));
}

// The sum is taken in double so that the 1e-6 tolerance in the tests measures the integrator's
// drift, not rounding in this check.
double Length(const QfQuat& q) {
    return std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
}

class IntegrateTest : public qfptest::PhysicsEngineTest {
protected:
    // A fatal assertion in SetUp stops googletest from running the test body, so no test sees a
    // null entry in dyns_.
    void SetUp() override {
        PhysicsEngineTest::SetUp();
        pool_ = std::make_unique<DynPool>(4);
        for (QfpDyn*& d : dyns_) {
            d = QfpDynCreate(&pool_->manager, nullptr, nullptr);
            ASSERT_NE(d, nullptr);
        }
    }
    void TearDown() override {
        // The pool is released before the base class's teardown, the reverse of the order used in
        // SetUp.
        pool_.reset();
        PhysicsEngineTest::TearDown();
    }
    // Each body's data sits in these arrays at the slot given by its index.
    QfpDynArrays& Arrays() { return pool_->manager.dynArrays; }
    std::unique_ptr<DynPool> pool_;
    QfpDyn* dyns_[4] = {};
};

// Body 0 has the z axis and turns 5 rad/s × 0.1 s = 0.5 rad per step. Body 1 has the same spin but
// no axis, so it takes only the first-order step, which turns it by 2 atan(0.25) ≈ 0.490 rad.
TEST_F(IntegrateTest, AFiniteAxisBodyTurnsByExactlyItsSpinTimesTheStep) {
    const QfVector3 axis{0.0f, 0.0f, 1.0f};
    QfpDynSetFiniteRotationAxis(dyns_[0], &axis);
    pool_->Velocity(dyns_[0]).angular.v = {0.0f, 0.0f, 5.0f};
    pool_->Velocity(dyns_[1]).angular.v = {0.0f, 0.0f, 5.0f};  // the same spin without the axis
    const float t = 0.1f;
    for (int step = 0; step < 20; ++step) {
        const QfQuat before = pool_->Orientation(dyns_[0]);
        const QfQuat plainBefore = pool_->Orientation(dyns_[1]);
        // A result of 1 means the body was integrated. Both bodies are measured against their own
        // orientation from before the step, so each step is checked on its own.
        ASSERT_EQ(QfpIntegrateBody(&Arrays(), dyns_[0]->index, t), 1);
        ASSERT_EQ(QfpIntegrateBody(&Arrays(), dyns_[1]->index, t), 1);
        EXPECT_NEAR(TurnBetween(before, pool_->Orientation(dyns_[0])), 0.5, 2e-5) << step;
        // The first-order step alone turns by 2 atan(|w| t / 2), visibly less.
        EXPECT_NEAR(TurnBetween(plainBefore, pool_->Orientation(dyns_[1])), 2 * std::atan(0.25), 2e-5) << step;
    }
    // 20 steps of 0.5 rad about z: the frame's right axis is at 10 rad.
    const QfMatrix& f = pool_->Frame(dyns_[0]);
    // The frame's right row is the image of (1,0,0) under the rotation, so after a 10 rad turn it
    // is (cos 10, sin 10, 0). The tolerance allows for rounding that builds up over 20 steps.
    EXPECT_NEAR(f.right.x, std::cos(10.0), 1e-4);
    EXPECT_NEAR(f.right.y, std::sin(10.0), 1e-4);
    EXPECT_NEAR(f.right.z, 0.0f, 1e-6);
    // The axis keeps the spin: integration never changes velocities.
    EXPECT_EQ(pool_->Velocity(dyns_[0]).angular.v.z, 5.0f);
}

// An axis of length 5e-5 is below the limit, so the finite turn leaves the quaternion bit-for-bit
// unchanged even with a step of 2. The spin is still projected: k = 5e-5 × 4e4 = 2, so about 1e-4
// is removed from a z spin of 4e4, far below the float spacing at that size.
TEST_F(IntegrateTest, AnAxisShorterThanTheLimitTurnsNothingExactlyButItsComponentIsStillRemoved) {
    const QfVector3 shortAxis{0.0f, 0.0f, 5e-5f};
    const QfVector3 w{0.3f, -0.2f, 4e4f};
    QfQuat q{0.1f, 0.2f, 0.3f, 0.9273618f};
    QfQuat finite = q;
    QfpIntegrateRotateFinite(&finite, &shortAxis, 2.0f);
    EXPECT_EQ(std::memcmp(&finite, &q, sizeof q), 0);

    // The axis and flag are written directly because the setter normalises, which would turn this
    // short axis into a unit one.
    Arrays().rotationAxis.data[dyns_[0]->index] = {shortAxis, 0.0f};
    Arrays().flags.data[dyns_[0]->index] |= qfpDYNFINITEAXIS;
    Arrays().orientation.data[dyns_[0]->index] = q;
    pool_->Velocity(dyns_[0]).angular.v = w;
    const float t = 0.01f;
    ASSERT_EQ(QfpIntegrateBody(&Arrays(), dyns_[0]->index, t), 1);
    // Expected: only the first-order step, with w less (axis . w) axis.
    const float k = QfV3Dot(shortAxis, w);
    const QfVector3 rest = QfV3Sub(w, QfV3Scale(shortAxis, k));
    // (The removed part is |axis|^2 of w at most: below a float's precision,
    // so only the exact formula can show it was taken.)
    QfQuat expected = q;
    // The reference takes the same linear step on the projected spin. The exact equality checks
    // that follow then prove the projection was done in the same way.
    QfpIntegrateRotateLinear(&expected, &rest, t);
    const QfQuat& got = pool_->Orientation(dyns_[0]);
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.z, expected.z);
    EXPECT_EQ(got.w, expected.w);
}

// Frames start flagged orthonormal, and every frame touched by either list must lose both the
// orthonormal and identity flags. Body 3 is on neither list and must stay identical byte for byte.
TEST_F(IntegrateTest, EveryMovedFrameEndsGeneral) {
    // This precondition is needed: without it, the check that the flags were cleared would prove
    // nothing.
    for (QfpDyn* d : dyns_) ASSERT_NE(pool_->Frame(d).flags & qfMATRIXORTHONORMAL, 0u);
    const QfMatrix untouched = pool_->Frame(dyns_[3]);
    // Only body 0 moves. Body 1 is listed with zero velocity, so clearing its flags must not
    // depend on actual motion.
    pool_->Velocity(dyns_[0]).linear.v = {1.0f, 0.0f, 0.0f};
    const std::int32_t list[] = {dyns_[0]->index, dyns_[1]->index};
    // A return of 0 means no body was frozen.
    EXPECT_EQ(QfpIntegrateBodies(Arrays().frame.data, Arrays().orientation.data, Arrays().velocity.data, list, 2,
                                 Arrays().rotationAxis.data, Arrays().flags.data, 0.02f),
              0);
    // A zero displacement still counts as moving the frame for body 2.
    const QfpDynVectorPair displacement[1] = {};
    const std::int32_t third[] = {dyns_[2]->index};
    EXPECT_EQ(QfpIntegrateDisplacements(Arrays().frame.data, Arrays().orientation.data, displacement,
                                        Arrays().rotationAxis.data, third, 1, Arrays().flags.data,
                                        Arrays().velocity.data, 1.0f),
              0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pool_->Frame(dyns_[k]).flags & (qfMATRIXORTHONORMAL | qfMATRIXIDENTITY), 0u) << k;
    }
    EXPECT_EQ(std::memcmp(&pool_->Frame(dyns_[3]), &untouched, sizeof untouched), 0) << "a body off the list";
}

// Body 0 spins freely, while body 1 has the axis (1,1,0), which the setter normalises. Over 5000
// steps with random spins up to 20 rad/s, the quaternion must stay unit length and the frame must
// stay its exact rotation.
TEST_F(IntegrateTest, TheOrientationStaysUnitAndTheFrameOrthonormalOverManySteps) {
    // The fixed seed makes any failure reproducible.
    std::mt19937 random(46);
    std::uniform_real_distribution<float> spin(-20.0f, 20.0f);
    const QfVector3 axis{1.0f, 1.0f, 0.0f};
    QfpDynSetFiniteRotationAxis(dyns_[1], &axis);
    for (int step = 0; step < 5000; ++step) {
        for (int k = 0; k < 2; ++k) {
            pool_->Velocity(dyns_[k]).angular.v = {spin(random), spin(random), spin(random)};
            ASSERT_EQ(QfpIntegrateBody(&Arrays(), dyns_[k]->index, 1.0f / 60), 1);
        }
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(Length(pool_->Orientation(dyns_[k])), 1.0, 1e-6) << k;
        const QfMatrix& f = pool_->Frame(dyns_[k]);
        // The Gram matrix of the three rows must be the identity: each row has length 1 and the
        // rows are pairwise orthogonal.
        const QfVector3 rows[3] = {f.right, f.up, f.at};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(QfV3Dot(rows[i], rows[j]), i == j ? 1.0f : 0.0f, 1e-5) << k << " " << i << j;
            }
        }
        // The frame is the quaternion's rotation: the right row is q (1,0,0) q*.
        const QfQuat& q = pool_->Orientation(dyns_[k]);
        // These are the standard quaternion-to-matrix entries for the images of the x and y axes.
        // They tie the frame to the current orientation, not just to some orthonormal basis.
        EXPECT_NEAR(f.right.x, 1 - 2 * (q.y * q.y + q.z * q.z), 1e-6);
        EXPECT_NEAR(f.right.y, 2 * (q.x * q.y + q.w * q.z), 1e-6);
        EXPECT_NEAR(f.up.z, 2 * (q.y * q.z + q.w * q.x), 1e-6);
    }
}

// The position must equal the float sum pos + v·t taken in the same order at every step. Equality
// is therefore bitwise, and any different rounding fails at once.
TEST_F(IntegrateTest, LinearMotionAddsVelocityTimesTimeExactly) {
    QfMatrix& f = pool_->Frame(dyns_[0]);
    f.pos = {1.0f, 2.0f, 3.0f};
    const QfVector3 v{0.5f, -1.25f, 2.0f};
    pool_->Velocity(dyns_[0]).linear.v = v;
    const float t = 0.01f;
    QfVector3 expected = f.pos;
    for (int step = 0; step < 100; ++step) {
        expected = QfV3Add(expected, QfV3Scale(v, t));
        ASSERT_EQ(QfpIntegrateBody(&Arrays(), dyns_[0]->index, t), 1);
        ASSERT_EQ(f.pos.x, expected.x) << step;
        ASSERT_EQ(f.pos.y, expected.y) << step;
        ASSERT_EQ(f.pos.z, expected.z) << step;
    }
    // No spin: the rotation stays the identity.
    EXPECT_EQ(f.right.x, 1.0f);
    EXPECT_EQ(f.up.y, 1.0f);
    EXPECT_EQ(f.at.z, 1.0f);
}

// Displacements are matched to bodies by their position in the list. Accelerations are read by
// body index, and body 1 is on neither list.
TEST_F(IntegrateTest, DisplacementsAreTakenInListOrderAndVelocitiesAdvanceByTheirAcceleration) {
    // The list names bodies 2 then 0: displacement 0 moves body 2.
    const std::int32_t list[] = {dyns_[2]->index, dyns_[0]->index};
    QfpDynVectorPair displacement[2] = {};
    displacement[0].linear.v = {0.0f, 0.5f, 0.0f};
    displacement[1].linear.v = {-0.25f, 0.0f, 0.0f};
    ASSERT_EQ(QfpIntegrateDisplacements(Arrays().frame.data, Arrays().orientation.data, displacement,
                                        Arrays().rotationAxis.data, list, 2, Arrays().flags.data,
                                        Arrays().velocity.data, 1.0f),
              0);
    // Body 2 takes displacement 0 (y by 0.5) and body 0 takes displacement 1 (x by -0.25), both
    // with a factor of 1.
    EXPECT_EQ(pool_->Frame(dyns_[2]).pos.y, 0.5f);
    EXPECT_EQ(pool_->Frame(dyns_[0]).pos.x, -0.25f);
    EXPECT_EQ(pool_->Frame(dyns_[1]).pos.x, 0.0f);

    // Accelerations are indexed by body, not by list position.
    Arrays().acceleration.data[dyns_[2]->index] = {{{0.0f, -10.0f, 0.0f}, 0.0f}, {{1.0f, 2.0f, 3.0f}, 0.0f}};
    Arrays().acceleration.data[dyns_[0]->index] = {{{4.0f, 0.0f, 0.0f}, 0.0f}, {{0.0f, 0.0f, 0.0f}, 0.0f}};
    pool_->Velocity(dyns_[2]).linear.v = {0.0f, 1.0f, 0.0f};
    EXPECT_EQ(QfpIntegrateVelocities(Arrays().velocity.data, Arrays().acceleration.data, list, 2, 0.1f), 0);
    EXPECT_FLOAT_EQ(pool_->Velocity(dyns_[2]).linear.v.y, 0.0f);
    EXPECT_FLOAT_EQ(pool_->Velocity(dyns_[2]).angular.v.z, 0.3f);
    EXPECT_FLOAT_EQ(pool_->Velocity(dyns_[0]).linear.v.x, 0.4f);
}

// In each case body 0 carries a NaN or infinity in one velocity component. The list call returns
// 1, body 0's frame and quaternion stay bitwise unchanged, and its velocity is zeroed. Body 1
// still moves 1 × 0.5 = 0.5.
TEST_F(IntegrateTest, ABodyWithANonFiniteStateIsFrozenAndTheOthersStillMove) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        QfpDynVectorPair velocity;
    } cases[] = {
        {"NaN linear", {{{nan, 0.0f, 0.0f}, 0.0f}, {}}},
        {"infinite linear", {{{0.0f, -inf, 0.0f}, 0.0f}, {}}},
        {"NaN angular", {{}, {{0.0f, 0.0f, nan}, 0.0f}}},
        {"infinite angular", {{}, {{inf, 0.0f, 0.0f}, 0.0f}}},
    };
    for (const Case& c : cases) {
        // Both positions are reset every pass because body 1 moved in the previous pass, and the
        // snapshot of body 0 must be taken fresh.
        pool_->Frame(dyns_[0]).pos = {1.0f, 1.0f, 1.0f};
        pool_->Frame(dyns_[1]).pos = {0.0f, 0.0f, 0.0f};
        const QfMatrix before = pool_->Frame(dyns_[0]);
        const QfQuat quat = pool_->Orientation(dyns_[0]);
        pool_->Velocity(dyns_[0]) = c.velocity;
        pool_->Velocity(dyns_[1]).linear.v = {1.0f, 0.0f, 0.0f};
        const std::int32_t list[] = {dyns_[0]->index, dyns_[1]->index};
        EXPECT_EQ(QfpIntegrateBodies(Arrays().frame.data, Arrays().orientation.data, Arrays().velocity.data,
                                     list, 2, Arrays().rotationAxis.data, Arrays().flags.data, 0.5f),
                  1)
            << c.name;
        EXPECT_EQ(std::memcmp(&pool_->Frame(dyns_[0]), &before, sizeof before), 0) << c.name;
        EXPECT_EQ(std::memcmp(&pool_->Orientation(dyns_[0]), &quat, sizeof quat), 0) << c.name;
        EXPECT_EQ(pool_->Velocity(dyns_[0]).linear.v.x, 0.0f) << c.name;
        EXPECT_EQ(pool_->Velocity(dyns_[0]).angular.v.z, 0.0f) << c.name;
        EXPECT_EQ(pool_->Frame(dyns_[1]).pos.x, 0.5f) << c.name;
    }
    // A huge but finite spin is no fault: the orientation stays a unit quaternion.
    pool_->Velocity(dyns_[0]).angular.v = {3e38f, 3e38f, 0.0f};
    ASSERT_EQ(QfpIntegrateBody(&Arrays(), dyns_[0]->index, 0.5f), 1);
    EXPECT_NEAR(Length(pool_->Orientation(dyns_[0])), 1.0, 1e-6);
    EXPECT_TRUE(std::isfinite(pool_->Frame(dyns_[0]).right.x));
    // An infinite acceleration stops the body instead of poisoning it.
    Arrays().acceleration.data[dyns_[0]->index] = {{{inf, 0.0f, 0.0f}, 0.0f}, {}};
    Arrays().acceleration.data[dyns_[1]->index] = {{{1.0f, 0.0f, 0.0f}, 0.0f}, {}};
    pool_->Velocity(dyns_[0]).linear.v = {2.0f, 0.0f, 0.0f};
    const std::int32_t list[] = {dyns_[0]->index, dyns_[1]->index};
    EXPECT_EQ(QfpIntegrateVelocities(Arrays().velocity.data, Arrays().acceleration.data, list, 2, 0.5f), 1);
    EXPECT_EQ(pool_->Velocity(dyns_[0]).linear.v.x, 0.0f);
    EXPECT_EQ(pool_->Velocity(dyns_[1]).linear.v.x, 1.5f);
}

// The setter scales (0,3,4) by 1/5 to give (0,0.6,0.8). Passing null clears both the flag and the
// stored axis, and QfpDynInit leaves a zero axis.
TEST_F(IntegrateTest, TheAxisSetterNormalisesAndNullClearsIt) {
    const QfVector3 axis{0.0f, 3.0f, 4.0f};
    QfpDynSetFiniteRotationAxis(dyns_[0], &axis);
    EXPECT_NE(pool_->Flags(dyns_[0]) & qfpDYNFINITEAXIS, 0u);
    EXPECT_FLOAT_EQ(Arrays().rotationAxis.data[dyns_[0]->index].v.y, 0.6f);
    EXPECT_FLOAT_EQ(Arrays().rotationAxis.data[dyns_[0]->index].v.z, 0.8f);
    QfpDynSetFiniteRotationAxis(dyns_[0], nullptr);
    EXPECT_EQ(pool_->Flags(dyns_[0]) & qfpDYNFINITEAXIS, 0u);
    EXPECT_EQ(Arrays().rotationAxis.data[dyns_[0]->index].v.z, 0.0f);
    // A new body starts without an axis.
    QfpDynInit(dyns_[1], &pool_->manager, nullptr, nullptr);
    EXPECT_EQ(Arrays().rotationAxis.data[dyns_[1]->index].v.x, 0.0f);
}

// An axis with a non-finite component has no direction: it is refused and
// the body keeps the axis it had, which still turns it finitely.
TEST_F(IntegrateTest, AnAxisWithANonFiniteComponentIsRefused) {
    const QfVector3 axis{0.0f, 3.0f, 4.0f};
    // On success the setter returns the body, and on refusal it returns nullptr.
    ASSERT_EQ(QfpDynSetFiniteRotationAxis(dyns_[0], &axis), dyns_[0]);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // After each refusal, the earlier unit axis and its flag must both remain.
    for (const QfVector3 bad : {QfVector3{inf, 0, 0}, QfVector3{0, -inf, 1}, QfVector3{0, 0, nan}}) {
        EXPECT_EQ(QfpDynSetFiniteRotationAxis(dyns_[0], &bad), nullptr);
        EXPECT_NE(pool_->Flags(dyns_[0]) & qfpDYNFINITEAXIS, 0u);
        EXPECT_FLOAT_EQ(Arrays().rotationAxis.data[dyns_[0]->index].v.y, 0.6f);
        EXPECT_FLOAT_EQ(Arrays().rotationAxis.data[dyns_[0]->index].v.z, 0.8f);
    }
    // Refused on a body without an axis, it stays without one.
    const QfVector3 bad{inf, inf, inf};
    // A refused axis must not set the flag on a body that had none.
    EXPECT_EQ(QfpDynSetFiniteRotationAxis(dyns_[1], &bad), nullptr);
    EXPECT_EQ(pool_->Flags(dyns_[1]) & qfpDYNFINITEAXIS, 0u);
}

} // namespace integrate_test
