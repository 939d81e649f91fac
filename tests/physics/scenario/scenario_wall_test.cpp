// A ball that gets more than halfway through a two-sided wall within one
// step (too fast for its size while the fast-motion pass has no room for
// it), or is placed there by hand from no further than its size, is
// pushed back to the side it came from, from either side, whether
// the wall is a single two-sided face or the game's twin faces (each
// stored also facing the other way, every edge real: edge flags 14). The
// contact test alone would push it on towards the side most of it lies on,
// through the wall. No gravity: the wall stands in empty space.
//
// Tolerances: the ball ends on its own side, its centre within 5 cm less
// than its radius from the wall (measured 2.1-2.8 cm: the position pass
// takes most of the deep overlap out in one step and nothing pushes the
// ball on) and not beyond its radius; a ball pushed through ends on the
// other side. A ball placed there at rest does not fall asleep until the
// position pass has pushed it out (asleep at once, it kept part of the
// overlap: its centre 0.65-0.95 of its radius from the wall).
#include <tuple>

#include "tests/physics/scene/physics_scene.h"

namespace scenario_wall_test {

constexpr float kRadius = 0.4f;
constexpr float kWall = 3.0f;

class WallScenario : public physics_scene::Scene, public ::testing::WithParamInterface<std::tuple<float, bool>> {
protected:
    float Dt() const { return std::get<0>(GetParam()); }
    bool Twins() const { return std::get<1>(GetParam()); }
};

TEST_P(WallScenario, ABallMoreThanHalfwayThroughATwoSidedWallGoesBackTheWayItCame) {
    for (const bool placed : {false, true})
    for (const float from : {-1.0f, 1.0f}) {
        // Centre past the wall's plane by 0.3 or 0.75 of its radius after its
        // first step (or placed there after a step at rest); entirely through
        // (1.1 radii) nothing can hold it.
        for (const float past : {0.3f, 0.75f}) {
            SCOPED_TRACE(::testing::Message() << "placed " << placed << " from " << from << " past " << past);
            physics_scene::Triangles wall;
            physics_scene::AddRectangle(&wall, {kWall, -5, -2}, {0, 0, 4}, {0, 10, 0}, Twins());
            ASSERT_NE(Make(0.0f), nullptr);
            Pipeline()->fastMotionCapacity = 0;
            ASSERT_NE(TriangleList(&wall, {1.0f, 0.0f}, true), nullptr);
            const float start = kWall + from * 1.2f * kRadius;
            QfpBodyObj* ball = Sphere(kRadius, {start, 0, 0}, 1.0f, {1.0f, 0.0f});
            ASSERT_NE(ball, nullptr);
            if (!placed) SetVelocity(ball, {-from * (1.2f + past) * kRadius / Dt(), 0, 0});
            Step(Dt());
            if (placed) Place(ball, {kWall - from * past * kRadius, 0, 0});
            ASSERT_NEAR(Position(ball).x, kWall - from * past * kRadius, 1e-3f) << "the first step is free";
            Step(Dt(), physics_scene::StepsIn(0.5f, Dt()));
            EXPECT_GT(from * (Position(ball).x - kWall), kRadius - 0.05f);
            EXPECT_LT(from * (Position(ball).x - kWall), kRadius + 0.02f);
            Release();
        }
    }
}

// A ball placed by hand from far away (further than its size) so that it
// leans on the wall from the other side came through no wall: it stays
// where it was put, pushed out of the wall on that side.
TEST_P(WallScenario, ABallPlacedFromFarAgainstATwoSidedWallStaysOnTheSideItWasPut) {
    for (const float from : {-1.0f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "from " << from);
        physics_scene::Triangles wall;
        physics_scene::AddRectangle(&wall, {kWall, -5, -2}, {0, 0, 4}, {0, 10, 0}, Twins());
        ASSERT_NE(Make(0.0f), nullptr);
        ASSERT_NE(TriangleList(&wall, {1.0f, 0.0f}, true), nullptr);
        QfpBodyObj* ball = Sphere(kRadius, {kWall + from * 5.0f, 0, 0}, 1.0f, {1.0f, 0.0f});
        ASSERT_NE(ball, nullptr);
        Step(Dt());
        Place(ball, {kWall - from * 0.8f * kRadius, 0, 0});
        Step(Dt(), physics_scene::StepsIn(0.5f, Dt()));
        EXPECT_GT(-from * (Position(ball).x - kWall), 0.8f * kRadius - 0.01f);
        EXPECT_LT(-from * (Position(ball).x - kWall), kRadius + 0.02f);
        Release();
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengthsAndWalls, WallScenario,
                         ::testing::Combine(::testing::Values(1.0f / 60, 0.01f, 1.0f / 30), ::testing::Bool()));

}  // namespace scenario_wall_test
