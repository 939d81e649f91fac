// Scenarios of motion with analytic answers, at the game's three step
// lengths: a crate on an incline sticks below its friction angle and slides
// with a = g (sin t - mu cos t) above it; a pendulum on a ball joint or a
// hinge swings with its period and keeps its energy; a ball rolls v t on
// large triangles as on small ones.
#include <cmath>
#include <numbers>
#include <tuple>

#include "tests/physics/scene/pendulum_scene.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_motion_test {

using physics_scene::Length;
using physics_scene::Placed;
using physics_scene::TurnedAboutY;

// The scene with a pendulum it cleans up and the step length the test sets.
class MotionBase : public physics_scene::PendulumScene {
protected:
    virtual float Dt() const = 0;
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

class MotionScenario : public MotionBase, public ::testing::WithParamInterface<float> {
protected:
    float Dt() const override { return GetParam(); }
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

// A crate set at rest on a 40 degree slope with mu = 0.3 slides from its
// first step with a = g (sin t - mu cos t): after n steps of h it has gone
// a h^2 n (n + 1) / 2 (the step's own answer for constant a; within 0.2 %
// over 5 s). A first contact step without friction puts it g sin t h^2 n
// ahead (0.5 % at 1/30 s).
TEST_P(MotionScenario, CrateSlidesDownTheSlopeFromItsFirstStep) {
    ASSERT_NE(Make(), nullptr);
    const float angle = 0.6981317f, mu = 0.3f, g = 10.0f, seconds = 5.0f;
    QfpBodyObj* crate = CrateOnSlope(angle, mu);
    const float start = DownSlope(crate, angle);
    Step(Dt(), Steps(seconds));
    const float a = g * (std::sin(angle) - mu * std::cos(angle));
    const float n = static_cast<float>(Steps(seconds));
    const float expected = a * Dt() * Dt() * n * (n + 1) / 2;
    EXPECT_NEAR(DownSlope(crate, angle) - start, expected, 0.002f * expected);
}

// A 1 kg ball of radius 0.1 on a 2 m rod, on a ball joint or on a hinge,
// let go at 0.1 rad and left to swing for 20 s. The rod and ball turn
// together about the pivot: a physical pendulum of period
// 2 pi sqrt((L^2 + 2 r^2 / 5) / (g L)) (1 + a^2 / 16) at amplitude a. The
// period, averaged over the swings, holds within 0.5 %; the energy never
// rises above its start by more than the first-order step's wobble within a
// swing (5 %); the swing keeps at least 90 % of its energy (the height of
// its last turning points); the rod keeps its length within 1 cm.
enum class Pivot { kBall, kHinge };
class PendulumScenario : public MotionBase, public ::testing::WithParamInterface<std::tuple<float, Pivot>> {
protected:
    float Dt() const override { return std::get<0>(GetParam()); }
};

TEST_P(PendulumScenario, SwingsWithItsPeriodAndKeepsItsEnergy) {
    QfpContextSettingsSetNumJoints(&settings_, 4);
    ASSERT_NE(Make(), nullptr);
    const float L = 2.0f, g = 10.0f, angle = 0.1f, r = 0.1f, seconds = 20.0f;
    QfpBodyObj* bob = Pendulum(L, angle, r, std::get<1>(GetParam()) == Pivot::kHinge);
    ASSERT_NE(bob, nullptr);
    const float spinInertia = 0.4f * r * r;
    const auto energy = [&]() {
        const QfVector3 v = Velocity(bob), w = Spin(bob);
        return 0.5f * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5f * spinInertia * (w.x * w.x + w.y * w.y + w.z * w.z) +
               g * (Position(bob).z + L);
    };
    const float e0 = energy();
    const float swing = g * L * (1 - std::cos(angle));
    std::vector<float> crossings;  // times x changes sign from + to -, between steps
    float lateHeight = -L;         // highest point of the last two seconds
    float previous = Position(bob).x;
    for (std::int32_t i = 1; i <= Steps(seconds); ++i) {
        Step(Dt());
        const QfVector3 p = Position(bob);
        if (previous > 0 && p.x <= 0) crossings.push_back((i - 1 + previous / (previous - p.x)) * Dt());
        previous = p.x;
        ASSERT_LT((energy() - e0) / swing, 0.05f) << "step " << i;
        if (i > Steps(seconds - 2.0f)) lateHeight = std::max(lateHeight, p.z);
        ASSERT_NEAR(Length(p), L, 0.01f) << "step " << i;
    }
    const float kept = g * (lateHeight + L) / swing;
    EXPECT_GT(kept, 0.9f);
    const float period = 2 * std::numbers::pi_v<float> * std::sqrt((L * L + spinInertia) / (g * L)) *
                         (1 + angle * angle / 16);
    ASSERT_GE(crossings.size(), 5u);
    const float measured = (crossings.back() - crossings.front()) / static_cast<float>(crossings.size() - 1);
    EXPECT_NEAR(measured, period, 0.005f * period);
}

// A 0.5 m ball rolling at 10 m/s on level ground travels v t within 1 %
// over a second: on a floor of one 200 m square (two triangles, their
// corners 100 m away, where the ball's spin would make the points of the
// floor move at hundreds of metres a second), and on the same floor cut
// into 2 m tiles (the tile ahead also meets the ball's lowest point, at
// its edge; a contact there, where the spinning ball's surface moves down,
// made it hop and took 2.1 % at 0.01 s). It stays on the floor.
TEST_P(MotionScenario, BallRollsItsSpeedTimesTheTimeOnLargeAndSmallTriangles) {
    const float r = 0.5f, v = 10.0f, t = 1.0f;
    physics_scene::Triangles large, tiles;
    physics_scene::AddRectangle(&large, {-100, -100, 0}, {200, 0, 0}, {0, 200, 0});
    for (int i = 0; i < 10; ++i) {
        for (int j = -2; j < 2; ++j) physics_scene::AddRectangle(&tiles, {2.0f * i - 4, 2.0f * j, 0}, {2, 0, 0}, {0, 2, 0});
    }
    for (const physics_scene::Triangles* floor : {&large, &tiles}) {
        SCOPED_TRACE(floor == &large ? "one large square" : "2 m tiles");
        Release();
        ASSERT_NE(Make(), nullptr);
        ASSERT_NE(TriangleList(floor, {0.8f, 0.0f}), nullptr);
        QfpBodyObj* ball = Sphere(r, {0, 0, r}, 1.0f, {0.8f, 0.0f});
        ASSERT_NE(ball, nullptr);
        ball->object.flags &= ~qfpOBJMAYREST;
        Dyn(ball)->linearDamping = 0.0f;
        Dyn(ball)->angularDamping = 0.0f;
        SetVelocity(ball, {v, 0, 0});
        Arrays().velocity.data[Dyn(ball)->index].angular.v = {0, v / r, 0};
        Step(Dt(), Steps(t));
        EXPECT_NEAR(Position(ball).x, v * Steps(t) * Dt(), 0.01f * v * t);
        EXPECT_NEAR(Position(ball).z, r, 0.02f);
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengths, MotionScenario, ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30));
INSTANTIATE_TEST_SUITE_P(StepLengthsAndPivots, PendulumScenario,
                         ::testing::Combine(::testing::Values(1.0f / 60, 0.01f, 1.0f / 30),
                                            ::testing::Values(Pivot::kBall, Pivot::kHinge)));

}  // namespace scenario_motion_test
