#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "physics/constraints/constraint_rows.h"
#include "physics/context/joint.h"
#include "physics/utils/physics_math.h"
#include "physics/volume/volume.h"
#include "tests/physics/constraints/row_test_world.h"
#include "tests/physics/physics_test_engine.h"

namespace joint_rows_test {

using qfptest::DynPool;
using qfptest::QuatAxisAngle;
using qfptest::QuatProduct;
using qfptest::QuatRotate;
using qfptest::RowRate;
using qfptest::RowTestBody;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;
constexpr float kHuge = qfpMATHHUGE;

QfQuat Conj(const QfQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

QfQuat RandomQuat(std::mt19937& rng) {
    std::normal_distribution<float> g(0.0f, 1.0f);
    return qfptest::NormalizedQuat({g(rng), g(rng), g(rng), g(rng)});
}
QfVector3 RandomVector(std::mt19937& rng, float scale = 1.0f) {
    std::uniform_real_distribution<float> u(-scale, scale);
    return {u(rng), u(rng), u(rng)};
}

using Built = qfptest::BuiltConstraint;

class JointRowsTest : public qfptest::PhysicsEngineTest {
protected:
    void SetUp() override {
        PhysicsEngineTest::SetUp();
        pool_ = std::make_unique<DynPool>(4);
        a_.MakeBody(*pool_, 0);
        b_.MakeBody(*pool_, 1);
        a_.Place({0, 0, 0, 1}, {0, 0, 0});
        b_.Place({0, 0, 0, 1}, {0, 0, 0});
        QfpJointDefInit(&def_);
        Join(b_.Ref());
    }
    void TearDown() override {
        pool_.reset();
        PhysicsEngineTest::TearDown();
    }
    void Join(QfpRef endB) {
        const QfpRef endA = a_.Ref();
        QfpJointInit(&joint_, nullptr, &def_, &endB, &endA);
    }

    Built Build() {
        return qfptest::BuildConstraint([this](QfpRowBlock* b) { QfpConstraintsAddJoint(b, &joint_, kStep); });
    }

    // World orientation and position of attachment frame `which`.
    QfQuat WorldOrientation(int which) {
        RowTestBody& body = which == 0 ? a_ : b_;
        return QuatProduct(body.Orientation(), def_.attachments[which].orientation);
    }
    QfVector3 WorldPoint(int which) {
        RowTestBody& body = which == 0 ? a_ : b_;
        return QfV3Add(body.Com(), QuatRotate(body.Orientation(), def_.attachments[which].position));
    }

    // Random attachments and a random body A; body B placed so that frame B
    // relative to frame A is r and attachment point A - point B is d (in
    // frame B's axes).
    void Pose(std::mt19937& rng, QfQuat r, QfVector3 dInB = {0, 0, 0}) {
        def_.attachments[0] = {RandomQuat(rng), RandomVector(rng)};
        def_.attachments[1] = {RandomQuat(rng), RandomVector(rng)};
        a_.Place(RandomQuat(rng), RandomVector(rng, 3.0f));
        const QfQuat qA = WorldOrientation(0);
        const QfQuat qB = QuatProduct(qA, r);
        const QfQuat bodyB = QuatProduct(qB, Conj(def_.attachments[1].orientation));
        const QfVector3 pointB = QfV3Sub(WorldPoint(0), QuatRotate(qB, dInB));
        b_.Place(bodyB, QfV3Sub(pointB, QuatRotate(qfptest::NormalizedQuat(bodyB), def_.attachments[1].position)));
    }

    // Every row's Jacobian against central differences of its value under
    // small motions of each body.
    void CheckJacobians(std::mt19937& rng, const char* what) {
        const Built base = Build();
        ASSERT_FALSE(base.rows.empty()) << what;
        constexpr float eps = 1e-3f;
        for (RowTestBody* body : {&a_, &b_}) {
            for (int trial = 0; trial < 4; ++trial) {
                const QfVector3 v = RandomVector(rng), w = RandomVector(rng);
                const QfQuat q = body->Orientation();
                const QfVector3 com = body->Com();
                body->Advance(v, w, eps);
                const Built plus = Build();
                body->Place(q, com);
                body->Advance(v, w, -eps);
                const Built minus = Build();
                body->Place(q, com);
                ASSERT_EQ(plus.rows.size(), base.rows.size()) << what;
                ASSERT_EQ(minus.rows.size(), base.rows.size()) << what;
                const QfVector3 zero{0, 0, 0};
                for (std::size_t k = 0; k < base.rows.size(); ++k) {
                    const float fd = (plus.rows[k].value - minus.rows[k].value) / (2 * eps);
                    const float jv = body == &a_ ? RowRate(base.rows[k], v, w, zero, zero)
                                                 : RowRate(base.rows[k], zero, zero, v, w);
                    EXPECT_NEAR(jv, fd, 3e-3f * (1.0f + std::fabs(fd)))
                        << what << ": row " << k << (body == &a_ ? " body A" : " body B") << " trial " << trial;
                }
            }
        }
    }

    std::unique_ptr<DynPool> pool_;
    RowTestBody a_, b_;
    QfpJointDef def_{};
    QfpJoint joint_{};
};

TEST_F(JointRowsTest, RowCountsAndPaddingPerLockedAxisMask) {
    const struct {
        std::uint32_t mask;
        std::size_t rows;
        std::int32_t padded;
    } cases[] = {{56, 3, 4}, {62, 5, 8}, {63, 6, 8}, {0, 1, 4}, {qfpJOINTSWINGY | 56, 4, 4}, {qfpJOINTTWIST, 1, 4}};
    for (const auto& c : cases) {
        QfpJointDefSetAxisMask(&def_, c.mask);
        const Built built = Build();
        EXPECT_EQ(built.rows.size(), c.rows) << c.mask;
        EXPECT_EQ(built.padded, c.padded) << c.mask;
    }
    // The empty row of a joint with nothing locked, limited or driven.
    QfpJointDefSetAxisMask(&def_, 0);
    const QfpConstraintRow empty = Build().rows[0];
    EXPECT_EQ(empty.positionLower, 0.0f);
    EXPECT_EQ(empty.positionUpper, 0.0f);
    EXPECT_EQ(empty.velocityLower, -kHuge);
    EXPECT_EQ(empty.velocityUpper, kHuge);
    EXPECT_EQ(empty.positionFraction, 0.0f);
    EXPECT_EQ(empty.linearA.x, 0.0f);
    EXPECT_EQ(empty.angularB.z, 0.0f);
}

TEST_F(JointRowsTest, LockedRowsValuesBoundsAndBodies) {
    QfpJointDefSetAxisMask(&def_, qfpJOINTFIXED);
    std::mt19937 rng(7);
    Pose(rng, QuatAxisAngle({1, 0.2f, -0.3f}, 0.4f), {0.1f, -0.2f, 0.3f});
    const Built built = Build();
    ASSERT_EQ(built.rows.size(), 6u);
    // Translations along frame B's axes: value -axis . d.
    EXPECT_NEAR(built.rows[0].value, -0.1f, 1e-5f);
    EXPECT_NEAR(built.rows[1].value, 0.2f, 1e-5f);
    EXPECT_NEAR(built.rows[2].value, -0.3f, 1e-5f);
    const QfQuat r = qfptest::NormalizedQuat(QuatAxisAngle({1, 0.2f, -0.3f}, 0.4f));
    EXPECT_NEAR(built.rows[3].value, -r.x, 1e-5f);
    EXPECT_NEAR(built.rows[4].value, -r.y, 1e-5f);
    EXPECT_NEAR(built.rows[5].value, -r.z, 1e-5f);
    for (const QfpConstraintRow& row : built.rows) {
        EXPECT_EQ(row.positionLower, -kHuge);
        EXPECT_EQ(row.velocityUpper, kHuge);
        EXPECT_EQ(row.positionFraction, 0.8f);
        EXPECT_EQ(row.softness, 0.0f);
    }
    EXPECT_EQ(built.bodies.bodyA, 0);
    EXPECT_EQ(built.bodies.bodyB, 1);
    EXPECT_EQ(built.first.bodyA, 0);
    EXPECT_EQ(built.first.bodyB, 1);
}

TEST_F(JointRowsTest, EveryRowsJacobianIsTheRateOfItsValueOnRandomPoses) {
    const struct {
        const char* name;
        std::uint32_t mask, drives, limitA;
        float swingAngle, twistAngle;
        QfVector3 d;
    } cases[] = {
        {"fixed", qfpJOINTFIXED, 0, 0, 0.5f, 0.3f, {0, 0, 0}},
        {"hinge", qfpJOINTHINGE, 0, 0, 0.4f, 1.2f, {0, 0, 0}},
        {"swing y locked", qfpJOINTSWINGY | qfpJOINTBALL, 0, 0, 0.6f, 0.5f, {0, 0, 0}},
        {"swing z locked", qfpJOINTSWINGZ | qfpJOINTBALL, 0, 0, 0.6f, -0.5f, {0, 0, 0}},
        {"translation, twist and swing drives", 0, 0x3F, 0, 0.7f, 0.6f, {0, 0, 0}},
        {"ball drive", 0, 0x7 | 0x7000000, 0, 0.9f, 0.4f, {0, 0, 0}},
        {"hard twist limit", 0, 0, qfpJOINTTWIST, 0.3f, 1.3f, {0, 0, 0}},
        {"hard swing limit", 0, 0, qfpJOINTSWINGY | qfpJOINTSWINGZ, 1.1f, 0.2f, {0, 0, 0}},
        {"linear limit", 0, 0, qfpJOINTMOVEX, 0.2f, 0.1f, {1.0f, 0.7f, -0.4f}},
    };
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        QfpJointDefInit(&def_);
        QfpJointDefSetAxisMask(&def_, c.mask);
        def_.driveFlags = c.drives;
        def_.limitA.axes = c.limitA;
        def_.limitA.distance = 0.5f;
        def_.limitA.swingZCosine = std::cos(20 * kDeg);
        def_.limitA.swingYCosine = std::cos(30 * kDeg);
        joint_.targetPosition = {0.2f, -0.1f, 0.3f};
        joint_.targetOrientation = qfptest::NormalizedQuat({0.1f, -0.2f, 0.15f, 1.0f});
        for (int pose = 0; pose < 3; ++pose) {
            const float phi = std::uniform_real_distribution<float>(0, 2 * std::numbers::pi_v<float>)(rng);
            const QfQuat swing = QuatAxisAngle({0, std::cos(phi), std::sin(phi)}, c.swingAngle);
            Pose(rng, QuatProduct(swing, QuatAxisAngle({1, 0, 0}, c.twistAngle)), c.d);
            CheckJacobians(rng, c.name);
        }
    }
}

// With frame A turning relative to frame B as the target does, every drive
// row's J v equals its target velocity (and the value stays 0).
TEST_F(JointRowsTest, DriveTargetVelocitiesMatchTheTargetsMotion) {
    const struct {
        const char* name;
        std::uint32_t drives;
        std::size_t rows;
    } cases[] = {
        {"twist", 0x101, 1},
        {"swings", 0x606, 2},
        {"ball", 0x707 | 0x7000000, 3},
    };
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            QfpJointDefInit(&def_);
            QfpJointDefSetAxisMask(&def_, 0);
            def_.driveFlags = c.drives;
            const QfQuat t = qfptest::NormalizedQuat(
                QuatProduct(QuatAxisAngle(RandomVector(rng), 0.6f), QuatAxisAngle({1, 0, 0}, 0.5f)));
            joint_.targetOrientation = t;
            joint_.targetAngularVelocity = RandomVector(rng);
            Pose(rng, Conj(t));
            // B at rest; A turns with the target, w_t being in frame B's axes.
            const QfVector3 wA = QuatRotate(WorldOrientation(1), joint_.targetAngularVelocity);
            const Built built = Build();
            ASSERT_EQ(built.rows.size(), c.rows) << c.name;
            for (std::size_t k = 0; k < c.rows; ++k) {
                const QfpConstraintRow& row = built.rows[k];
                EXPECT_NEAR(row.value, 0.0f, 1e-5f) << c.name << " row " << k;
                EXPECT_NE(row.targetVelocity, 0.0f) << c.name << " row " << k;
                EXPECT_NEAR(RowRate(row, {0, 0, 0}, wA, {0, 0, 0}, {0, 0, 0}), row.targetVelocity,
                            1e-4f + 1e-3f * std::fabs(row.targetVelocity))
                    << c.name << " row " << k;
            }
        }
    }
    // A translational velocity drive: J v = -target velocity when point A
    // moves along frame B's axes at the target velocity.
    QfpJointDefInit(&def_);
    QfpJointDefSetAxisMask(&def_, 0);
    def_.driveFlags = qfpJOINTBALL << qfpJOINTDRIVEVELOCITYSHIFT;
    joint_.targetLinearVelocity = {0.5f, -1.0f, 2.0f};
    a_.Place({0, 0, 0, 1}, {0, 0, 0});
    b_.Place({0, 0, 0, 1}, {0, 0, 0});
    const Built built = Build();
    ASSERT_EQ(built.rows.size(), 3u);
    EXPECT_EQ(built.rows[1].targetVelocity, 1.0f);
    EXPECT_EQ(RowRate(built.rows[2], {0, 0, 2.0f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}), -2.0f);
    EXPECT_EQ(built.rows[2].positionUpper, 0.0f);
}

