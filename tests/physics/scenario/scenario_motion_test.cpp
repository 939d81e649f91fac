// Scenarios of motion with analytic answers, at the game's three step
// lengths: a crate on an incline sticks below its friction angle and slides
// with a = g (sin t - mu cos t) above it; a pendulum on a ball joint swings
// with period 2 pi sqrt(L / g) and gains no energy.
#include <cmath>
#include <numbers>

#include "physics/src/core/context/src/joint.h"
#include "physics/src/core/volume/src/volume_null.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_motion_test {

using physics_scene::Length;
using physics_scene::Placed;
using physics_scene::TurnedAboutY;

class MotionScenario : public physics_scene::Scene, public ::testing::WithParamInterface<float> {
protected:
    void TearDown() override {
        if (joint_ != nullptr && QfpMgrRemoveJoint(Manager(), joint_) != nullptr) QfpJointDestroy(joint_);
        physics_scene::Scene::TearDown();
    }
    QfpJoint* joint_ = nullptr;
    float Dt() const { return GetParam(); }
    std::int32_t Steps(float seconds) const { return static_cast<std::int32_t>(std::lround(seconds / Dt())); }
    // A crate resting on a slope of angle t (rising towards -x); answers it.
    QfpBodyObj* CrateOnSlope(float angle, float mu) {
        const QfMatrix slope = TurnedAboutY({0, 0, 0}, angle);
        Ground(slope, {mu, 0.0f});
        // Half a crate above the slope along its normal.
        const QfVector3 n = slope.at;
        QfpBodyObj* crate = Box({0.5f, 0.5f, 0.5f}, TurnedAboutY({0.5f * n.x, 0.0f, 0.5f * n.z}, angle), 2.0f, {mu, 0.0f});
        crate->object.flags &= ~qfpOBJMAYREST;
        Dyn(crate)->linearDamping = 0.0f;
        Dyn(crate)->angularDamping = 0.0f;
        return crate;
    }
    // Distance travelled down the slope.
    float DownSlope(QfpBodyObj* crate, float angle) {
        const QfVector3 p = Position(crate);
        const float c = std::cos(angle), s = std::sin(angle);
        return p.x * c - p.z * s;
    }
};

// tan t = 0.36 < mu = 0.6: the crate stays put.
TEST_P(MotionScenario, CrateSticksBelowTheFrictionAngle) {
    ASSERT_NE(Make(), nullptr);
    const float angle = 0.35f;
    QfpBodyObj* crate = CrateOnSlope(angle, 0.6f);
    Step(Dt(), Steps(0.5f));
    const float start = DownSlope(crate, angle);
    Step(Dt(), Steps(2.0f));
    EXPECT_LT(std::fabs(DownSlope(crate, angle) - start), 0.01f);
}

// tan t = 0.84 > mu = 0.3: it slides with a = g (sin t - mu cos t). The
// friction rows form a box of two axes, each limited to mu N / sqrt 2, so
// along one axis the friction can be up to 1/sqrt 2 short of mu N; the
// acceleration lies between the two, within 5 % (measured over 1.5 s
// after 0.5 s of sliding, so the first contact step's missing friction
// does not count).
TEST_P(MotionScenario, CrateSlidesWithTheAccelerationFrictionLeaves) {
    ASSERT_NE(Make(), nullptr);
    const float angle = 0.7f, mu = 0.3f, g = 10.0f;
    QfpBodyObj* crate = CrateOnSlope(angle, mu);
    Step(Dt(), Steps(0.5f));
    const float v0 = Length(Velocity(crate));
    const float t = 1.5f;
    Step(Dt(), Steps(t));
    const float a = (Length(Velocity(crate)) - v0) / t;
    const float full = g * (std::sin(angle) - mu * std::cos(angle));
    const float box = g * (std::sin(angle) - mu * std::numbers::sqrt2_v<float> / 2 * std::cos(angle));
    EXPECT_GT(a, full * 0.95f);
    EXPECT_LT(a, box * 1.05f);
}

// A 1 kg ball on a 2 m ball joint, let go at 0.1 rad: period 2 pi sqrt(L/g)
// within 3 % (the small-angle formula is 0.06 % off at this angle; the step
// counts the period to within one step), the rod's length within 1 cm, and
// no energy gained: within a swing the energy wobbles with the first-order
// step (measured up to +0.2 % of the swing's energy at 1/60 s, +2.5 % at
// 1/30 s; bound 5 %), and the highest energy of the last two seconds is not
// above that of the first two (the joint's position projection takes
// energy out: 12-33 % in six seconds).
TEST_P(MotionScenario, PendulumSwingsWithItsPeriodAndGainsNoEnergy) {
    QfpContextSettingsSetNumJoints(&settings_, 4);
    ASSERT_NE(Make(), nullptr);
    const float L = 2.0f, g = 10.0f, angle = 0.1f;
    alignas(16) static QfpVolume anchor;
    QfpNullInit(&anchor);
    anchor.frame = Placed({0, 0, 0});
    QfpBodyObj* bob = Sphere(0.1f, {L * std::sin(angle), 0, -L * std::cos(angle)}, 1.0f);
    bob->object.flags &= ~qfpOBJMAYREST;
    Dyn(bob)->linearDamping = 0.0f;
    Dyn(bob)->angularDamping = 0.0f;
    QfpJointDef* def = QfpJointDefCreate();
    ASSERT_NE(def, nullptr);
    const QfVector3 pivotInBob{-L * std::sin(angle), 0, L * std::cos(angle)}, pivot{0, 0, 0};
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 0), &pivotInBob);
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 1), &pivot);
    const QfpRef toBob{&bob->object, 0}, toAnchor{&anchor, qfpREFSTATIC};
    QfpJoint* joint = joint_ = QfpJointCreate(Manager(), def, &toAnchor, &toBob);
    QfpJointDefRelease(def);
    ASSERT_NE(joint, nullptr);
    ASSERT_NE(QfpMgrAddJoint(Manager(), joint, -1), nullptr);
    const auto energy = [&]() {
        const QfVector3 v = Velocity(bob);
        return 0.5f * (v.x * v.x + v.y * v.y + v.z * v.z) + g * (Position(bob).z + L);
    };
    const float e0 = energy();
    const float swing = g * L * (1 - std::cos(angle));
    std::vector<float> crossings;  // times x changes sign from + to -
    float early = -1.0f, late = -1.0f;  // highest energy in the first two and last two seconds
    float previous = Position(bob).x;
    for (std::int32_t i = 1; i <= Steps(6.0f); ++i) {
        Step(Dt());
        const float x = Position(bob).x;
        if (previous > 0 && x <= 0) crossings.push_back(i * Dt());
        previous = x;
        const float e = (energy() - e0) / swing;
        ASSERT_LT(e, 0.05f) << "step " << i;
        if (i <= Steps(2.0f)) early = std::max(early, e);
        if (i > Steps(4.0f)) late = std::max(late, e);
        const float length = Length(Position(bob));
        ASSERT_NEAR(length, L, 0.01f) << "step " << i;
    }
    EXPECT_LE(late, early + 0.005f);
    const float period = 2 * std::numbers::pi_v<float> * std::sqrt(L / g);
    ASSERT_GE(crossings.size(), 2u);
    EXPECT_NEAR(crossings[1] - crossings[0], period, 0.03f * period + Dt());
}

INSTANTIATE_TEST_SUITE_P(StepLengths, MotionScenario, ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30));

}  // namespace scenario_motion_test
