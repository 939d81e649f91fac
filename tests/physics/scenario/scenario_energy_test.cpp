// Energy: a box of three unequal principal moments spinning free (no
// gravity, no damping) about an axis that is none of them keeps its kinetic
// energy; bodies dropped onto the floor never gain energy from one step to
// the next. Run at the game's step lengths.
#include <cmath>

#include "tests/physics/scene/pendulum_scene.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_energy_test {

using physics_scene::Placed;

class EnergyScenario : public physics_scene::PendulumScene, public ::testing::WithParamInterface<float> {
protected:
    float Dt() const { return GetParam(); }
    std::int32_t Steps(float seconds) const { return physics_scene::StepsIn(seconds, Dt()); }

    // The angular momentum I w in the world, with I = R I_body R^T of the
    // body's frame (full-tensor bodies).
    QfVector3 Momentum(QfpBodyObj* b) {
        const QfpDyn* d = Dyn(b);
        const QfMatrix& f = Arrays().frame.data[d->index];
        const QfVector3 w = Spin(b);
        const QfpMassBlock& m = Arrays().mass.data[d->index];
        const float body[3] = {w.x * f.right.x + w.y * f.right.y + w.z * f.right.z,
                               w.x * f.up.x + w.y * f.up.y + w.z * f.up.z,
                               w.x * f.at.x + w.y * f.at.y + w.z * f.at.z};
        float l[3] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) l[r] += m.m[r][c] * body[c];
        return {f.right.x * l[0] + f.up.x * l[1] + f.at.x * l[2], f.right.y * l[0] + f.up.y * l[1] + f.at.y * l[2],
                f.right.z * l[0] + f.up.z * l[1] + f.at.z * l[2]};
    }
    // 1/2 w . I w: with the full tensor, w . L / 2 with L as above.
    float Rotational(QfpBodyObj* b) {
        const QfVector3 w = Spin(b);
        if (!(Arrays().flags.data[Dyn(b)->index] & qfpDYNFULLTENSOR)) {
            const QfpMassBlock& m = Arrays().mass.data[Dyn(b)->index];
            return 0.5f * m.m[qfpMASSBLOCKSCALARROW][qfpMASSBLOCKSCALARCOLUMN] * (w.x * w.x + w.y * w.y + w.z * w.z);
        }
        const QfVector3 l = Momentum(b);
        return 0.5f * (w.x * l.x + w.y * l.y + w.z * l.z);
    }
    float Mass(QfpBodyObj* b) { return Arrays().mass.data[Dyn(b)->index].m[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN]; }
    // A 3 kg box of half extents 0.5 x 0.3 x 0.1 (three unequal moments)
    // whose principal axes are turned by axes, free: no damping, no rest.
    QfpBodyObj* FreeBox(QfQuat axes) {
        QfpBodyDef* def = QfpBodyDefCreate();
        if (def == nullptr) return nullptr;
        const QfVector3 half{0.5f, 0.3f, 0.1f};
        QfpBoxInit(def->partDef.volume, &half);
        QfpPartDefSetMass(&def->partDef, 3.0f, 1);
        def->partDef.axes = axes;
        def->partDef.linearDamping = 0.0f;
        def->partDef.angularDamping = 0.0f;
        QfpBodyObj* box = AddBody(def, Placed({0, 0, 0}), kAwake);
        if (box != nullptr) box->object.flags &= ~qfpOBJMAYREST;
        return box;
    }
    float Total(QfpBodyObj* b, float g) {
        const QfVector3 v = Velocity(b);
        return 0.5f * Mass(b) * (v.x * v.x + v.y * v.y + v.z * v.z) + Rotational(b) + Mass(b) * g * Position(b).z;
    }
};