TEST_F(JointRowsTest, SpringsGiveSoftnessAndStiffnessFractionAndAZeroSpringAddsNoRow) {
    QfpJointDefSetAxisMask(&def_, 0);
    QfpJointLimit* soft = QfpJointLimitSetAxes(QfpJointDefGetLimitB(&def_), qfpJOINTTWIST);
    QfpJointLimitSetAngle(soft, 0.0f);
    QfpJointSpringSetDamping(QfpJointSpringSetStiffness(QfpJointLimitGetSpring(soft), 200.0f), 0.1f);
    a_.Place(QuatAxisAngle({1, 0, 0}, 0.3f), {0, 0, 0});
    Built built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    const float hk = kStep * 200.0f;
    EXPECT_FLOAT_EQ(built.rows[0].softness, 1.0f / (hk + 0.1f));
    EXPECT_FLOAT_EQ(built.rows[0].stiffnessFraction, hk / (hk + 0.1f));
    EXPECT_EQ(built.rows[0].positionLower, 0.0f);
    EXPECT_EQ(built.rows[0].positionUpper, 0.0f);
    EXPECT_EQ(built.rows[0].velocityLower, -kHuge);
    EXPECT_EQ(built.rows[0].velocityUpper, 0.0f);
    EXPECT_GT(built.rows[0].value, 0.0f);
    // h k + c = 0: the soft limit is not enforced; the joint keeps its empty row.
    def_.twistLimitSpring = {0.0f, 0.0f, 0.0f};
    built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    EXPECT_EQ(built.rows[0].positionFraction, 0.0f);
    EXPECT_EQ(built.rows[0].value, 0.0f);
    // The ball drive's force limit comes from lane 2 only.
    def_.twistLimitSpring = {200.0f, 0.1f, 0.0f};
    def_.limitB.axes = 0;
    def_.swingDrive = {50.0f, 2.0f, 9.0f};
    def_.driveFlags = 0x707 | 0x7000000;
    built = Build();
    ASSERT_EQ(built.rows.size(), 3u);
    for (const QfpConstraintRow& row : built.rows) EXPECT_EQ(row.velocityLower, -kHuge);
    def_.driveFlags |= 0x10000;
    built = Build();
    ASSERT_EQ(built.rows.size(), 3u);
    for (const QfpConstraintRow& row : built.rows) {
        EXPECT_EQ(row.velocityLower, -9.0f);
        EXPECT_EQ(row.velocityUpper, 9.0f);
        EXPECT_FLOAT_EQ(row.softness, 1.0f / (kStep * 50.0f + 2.0f));
    }
    def_.driveFlags = 0;
    // A drive's spring likewise.
    def_.driveFlags = qfpJOINTMOVEX;
    def_.linearDrive = {50.0f, 2.0f, 7.0f};
    def_.driveFlags |= qfpJOINTMOVEX << qfpJOINTDRIVEFORCELIMITSHIFT;
    built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    EXPECT_FLOAT_EQ(built.rows[0].softness, 1.0f / (kStep * 50.0f + 2.0f));
    EXPECT_EQ(built.rows[0].velocityLower, -7.0f);
    EXPECT_EQ(built.rows[0].velocityUpper, 7.0f);
}

