// Spheres colliding head-on in empty space (no gravity, no damping, no
// friction): momentum is kept through every step, two equal spheres of
// restitution 1 swap their velocities, restitution e leaves the approach
// speed times e, and a row of spheres with gaps passes the velocity down
// the row to the last one, as a cradle does.
//
// Tolerances: momentum to float rounding (1e-5 of the total: the contact
// forces are equal and opposite by construction). The swap within 2 % of
// the speed: the contact may first be found inside its 1 cm margin, and a
// point not yet touching lets the gap close at the speed that closes it in
// the step, before it bounces.
#include <cmath>
#include <vector>

#include "tests/physics/scene/joint_scene.h"

namespace scenario_collision_test {

constexpr float kRadius = 0.5f;

class CollisionScenario : public joint_scene::JointScene {
protected:
    QfpBodyObj* Ball(float x, float vx, float mass, float restitution) {
        QfpBodyObj* b = Sphere(kRadius, {x, 0.0f, 0.0f}, mass, {0.0f, restitution});
        if (b == nullptr) return nullptr;
        Undamped(b);
        SetVelocity(b, {vx, 0.0f, 0.0f});
        return b;
    }
    float Momentum() {
        float p = 0.0f;
        for (std::size_t i = 0; i < balls_.size(); ++i) p += masses_[i] * Velocity(balls_[i]).x;
        return p;
    }
    // Steps for the given time checking momentum and that nothing leaves
    // the line; answers the largest momentum error.
    float Run(float seconds) {
        const float p0 = Momentum();
        float worst = 0.0f;
        for (std::int32_t i = 1; i <= Steps(seconds); ++i) {
            Step(Dt());
            worst = std::fmax(worst, std::fabs(Momentum() - p0));
            for (QfpBodyObj* b : balls_) {
                const QfVector3 v = Velocity(b);
                EXPECT_TRUE(std::isfinite(v.x)) << "step " << i;
                EXPECT_LT(std::hypot(v.y, v.z), 1e-4f) << "step " << i;
            }
        }
        return worst;
    }
    void AddBall(float x, float vx, float mass, float restitution) {
        QfpBodyObj* b = Ball(x, vx, mass, restitution);
        ASSERT_NE(b, nullptr);
        balls_.push_back(b);
        masses_.push_back(mass);
    }