// Spinning free about a principal axis there is no gyroscopic torque: the
// energy stays put but for rounding (1e-4 over 20 s).
TEST_P(EnergyScenario, BoxSpinningAboutAPrincipalAxisKeepsItsEnergyExactly) {
    ASSERT_NE(Make(0.0f), nullptr);
    QfpBodyObj* box = FreeBox({0, 0, 0, 1});
    Arrays().velocity.data[Dyn(box)->index].angular.v = {0.0f, 0.0f, 3.0f};
    const float e0 = Rotational(box);
    for (std::int32_t i = 0; i < Steps(20.0f); ++i) {
        Step(Dt());
        ASSERT_NEAR(Rotational(box), e0, 1e-4f * e0) << "step " << i;
    }
}

// Spinning about an axis that is none of its principal axes, with the
// principal axes turned away from the box's own (so the body-frame tensor
// has off-diagonal terms), the box tumbles. Its kinetic energy never
// grows, and stays within 1 % over the first second at 1/60 s. The
// gyroscopic torque's energy correction takes a little out each step,
// about 45 h % per second for this box (0.4 % at 0.01 s, 0.7 % at 1/60 s,
// 1.5 % at 1/30 s): the bound over the first second is 60 h %. Free, its
// angular momentum keeps its direction in the world; the step-wise torque
// turns it by about 1.7 h radians in the second (1.6 degrees at 1/60 s,
// 3.2 at 1/30 s), bound 0.1 rad (a torque of the wrong hand turns it by
// about 100 degrees).
TEST_P(EnergyScenario, TumblingBoxOfUnequalMomentsKeepsItsKineticEnergy) {
    ASSERT_NE(Make(0.0f), nullptr);
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    QfpBodyObj* box = FreeBox({s * 0.6f, s * 0.8f, 0.0f, c});
    const QfpMassBlock& tensor = Arrays().mass.data[Dyn(box)->index];
    ASSERT_GT(std::fabs(tensor.m[0][1]), 0.01f) << "the body-frame tensor should not be diagonal";
    Arrays().velocity.data[Dyn(box)->index].angular.v = {1.0f, 2.0f, 3.0f};
    const float e0 = Rotational(box);
    const QfVector3 l0 = Momentum(box);
    float lowest = e0, turned = 0.0f;
    for (std::int32_t i = 0; i < Steps(1.0f); ++i) {
        Step(Dt());
        const float e = Rotational(box);
        ASSERT_LE(e, e0 * (1.0f + 1e-5f)) << "step " << i;
        lowest = std::min(lowest, e);
        const QfVector3 l = Momentum(box);
        const float cosine = (l.x * l0.x + l.y * l0.y + l.z * l0.z) / (physics_scene::Length(l) * physics_scene::Length(l0));
        turned = std::max(turned, std::acos(std::min(cosine, 1.0f)));
    }
    EXPECT_LT(turned, 0.1f);
    EXPECT_GE(lowest, e0 * (1.0f - 0.6f * Dt()));
    // It tumbled: the spin is no longer along where it started.
    const QfVector3 w = Spin(box);
    EXPECT_GT(physics_scene::Length({w.x - 1.0f, w.y - 2.0f, w.z - 3.0f}), 0.1f);
}