TEST_F(JointRowsTest, TwistLimitOfTheDefaultCosineStartsAtFortyFiveDegrees) {
    QfpJointDefSetAxisMask(&def_, 0);
    QfpJointLimitSetAxes(QfpJointDefGetLimitA(&def_), qfpJOINTTWIST);
    ASSERT_FLOAT_EQ(def_.limitA.twistCosine, std::cos(std::numbers::pi_v<float> / 8));
    for (float sign : {1.0f, -1.0f}) {
        b_.Place(QuatAxisAngle({1, 0, 0}, sign * 44.9f * kDeg), {0, 0, 0});
        EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 0), 0);
        Built built = Build();
        ASSERT_EQ(built.rows.size(), 1u);
        EXPECT_EQ(built.rows[0].positionFraction, 0.0f);  // the empty row
        b_.Place(QuatAxisAngle({1, 0, 0}, sign * 46.0f * kDeg), {0, 0, 0});
        EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 0), 1);
        built = Build();
        ASSERT_EQ(built.rows.size(), 1u);
        EXPECT_GT(built.rows[0].value, 0.0f);
        EXPECT_EQ(built.rows[0].positionLower, -kHuge);  // hard
        EXPECT_EQ(built.rows[0].positionUpper, 0.0f);
        EXPECT_EQ(built.rows[0].softness, 0.0f);
    }
}