    std::vector<QfpBodyObj*> balls_;
    std::vector<float> masses_;
};

class HeadOn : public CollisionScenario {};

// Equal spheres of restitution 1 swap their velocities, at 2 m/s and at
// 0.3 m/s (slow enough that the contact is always first found inside the
// margin); a range of starting gaps puts the first contact at every place
// within the step and margin.
TEST_P(HeadOn, EqualSpheresOfRestitutionOneSwapVelocities) {
    for (const float speed : {2.0f, 0.3f}) {
        for (const float offset : {0.0f, 0.003f, 0.007f, 0.011f, 0.019f, 0.027f}) {
            SCOPED_TRACE(::testing::Message() << "speed " << speed << " offset " << offset);
            Release();
            ASSERT_NE(Make(0.0f), nullptr);
            balls_.clear();
            masses_.clear();
            ASSERT_NO_FATAL_FAILURE(AddBall(-1.05f - offset, speed, 1.0f, 1.0f));
            ASSERT_NO_FATAL_FAILURE(AddBall(0.0f, 0.0f, 1.0f, 1.0f));
            EXPECT_LT(Run(0.5f / speed), 1e-5f * speed) << "momentum";
            EXPECT_NEAR(Velocity(balls_[0]).x, 0.0f, 0.02f * speed);
            EXPECT_NEAR(Velocity(balls_[1]).x, speed, 0.02f * speed);
        }
    }
}

// Unequal masses and restitution e (1 kg at 2 m/s onto 3 kg at rest,
// e = 0.5): velocities after are (m1 - e m2) u / (m1 + m2) and
// (1 + e) m1 u / (m1 + m2): -0.25 and 0.75 m/s.
TEST_P(HeadOn, UnequalSpheresKeepMomentumAndLoseWhatRestitutionSays) {
    ASSERT_NE(Make(0.0f), nullptr);
    ASSERT_NO_FATAL_FAILURE(AddBall(-1.5f, 2.0f, 1.0f, 0.5f));
    ASSERT_NO_FATAL_FAILURE(AddBall(0.0f, 0.0f, 3.0f, 0.5f));
    EXPECT_LT(Run(1.5f), 1e-5f * 2.0f) << "momentum";
    EXPECT_NEAR(Velocity(balls_[0]).x, -0.25f, 0.02f * 2.0f);
    EXPECT_NEAR(Velocity(balls_[1]).x, 0.75f, 0.02f * 2.0f);
}

// Five equal spheres of restitution 1 in a row, 5 cm apart, the first at
// 2 m/s: each collision is a pair's, so the velocity passes down the row;
// the last leaves at 2 m/s (within 3 %: four swaps), the others are left
// nearly still (within 0.1 m/s), and the kinetic energy does not grow.
TEST_P(HeadOn, ARowWithGapsPassesTheVelocityToItsLastSphere) {
    ASSERT_NE(Make(0.0f), nullptr);
    ASSERT_NO_FATAL_FAILURE(AddBall(-1.5f, 2.0f, 1.0f, 1.0f));
    for (int i = 0; i < 4; ++i) {
        ASSERT_NO_FATAL_FAILURE(AddBall(static_cast<float>(i) * (2 * kRadius + 0.05f), 0.0f, 1.0f, 1.0f));
    }
    EXPECT_LT(Run(2.0f), 1e-5f * 2.0f * 5) << "momentum";
    float energy = 0.0f;
    for (std::size_t i = 0; i < balls_.size(); ++i) {
        const float v = Velocity(balls_[i]).x;
        energy += 0.5f * v * v;
        if (i + 1 < balls_.size()) {
            EXPECT_NEAR(v, 0.0f, 0.1f) << "sphere " << i;
        }
    }
    EXPECT_NEAR(Velocity(balls_.back()).x, 2.0f, 0.03f * 2.0f);
    EXPECT_LE(energy, 0.5f * 2.0f * 2.0f * 1.0001f);
}

// A sphere at 2 m/s onto four equal spheres touching in a row, all of
// restitution 1: the row's contacts are solved together, so the four move
// as one body of four times the mass (not the cradle's answer, where the
// last alone leaves at 2 m/s): the sphere comes back at (1 - 4) / 5 x 2 =
// -1.2 m/s and the row goes on at 2 / 5 x 2 = 0.8 m/s (within 2 %), with
// momentum and kinetic energy kept.
TEST_P(HeadOn, ATouchingRowKeepsMomentumAndGainsNoEnergy) {
    ASSERT_NE(Make(0.0f), nullptr);
    ASSERT_NO_FATAL_FAILURE(AddBall(-1.5f, 2.0f, 1.0f, 1.0f));
    for (int i = 0; i < 4; ++i) {
        ASSERT_NO_FATAL_FAILURE(AddBall(static_cast<float>(i) * 2 * kRadius, 0.0f, 1.0f, 1.0f));
    }
    EXPECT_LT(Run(2.0f), 1e-5f * 2.0f * 5) << "momentum";
    float energy = 0.0f;
    for (std::size_t i = 0; i < balls_.size(); ++i) {
        const float v = Velocity(balls_[i]).x;
        energy += 0.5f * v * v;
        EXPECT_NEAR(v, i == 0 ? -1.2f : 0.8f, 0.02f * 2.0f) << "sphere " << i;
    }
    EXPECT_LE(energy, 0.5f * 2.0f * 2.0f * 1.0001f);
}

INSTANTIATE_TEST_SUITE_P(StepLengths, HeadOn, joint_scene::kStepLengths);

}  // namespace scenario_collision_test