// Bodies of the game's materials dropped, thrown and landing on each other.
// A passive world never gains energy: the kinetic plus potential energy of
// each group of bodies that touch only each other never exceeds the most
// it had at any earlier step by more than its weight times 1 mm (for
// rounding: measured, it never rises above it at all).
//
// Not step by step: a body that sinks into the floor within a step (up to
// its travel v h, 21 cm for the ball at 1/30 s) has less potential energy
// than it physically holds, and the position pass lifting it out restores
// some; the energy correction takes back only what speed along gravity is
// left, so against the sunken step alone the lift shows as up to 1.7 cm of
// height (the ball at 1/30 s). Every group ends below its start.
TEST_P(EnergyScenario, DroppedBodiesNeverGainEnergy) {
    const float g = 10.0f;
    ASSERT_NE(Make(g), nullptr);
    // The floor as bouncy as the balls, so that a ball keeps the game's 0.5.
    Floor(0.0f, {0.8f, 0.5f});
    const physics_scene::Material ballStuff{1.0f, 0.5f}, crateStuff{0.5f, 0.1f};
    QfpBodyObj* slider = Box({0.5f, 0.4f, 0.3f}, Placed({-4, 0, 0.3f}), 2.0f, crateStuff);
    const std::vector<std::vector<QfpBodyObj*>> groups = {
        {Sphere(0.5f, {0, 0, 2.5f}, 30.0f, ballStuff)},
        {Box({0.5f, 0.5f, 0.5f}, physics_scene::TurnedAboutY({4, 0, 2.0f}, 0.4f), 2.0f, crateStuff)},
        {slider},
        {Box({0.5f, 0.5f, 0.5f}, Placed({0, 4, 0.5f}), 10.0f, crateStuff),
         Sphere(0.5f, {0.2f, 4, 3.0f}, 30.0f, ballStuff)},
    };
    SetVelocity(slider, {3, 0, 0});
    struct Account {
        float weight = 0, start = 0, most = 0, now = 0, worst = -1e9f;
    };
    std::vector<Account> accounts(groups.size());
    const auto total = [&](const std::vector<QfpBodyObj*>& group) {
        float e = 0.0f;
        for (QfpBodyObj* b : group) e += Total(b, g);
        return e;
    };
    for (std::size_t k = 0; k < groups.size(); ++k) {
        for (QfpBodyObj* b : groups[k]) {
            ASSERT_NE(b, nullptr);
            b->object.flags &= ~qfpOBJMAYREST;
            accounts[k].weight += Mass(b) * g;
        }
        accounts[k].start = accounts[k].most = total(groups[k]);
    }
    for (std::int32_t i = 0; i < Steps(4.0f); ++i) {
        Step(Dt());
        for (std::size_t k = 0; k < groups.size(); ++k) {
            Account& a = accounts[k];
            a.now = total(groups[k]);
            a.worst = std::max(a.worst, (a.now - a.most) / a.weight);
            a.most = std::max(a.most, a.now);
        }
    }
    for (std::size_t k = 0; k < groups.size(); ++k) {
        EXPECT_LT(accounts[k].worst, 0.001f) << "group " << k;
        EXPECT_LT(accounts[k].now, accounts[k].start) << "group " << k;
    }
}

// A hinge pendulum: a 1 kg ball of radius 0.1 on a 2 m rod, free about the
// world's y axis, let go at 0.2 rad and left to swing for 20 s without
// damping, keeps its swing's energy (the most it has over the last second)
// within 2 % at 1/60 and 0.01 s and 5 % at 1/30 s (measured: 1.1 %, 0.95 %,
// 1.6 %), and gains none. Each step's velocity, held to the circle's
// tangent where the step began, leaves the circle by (v h)^2 / 2L and is
// pulled back without its speed turned: a share of about (v h / L)^2 of
// the swing's kinetic energy a step, so the loss grows with the square of
// the amplitude (0.5 rad: 13 %, 11 %, 20 %).
TEST_P(EnergyScenario, HingePendulumKeepsItsSwingEnergy) {
    QfpContextSettingsSetNumJoints(&settings_, 4);
    const float g = 10.0f;
    ASSERT_NE(Make(g), nullptr);
    const float L = 2.0f, angle = 0.2f, r = 0.1f;
    QfpBodyObj* bob = Pendulum(L, angle, r, true);
    ASSERT_NE(bob, nullptr);
    const float swing = g * L * (1 - std::cos(angle));
    const auto energy = [&]() { return Total(bob, g) + g * L; };
    const float e0 = energy();
    float late = 0.0f;
    for (std::int32_t i = 1; i <= Steps(20.0f); ++i) {
        Step(Dt());
        if (i > Steps(19.0f)) late = std::max(late, energy());
    }
    const float loss = (e0 - late) / swing;
    EXPECT_LE(loss, Dt() > 0.02f ? 0.05f : 0.02f);
    EXPECT_GE(loss, 0.0f) << "no energy gained";
}

INSTANTIATE_TEST_SUITE_P(StepLengths, EnergyScenario, ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30));

} // namespace scenario_energy_test