TEST_F(JointRowsTest, SwingCosinesOfOneAreCappedSoTheRowStaysFinite) {
    QfpJointDefSetAxisMask(&def_, 0);
    QfpJointLimit* limit = QfpJointLimitSetAxes(QfpJointDefGetLimitA(&def_), qfpJOINTSWINGY | qfpJOINTSWINGZ);
    limit->swingYCosine = limit->swingZCosine = 1.0f;
    b_.Place(QuatAxisAngle({0, 0.6f, 0.8f}, 5 * kDeg), {0, 0, 0});
    EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 0), 1);
    const Built built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    const QfpConstraintRow& row = built.rows[0];
    EXPECT_TRUE(std::isfinite(row.value));
    EXPECT_LT(row.value, 0.0f);  // beyond the limit
    EXPECT_TRUE(std::isfinite(row.angularA.x) && std::isfinite(row.angularA.y) && std::isfinite(row.angularA.z));
    EXPECT_EQ(row.velocityLower, 0.0f);
    EXPECT_EQ(row.positionUpper, kHuge);
    // Inside a 30-degree cone nothing is added.
    limit->swingYCosine = limit->swingZCosine = std::cos(15 * kDeg);
    EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 0), 0);
    EXPECT_EQ(Build().rows[0].positionFraction, 0.0f);
}

