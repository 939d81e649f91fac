// A box spun about its intermediate axis in empty space (no gravity, no
// damping): the spin is unstable, so the box tumbles, turning its
// intermediate axis over again and again, while its angular momentum in
// the world keeps its direction and size; spun about its largest or
// smallest axis it keeps spinning steadily.
//
// The gyroscopic torque is taken at the start of each step and then scaled
// so that the step cannot add energy; the scale's estimate of the step's
// energy error, h^2 |g| |w|^2 / 4, is larger than the error itself
// (h^2 g.I^-1 g / 2) unless w is far from every principal axis, so each
// step takes a little out: while tumbling about 0.6 h of the energy per
// second, and the momentum's size and direction follow it, drifting about
// 0.33 h per second in all (measured at the three step lengths). The bounds
// are 0.8 h t for the energy lost and 0.5 h t for the momentum's drift: a
// first-order error, which a torque of the wrong hand or a rotation
// integrated the wrong way round exceeds many times over.
#include <cmath>

#include "tests/physics/scene/joint_scene.h"

namespace scenario_tumble_test {

using physics_scene::Length;

constexpr float kMass = 2.0f;
constexpr QfVector3 kHalf{0.5f, 0.3f, 0.1f};

// Principal moments of the box (half sizes a, b, c): m (b^2 + c^2) / 3 and
// its turns.
QfVector3 Moments() {
    const float a2 = kHalf.x * kHalf.x, b2 = kHalf.y * kHalf.y, c2 = kHalf.z * kHalf.z;
    return {kMass * (b2 + c2) / 3, kMass * (a2 + c2) / 3, kMass * (a2 + b2) / 3};
}

class TumbleScenario : public joint_scene::JointScene {
protected:
    QfpBodyObj* Spun(QfVector3 w) {
        QfpBodyObj* box = Box(kHalf, physics_scene::Placed({0, 0, 0}), kMass);
        if (box == nullptr) return nullptr;
        Undamped(box);
        SetSpin(box, w);
        return box;
    }
    // Angular momentum in the world: R I R^T w with the box's axes as R's
    // columns.
    QfVector3 Momentum(QfpBodyObj* box) {
        const QfMatrix& m = Frame(box);
        const QfVector3 w = Spin(box), I = Moments();
        const QfVector3 axes[3] = {m.right, m.up, m.at};
        const float inertia[3] = {I.x, I.y, I.z};
        QfVector3 l{0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            const float along = inertia[k] * (axes[k].x * w.x + axes[k].y * w.y + axes[k].z * w.z);
            l = {l.x + along * axes[k].x, l.y + along * axes[k].y, l.z + along * axes[k].z};
        }
        return l;
    }
    float Energy(QfpBodyObj* box) {
        const QfVector3 l = Momentum(box), w = Spin(box);
        return 0.5f * (l.x * w.x + l.y * w.y + l.z * w.z);
    }
};

class Tumble : public TumbleScenario {};

// 5 rad/s about the intermediate (y) axis with a 1 % nudge about the
// others. The y axis turns over (its component along the momentum goes
// from +1 below -0.9) and back within 20 s; the momentum keeps its size and
// direction and the energy never grows (to 1e-3) and loses no more than
// the bounds above.
TEST_P(Tumble, IntermediateAxisTurnsOverWhileTheMomentumStays) {
    ASSERT_NE(Make(0.0f), nullptr);
    QfpBodyObj* box = Spun({0.05f, 5.0f, 0.05f});
    ASSERT_NE(box, nullptr);
    const QfVector3 l0 = Momentum(box);
    const float size = Length(l0), e0 = Energy(box), seconds = 20.0f;
    const QfVector3 along{l0.x / size, l0.y / size, l0.z / size};
    float drift = 0.0f, gained = 0.0f, lost = 0.0f, lowest = 1.0f, highestAfter = -1.0f;
    for (std::int32_t i = 1; i <= Steps(seconds); ++i) {
        Step(Dt());
        const QfVector3 l = Momentum(box);
        ASSERT_TRUE(joint_scene::Finite(l)) << "step " << i;
        drift = std::fmax(drift, Length(joint_scene::Sub(l, l0)) / size);
        gained = std::fmax(gained, (Energy(box) - e0) / e0);
        lost = std::fmax(lost, (e0 - Energy(box)) / e0);
        const QfVector3 y = Frame(box).up;
        const float c = y.x * along.x + y.y * along.y + y.z * along.z;
        lowest = std::fmin(lowest, c);
        if (lowest < -0.9f) highestAfter = std::fmax(highestAfter, c);
    }
    EXPECT_LT(drift, 0.5f * Dt() * seconds) << "momentum";
    EXPECT_LT(gained, 1e-3f) << "energy gained";
    EXPECT_LT(lost, 0.8f * Dt() * seconds) << "energy lost";
    EXPECT_LT(lowest, -0.9f) << "turned over";
    EXPECT_GT(highestAfter, 0.9f) << "and back";
}

// About the smallest and the largest axis the spin is stable: over 10 s
// the spun axis stays within 0.05 of the momentum's direction (1 - cos),
// and the momentum within the bound above.
TEST_P(Tumble, LargestAndSmallestAxesSpinSteadily) {
    for (int axis : {0, 2}) {
        SCOPED_TRACE(axis);
        Release();
        ASSERT_NE(Make(0.0f), nullptr);
        const QfVector3 w = axis == 0 ? QfVector3{5.0f, 0.05f, 0.05f} : QfVector3{0.05f, 0.05f, 5.0f};
        QfpBodyObj* box = Spun(w);
        ASSERT_NE(box, nullptr);
        const QfVector3 l0 = Momentum(box);
        const float size = Length(l0), seconds = 10.0f;
        float drift = 0.0f, wobble = 0.0f;
        for (std::int32_t i = 1; i <= Steps(seconds); ++i) {
            Step(Dt());
            const QfVector3 l = Momentum(box);
            drift = std::fmax(drift, Length(joint_scene::Sub(l, l0)) / size);
            const QfVector3 spun = axis == 0 ? Frame(box).right : Frame(box).at;
            wobble = std::fmax(wobble, 1.0f - (spun.x * l0.x + spun.y * l0.y + spun.z * l0.z) / size);
        }
        EXPECT_LT(drift, 0.5f * Dt() * seconds);
        EXPECT_LT(wobble, 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengths, Tumble, joint_scene::kStepLengths);

}  // namespace scenario_tumble_test
