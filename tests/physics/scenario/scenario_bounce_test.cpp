// Scenarios of impacts, at the game's three step lengths: a ball dropped on
// the floor bounces to about e^2 of its drop height, each apex lower than
// the last, and comes to rest; without restitution it does not bounce.
//
// Tolerances: the first apex within 20 % of e^2 h (the impact is found
// up to one step late or early, so the speed at impact is off by up to g h,
// and the position pass lifts the ball out of what it sank); each of the
// next two within 30 % of e^2 of the one before (measured 0.23-0.31: the
// depth the ball sank in the step it hit is lifted out of with that fall's
// energy taken out as the bounce scaled it; taking all of it out left the
// third bounce at 1/30 s with 0.2 of its speed, and no height); rest height
// within 2 cm (the resting depth of a few millimetres).
#include <algorithm>
#include <limits>

#include "tests/physics/scene/physics_scene.h"

namespace scenario_bounce_test {

using physics_scene::Length;

class BounceScenario : public physics_scene::Scene, public ::testing::WithParamInterface<float> {
protected:
    float Dt() const { return GetParam(); }
    std::int32_t Steps(float seconds) const { return static_cast<std::int32_t>(std::lround(seconds / Dt())); }
    // Heights of the ball's bottom at each apex (upward speed turning
    // downward) over the given time.
    std::vector<float> Apexes(QfpBodyObj* ball, float radius, float seconds) {
        std::vector<float> apexes;
        float previous = Velocity(ball).z;
        for (std::int32_t i = 0; i < Steps(seconds); ++i) {
            Step(Dt());
            const float v = Velocity(ball).z;
            if (previous > 0.0f && v <= 0.0f) apexes.push_back(Position(ball).z - radius);
            previous = v;
        }
        return apexes;
    }
};

TEST_P(BounceScenario, BallBouncesToERSquaredOfItsHeight) {
    ASSERT_NE(Make(), nullptr);
    Floor(0.0f, {1.0f, 0.5f});
    QfpBodyObj* ball = Sphere(0.5f, {0, 0, 2.5f}, 30.0f, {1.0f, 0.5f});
    const std::vector<float> apexes = Apexes(ball, 0.5f, 6.0f);
    ASSERT_GE(apexes.size(), 2u);
    EXPECT_NEAR(apexes[0], 0.25f * 2.0f, 0.2f * 0.5f);
    ASSERT_GE(apexes.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_NEAR(apexes[i] / apexes[i - 1], 0.25f, 0.075f) << "bounce " << i;
    // Below about 2 cm the bounces are the position pass lifting the ball
    // out of the millimetres it sank at impact, not restitution.
    for (std::size_t i = 1; i < apexes.size() && apexes[i - 1] > 0.02f; ++i) EXPECT_LT(apexes[i], apexes[i - 1]);
    EXPECT_NEAR(Position(ball).z, 0.5f, 0.02f);
    EXPECT_LT(Length(Velocity(ball)), 0.1f);
}

TEST_P(BounceScenario, BallWithoutRestitutionDoesNotBounce) {
    ASSERT_NE(Make(), nullptr);
    Floor(0.0f, {1.0f, 0.0f});
    QfpBodyObj* ball = Sphere(0.4f, {0, 0, 2.4f}, 1.0f, {1.0f, 0.0f});
    for (float a : Apexes(ball, 0.4f, 3.0f)) EXPECT_LT(a, 0.02f);
    EXPECT_NEAR(Position(ball).z, 0.4f, 0.02f);
}
// Dropped from 0.3 to 5 m, the ball's first bounce never rises above e^2
// of its drop (no energy gained), but for where its top falls between two
// steps (at most g h^2 / 8: a ball leaving at v rises v^2 / 2g + v h / 2
// at the steps around its top); measured 0.96 to 1.006 of e^2 of the drop.
// Leaving at e times its approach it rose up to 11 % above (0.5 m at
// 1/30 s): the step's position follows the step's end speed, so the rise
// gains e v h / 2 where the fall lost v h / 2, and a bounce at a gap rose
// from the gap.
TEST_P(BounceScenario, FirstBounceNeverRisesAboveERSquaredOfTheDrop) {
    const float g = 10.0f, e = 0.5f;
    for (const float drop : {0.3f, 0.5f, 0.7f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f}) {
        SCOPED_TRACE(::testing::Message() << "drop " << drop);
        Release();
        ASSERT_NE(Make(g), nullptr);
        Floor(0.0f, {1.0f, e});
        QfpBodyObj* ball = Sphere(0.5f, {0, 0, 0.5f + drop}, 30.0f, {1.0f, e});
        ASSERT_NE(ball, nullptr);
        // The highest the ball's bottom gets from its first upward step to
        // its first downward one.
        float highest = -1.0f;
        bool rising = false;
        for (std::int32_t i = 0; i < Steps(3.0f); ++i) {
            Step(Dt());
            const float v = Velocity(ball).z;
            if (v > 0.0f) rising = true;
            if (rising) highest = std::max(highest, Position(ball).z - 0.5f);
            if (rising && v <= 0.0f) break;
        }
        ASSERT_TRUE(rising) << "it bounced";
        EXPECT_LE(highest, e * e * drop + g * Dt() * Dt() / 8);
        EXPECT_GT(highest, 0.9f * e * e * drop);
    }
}
// Restitution outside [0, 1] as the game may set it: above 1 (a springboard)
// the first bounce rises to about e^2 of the drop, higher than it fell;
// below 0, or not a number, the ball does not bounce and rests on the floor
// (aiming the point into the floor let it sink through).
TEST_P(BounceScenario, RestitutionOutsideZeroToOneBouncesByItsSquareOrNotAtAll) {
    const float g = 10.0f, drop = 1.0f;
    for (const float e : {1.2f, 1.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(::testing::Message() << "e " << e);
        Release();
        ASSERT_NE(Make(g), nullptr);
        Floor(0.0f, {1.0f, e});
        QfpBodyObj* ball = Sphere(0.5f, {0, 0, 0.5f + drop}, 30.0f, {1.0f, e});
        ASSERT_NE(ball, nullptr);
        const std::vector<float> apexes = Apexes(ball, 0.5f, 2.0f);
        if (e > 0.0f) {
            ASSERT_FALSE(apexes.empty());
            EXPECT_LE(apexes[0], e * e * drop + g * Dt() * Dt() / 8);
            EXPECT_GT(apexes[0], 0.9f * e * e * drop);
        } else {
            for (float a : apexes) EXPECT_LT(a, 0.02f);
            Step(Dt(), Steps(1.0f));
            EXPECT_NEAR(Position(ball).z, 0.5f, 0.02f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengths, BounceScenario, ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30));

}  // namespace scenario_bounce_test