// The cone is an ellipse: the second cosine bounds the swing about z, the
// third the swing about y.
TEST_F(JointRowsTest, EachSwingCosineBoundsItsOwnAxis) {
    QfpJointDefSetAxisMask(&def_, 0);
    QfpJointLimit* limit = QfpJointLimitSetAxes(QfpJointDefGetLimitA(&def_), qfpJOINTSWINGY | qfpJOINTSWINGZ);
    limit->swingZCosine = std::cos(10 * kDeg);  // 20 degrees about z
    limit->swingYCosine = std::cos(40 * kDeg);  // 80 degrees about y
    const struct {
        QfVector3 axis;
        float degrees;
        std::int32_t rows;
    } cases[] = {{{0, 1, 0}, 30, 0}, {{0, 1, 0}, 85, 1}, {{0, 0, 1}, 15, 0}, {{0, 0, 1}, 30, 1}, {{0, 0, 1}, -30, 1}};
    for (const auto& c : cases) {
        b_.Place(QuatAxisAngle(c.axis, c.degrees * kDeg), {0, 0, 0});
        EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 0), c.rows) << c.axis.z << " " << c.degrees;
        const Built built = Build();
        ASSERT_EQ(built.rows.size(), 1u);
        EXPECT_EQ(built.rows[0].positionFraction, c.rows ? 0.8f : 0.0f) << c.axis.z << " " << c.degrees;
        if (c.rows) {
            EXPECT_LT(built.rows[0].value, 0.0f);
        }
    }
}

TEST_F(JointRowsTest, LinearLimitAtExactlyItsDistanceAddsNoRow) {
    QfpJointDefSetAxisMask(&def_, 0);
    QfpJointLimit* hard = QfpJointLimitSetAxes(QfpJointDefGetLimitA(&def_), qfpJOINTMOVEX);
    hard->distance = 1.0f;
    a_.Place({0, 0, 0, 1}, {1.0f, 0, 0});
    EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 0), 0);
    EXPECT_EQ(Build().rows[0].positionFraction, 0.0f);
    a_.Place({0, 0, 0, 1}, {1.25f, 0, 0});
    Built built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    EXPECT_FLOAT_EQ(built.rows[0].value, -0.25f);
    EXPECT_EQ(built.rows[0].linearA.x, -1.0f);  // along d / |d|
    EXPECT_EQ(built.rows[0].linearB.x, 1.0f);
    EXPECT_EQ(built.rows[0].positionLower, 0.0f);
    EXPECT_EQ(built.rows[0].velocityLower, 0.0f);
    // A shorter distance in limit B without its translation bits is not a
    // violated soft limit: the lower bound stays 0.
    def_.limitB.distance = 0.5f;
    def_.linearLimitSpring.stiffness = 100.0f;
    built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    EXPECT_EQ(built.rows[0].velocityLower, 0.0f);
    // With the soft limit (shorter) violated too, the hard row's lower
    // velocity bound is (distance A - distance B) k.
    QfpJointLimit* soft = QfpJointLimitSetAxes(QfpJointDefGetLimitB(&def_), qfpJOINTMOVEX);
    soft->distance = 0.5f;
    def_.linearLimitSpring.stiffness = 100.0f;
    built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    EXPECT_FLOAT_EQ(built.rows[0].velocityLower, 50.0f);
    EXPECT_EQ(built.rows[0].softness, 0.0f);
    // Only the soft limit violated: a spring row.
    hard->distance = 2.0f;
    built = Build();
    ASSERT_EQ(built.rows.size(), 1u);
    EXPECT_FLOAT_EQ(built.rows[0].value, -0.75f);
    EXPECT_GT(built.rows[0].softness, 0.0f);
    EXPECT_EQ(built.rows[0].velocityLower, 0.0f);
}

// The door's hinge: a hard twist limit at 90 degrees and a soft one at 0
// with a spring. Past the hard stop only the hard row exists, so it must
// push back at least with the spring's force at the stop, k (cB^2 - cA^2),
// or a leaf pushed into its stop would stay there.
TEST_F(JointRowsTest, HardTwistRowKeepsTheSoftSpringsPullAtTheStop) {
    QfpJointDefSetAxisMask(&def_, 0);
    QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitA(&def_), qfpJOINTTWIST), 90.0f * kDeg);
    QfpJointLimit* soft = QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitB(&def_), qfpJOINTTWIST), 0.0f);
    QfpJointSpringSetDamping(QfpJointSpringSetStiffness(QfpJointLimitGetSpring(soft), 200.0f), 0.1f);
    for (float sign : {1.0f, -1.0f}) {
        b_.Place(QuatAxisAngle({1, 0, 0}, sign * 91.0f * kDeg), {0, 0, 0});
        Built built = Build();
        ASSERT_EQ(built.rows.size(), 1u);
        EXPECT_EQ(built.rows[0].softness, 0.0f);  // hard
        EXPECT_EQ(built.rows[0].velocityLower, -kHuge);
        EXPECT_FLOAT_EQ(built.rows[0].velocityUpper, -200.0f * (1.0f - 0.5f));
        // Inside the stop: the spring row, free to pull either way.
        b_.Place(QuatAxisAngle({1, 0, 0}, sign * 80.0f * kDeg), {0, 0, 0});
        built = Build();
        ASSERT_EQ(built.rows.size(), 1u);
        EXPECT_GT(built.rows[0].softness, 0.0f);
        EXPECT_EQ(built.rows[0].velocityUpper, 0.0f);
    }
    // A rigid spring, or no soft limit: the hard row alone, bound 0.
    def_.twistLimitSpring.stiffness = kHuge;
    b_.Place(QuatAxisAngle({1, 0, 0}, 91.0f * kDeg), {0, 0, 0});
    EXPECT_EQ(Build().rows[0].velocityUpper, 0.0f);
    def_.twistLimitSpring.stiffness = 200.0f;
    def_.limitB.axes = 0;
    EXPECT_EQ(Build().rows[0].velocityUpper, 0.0f);
}

// The stop keeps no pull from a spring that cannot push: a soft limit
// wider than the hard one (its spring would pull the body on past the
// stop), or a stiffness that is not a positive number.
TEST_F(JointRowsTest, HardTwistRowKeepsNoPullFromASpringThatCannotPush) {
    QfpJointDefSetAxisMask(&def_, 0);
    QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitA(&def_), qfpJOINTTWIST), 90.0f * kDeg);
    QfpJointLimit* soft = QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitB(&def_), qfpJOINTTWIST), 120.0f * kDeg);
    QfpJointSpringSetDamping(QfpJointSpringSetStiffness(QfpJointLimitGetSpring(soft), 200.0f), 0.1f);
    b_.Place(QuatAxisAngle({1, 0, 0}, 125.0f * kDeg), {0, 0, 0});
    ASSERT_EQ(Build().rows.size(), 1u);
    EXPECT_EQ(Build().rows[0].velocityUpper, 0.0f) << "wider soft limit";
    QfpJointLimitSetAngle(soft, 0.0f);
    for (float k : {std::numeric_limits<float>::quiet_NaN(), -200.0f, 0.0f}) {
        def_.twistLimitSpring.stiffness = k;
        EXPECT_EQ(Build().rows[0].velocityUpper, 0.0f) << k;
    }
}

TEST_F(JointRowsTest, AJointAnchoredInTheWorldHasJacobiansOnlyForA) {
    QfpVolume anchor{};
    anchor.frame = qfptest::FrameOfQuaternion(0, 0, 0, 1, {0, 2, 0});
    Join({&anchor, qfpREFSTATIC});
    QfpJointDefSetAxisMask(&def_, qfpJOINTFIXED);
    a_.Place(QuatAxisAngle({0, 1, 0}, 0.2f), {0.5f, 1.5f, 0});
    const Built built = Build();
    ASSERT_EQ(built.rows.size(), 6u);
    EXPECT_EQ(built.bodies.bodyA, 0);
    EXPECT_EQ(built.bodies.bodyB, -1);
    EXPECT_EQ(built.first.bodyB, -1);
    EXPECT_EQ(built.first.constraintB, 0);
    // d = point A - the anchor: (0.5, -0.5, 0) along the world axes.
    EXPECT_NEAR(built.rows[0].value, -0.5f, 1e-5f);
    EXPECT_NEAR(built.rows[1].value, 0.5f, 1e-5f);
    for (const QfpConstraintRow& row : built.rows) {
        EXPECT_EQ(QfV3Dot(row.linearB, row.linearB) + QfV3Dot(row.angularB, row.angularB), 0.0f);
        EXPECT_GT(QfV3Dot(row.linearA, row.linearA) + QfV3Dot(row.angularA, row.angularA), 0.0f);
    }
}

// The lift moves its anchor's attachment point before each step. The
// locked translations then ask for the anchor's speed since the last build
// and measure their value from where the anchor was, so the body moves
// with the anchor instead of being dragged at zero speed by the position
// pass. The first build knows no speed; rotations are not affected.
TEST_F(JointRowsTest, AMovedWorldAnchorLendsItsSpeedToTheLockedTranslations) {
    QfpVolume anchor{};
    anchor.frame = qfptest::FrameOfQuaternion(0, 0, 0, 1, {0, 0, 0});
    Join({&anchor, qfpREFSTATIC});
    QfpJointDefSetAxisMask(&def_, qfpJOINTFIXED);
    a_.Place({0, 0, 0, 1}, {0.5f, 0, 0});
    Built built = Build();
    ASSERT_EQ(built.rows.size(), 6u);
    for (const QfpConstraintRow& row : built.rows) EXPECT_EQ(row.targetVelocity, 0.0f);
    EXPECT_NEAR(built.rows[0].value, -0.5f, 1e-6f);
    // The anchor point moves by (0, 0.1, 0) in one step.
    const QfVector3 moved{0.0f, 0.1f, 0.0f};
    QfpJointAttachmentSetPosition(&def_.attachments[1], &moved);
    built = Build();
    ASSERT_EQ(built.rows.size(), 6u);
    EXPECT_NEAR(built.rows[0].targetVelocity, 0.0f, 1e-4f);
    EXPECT_NEAR(built.rows[1].targetVelocity, -0.1f / kStep, 1e-3f);  // J v = -v_A . y
    EXPECT_NEAR(built.rows[2].targetVelocity, 0.0f, 1e-4f);
    EXPECT_NEAR(built.rows[1].value, 0.0f, 1e-5f);  // from where the anchor was
    EXPECT_NEAR(built.rows[0].value, -0.5f, 1e-5f);
    for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(built.rows[k].targetVelocity, 0.0f);
    // Still: no speed, and the value is the plain distance again.
    built = Build();
    EXPECT_NEAR(built.rows[1].targetVelocity, 0.0f, 1e-4f);
    EXPECT_NEAR(built.rows[1].value, 0.1f, 1e-5f);
    // An end that has a body at one build forgets its point: when it has
    // none again, its first build knows no speed.
    QfpJoint anchored = joint_;
    joint_.endB = b_.Ref();
    b_.Place({0, 0, 0, 1}, {0, 0.1f, 0});
    Build();
    joint_.endB = anchored.endB;
    anchor.frame.pos = {0.0f, 3.0f, 0.0f};
    built = Build();
    EXPECT_NEAR(built.rows[1].targetVelocity, 0.0f, 1e-4f);
    // Between two bodies nothing changes.
    Join(b_.Ref());
    b_.Place({0, 0, 0, 1}, {0, 0, 0});
    Build();
    b_.Place({0, 0, 0, 1}, {0, 0.1f, 0});
    built = Build();
    for (const QfpConstraintRow& row : built.rows) EXPECT_EQ(row.targetVelocity, 0.0f);
}

TEST_F(JointRowsTest, JointFrameOfABodyWithACentreOfMassOffsetAndOfAPartWithoutBody) {
    a_.dyn->comOffset = {0.1f, 0.2f, 0.3f};
    const QfQuat q = qfptest::NormalizedQuat({0.3f, -0.1f, 0.2f, 0.9f});
    a_.Place(q, {1, 2, 3});
    QfpJointAttachment attachment{QuatAxisAngle({0, 0, 1}, 0.5f), {1, 0, 0}};
    QfQuat orientation;
    const QfVector3* origin = nullptr;
    QfMatrix frame;
    const QfpRef end = a_.Ref();
    EXPECT_EQ(QfpConstraintsJointFrame(&end, &attachment, &orientation, &origin, &frame), a_.dyn);
    EXPECT_EQ(origin->x, 1.0f);
    // The part's origin is the centre of mass less the rotated offset.
    const QfVector3 expected = QfV3Add(QfV3Sub({1, 2, 3}, QuatRotate(q, {0.1f, 0.2f, 0.3f})), QuatRotate(q, {1, 0, 0}));
    EXPECT_NEAR(frame.pos.x, expected.x, 1e-5f);
    EXPECT_NEAR(frame.pos.y, expected.y, 1e-5f);
    EXPECT_NEAR(frame.pos.z, expected.z, 1e-5f);
    const QfQuat world = QuatProduct(q, attachment.orientation);
    EXPECT_NEAR(orientation.x, world.x, 1e-6f);
    EXPECT_NEAR(orientation.w, world.w, 1e-6f);
    const QfVector3 right = QuatRotate(world, {1, 0, 0});
    EXPECT_NEAR(frame.right.x, right.x, 1e-5f);
    EXPECT_NEAR(frame.right.y, right.y, 1e-5f);
    EXPECT_EQ(frame.flags, qfMATRIXORTHONORMAL);

    RowTestBody loose;  // a part without a rigid body: its frame
    loose.Place(QuatAxisAngle({1, 0, 0}, std::numbers::pi_v<float> / 2), {0, 0, 5});
    const QfpRef looseEnd = loose.Ref();
    EXPECT_EQ(QfpConstraintsJointFrame(&looseEnd, &attachment, &orientation, &origin, &frame), nullptr);
    EXPECT_EQ(origin, &loose.partFrame.pos);
    EXPECT_NEAR(frame.pos.x, 1.0f, 1e-4f);
    EXPECT_NEAR(frame.pos.z, 5.0f, 1e-4f);
}

TEST_F(JointRowsTest, RelativeRotationAndItsRateMatrix) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 5; ++trial) {
        const QfQuat qa = RandomQuat(rng), qb = RandomQuat(rng);
        QfQuat r;
        float rate[4][3];
        QfpConstraintsRelativeRotation(&qa, &qb, &r, rate);
        const QfQuat expected = QuatProduct(Conj(qa), qb);
        EXPECT_NEAR(r.x, expected.x, 1e-6f);
        EXPECT_NEAR(r.w, expected.w, 1e-6f);
        // Turning B by w for a short time changes r by rate w.
        const QfVector3 w = RandomVector(rng);
        const float eps = 1e-3f;
        const QfQuat plus = QuatProduct(Conj(qa), QuatProduct(QuatAxisAngle(w, eps * std::sqrt(QfV3Dot(w, w))), qb));
        const QfQuat minus = QuatProduct(Conj(qa), QuatProduct(QuatAxisAngle(w, -eps * std::sqrt(QfV3Dot(w, w))), qb));
        const float fd[4] = {(plus.w - minus.w) / (2 * eps), (plus.x - minus.x) / (2 * eps),
                             (plus.y - minus.y) / (2 * eps), (plus.z - minus.z) / (2 * eps)};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(rate[k][0] * w.x + rate[k][1] * w.y + rate[k][2] * w.z, fd[k], 1e-3f) << k;
        }
    }
}

TEST_F(JointRowsTest, RowEstimatesCountDrivesAndPossibleLimits) {
    QfpJointDefSetAxisMask(&def_, 0);
    EXPECT_EQ(QfpConstraintsCountJointDriveRows(&joint_), 0);
    EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 1), 0);
    def_.driveFlags = 0x3F;  // three translations, twist, two swings
    EXPECT_EQ(QfpConstraintsCountJointDriveRows(&joint_), 6);
    EXPECT_EQ(Build().rows.size(), 6u);
    def_.driveFlags = 0x7 | 0x7000000;  // ball drive
    EXPECT_EQ(QfpConstraintsCountJointDriveRows(&joint_), 3);
    EXPECT_EQ(Build().rows.size(), 3u);
    // The swings count on the swing triplet, not the twist's.
    def_.driveFlags = 0x606;
    def_.swingDrive = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(QfpConstraintsCountJointDriveRows(&joint_), 0);
    EXPECT_EQ(Build().rows.size(), 1u);  // the empty row
    def_.swingDrive = qfpJOINTTRIPLETDEFAULT;
    def_.twistDrive = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(QfpConstraintsCountJointDriveRows(&joint_), 2);
    EXPECT_EQ(Build().rows.size(), 2u);
    def_.twistDrive = qfpJOINTTRIPLETDEFAULT;
    def_.driveFlags = 0x7 | 0x7000000;
    QfpJointDefSetAxisMask(&def_, qfpJOINTHINGE);  // a locked rotation: no ball drive; swings locked
    EXPECT_EQ(QfpConstraintsCountJointDriveRows(&joint_), 1);
    EXPECT_EQ(Build().rows.size(), 6u);  // five locked rows and the twist drive
    def_.twistDrive = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(QfpConstraintsCountJointDriveRows(&joint_), 0);
    EXPECT_EQ(Build().rows.size(), 5u);
    def_.limitA.axes = qfpJOINTMOVEY;
    def_.limitB.axes = qfpJOINTTWIST | qfpJOINTSWINGZ;
    EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 1), 3);
    def_.limitB.axes = qfpJOINTSWINGY;
    EXPECT_EQ(QfpConstraintsCountJointLimitRows(&joint_, 1), 2);
}

} // namespace joint_rows_test
