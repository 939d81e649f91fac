// The soldier's carrier sphere, driven as the game drives it: radius 0.4,
// mass 1 with one scalar inertia, friction 1 and no restitution, its
// velocity set before every step from the walk speed (constant 5 m/s
// downwards while airborne, zeroed once when the walk stops), a jump that
// forces 6 m/s upwards for 0.1 s. The level is a triangle list (friction
// 10), walls one-sided as a level's are, or twin triangles facing both
// ways as the game's invisible walls are. Run at the game's step lengths.
#include "tests/physics/scene/physics_scene.h"

namespace scenario_soldier_test {

using physics_scene::Length;
using physics_scene::Placed;
using physics_scene::Triangles;

constexpr float kRadius = 0.4f;
constexpr physics_scene::Material kLevel{10.0f, 0.2f};

class SoldierScenario : public physics_scene::Scene, public ::testing::WithParamInterface<float> {
protected:
    float Dt() const { return GetParam(); }
    std::int32_t Steps(float seconds) const { return physics_scene::StepsIn(seconds, Dt()); }

    // A 20 x 20 floor at z = 0, and the soldier standing on it at x.
    void Level(float x = 0.0f) {
        ASSERT_NE(Make(), nullptr);
        physics_scene::AddRectangle(&level_, {-10, -10, 0}, {20, 0, 0}, {0, 20, 0});
        TriangleList(&level_, kLevel);
        QfpBodyDef* def = QfpBodyDefCreate();
        ASSERT_NE(def, nullptr);
        QfpSphereInit(def->partDef.volume, kRadius);
        def->partDef.volume->friction = 1.0f;
        def->partDef.volume->restitution = 0.0f;
        QfpPartDefSetMass(&def->partDef, 1.0f, 0);
        soldier_ = AddBody(def, Placed({x, 0, kRadius}), kAwake);
        ASSERT_NE(soldier_, nullptr);
    }
    // A wall across the x axis at x = at, 3 m high, facing the soldier
    // (-x); with twins it also faces the other way.
    void Wall(float at, bool twins) {
        physics_scene::AddRectangle(&level_, {at, -5, 0}, {0, 0, 3}, {0, 10, 0}, twins);
    }

    // How far into a wall or crate the sphere may get: the resting depth of
    // a few millimetres, or one step's walk. A contact appears only once the
    // surfaces overlap, and a body whose travel in a step is below half its
    // thickness (0.4 here) is not held back at impact, so the step that
    // reaches the wall can end up to v dt inside it (6.7 cm at 1/30 s); the
    // position pass then pushes it out.
    float Reach() const { return std::max(0.02f, 2.0f * Dt()); }

    // The game's update of the sphere, then one step. The game activates
    // and wakes the sphere only when it has no rigid body; one that the last
    // rest test put to sleep still has its body, and a velocity set on it is
    // dropped when the next gather deactivates it (a jump from standing
    // loses its first forced step). The driver wakes the sphere whenever
    // it sets a velocity, so that the scenario tests the physics.
    void Drive(QfVector3 walk) {
        if (Dyn(soldier_) == nullptr) QfpMgrActivateObject(Manager(), &soldier_->object);
        // The ground probe: a sphere of 0.35 about 0.25 below the centre
        // meets the floor.
        const bool onGround = Position(soldier_).z - 0.25f < 0.35f;
        QfVector3 v = walk;
        if (!onGround) v.z -= 5.0f;
        if (QfpDyn* d = Dyn(soldier_)) {
            QfpMgrSetObjectAwake(Manager(), &soldier_->object, 1);
            QfpDynVectorPair& velocity = Arrays().velocity.data[d->index];
            if (jump_ == 1) {
                velocity.linear.v = {1.5f * walk.x, 1.5f * walk.y, 6.0f};
                timer_ += Dt();
                if (timer_ > 0.1f) jump_ = 2;
            } else if (jump_ == 2) {
                timer_ += Dt();
                if (timer_ > 0.2f && onGround) jump_ = 0;
            } else if (Length(v) != 0.0f) {
                velocity.linear.v = v;
            } else {
                if (previousSpeed_ != 0.0f) velocity.linear.v = {0, 0, 0};
                velocity.angular.v = {0, 0, 0};
            }
        }
        previousSpeed_ = Length(v);
        Step(Dt());
    }
    void Jump() {
        if (jump_ == 0) {
            jump_ = 1;
            timer_ = 0.0f;
        }
    }

    Triangles level_;
    QfpBodyObj* soldier_ = nullptr;
    int jump_ = 0;
    float timer_ = 0.0f;
    float previousSpeed_ = 0.0f;
};

// Walking at 2 m/s on the flat: the centre stays at the radius within 2 cm
// (the resting depth of a few millimetres, and no hop from the friction
// 10 floor), and the sphere covers 2 m each second within 5 % (the contact
// rows take what the walk sets within each step; the game sets it again).
TEST_P(SoldierScenario, WalksAtItsSpeedOnTheFloor) {
    Level();
    for (std::int32_t i = 0; i < Steps(0.5f); ++i) Drive({2, 0, 0});
    const float x0 = Position(soldier_).x;
    for (std::int32_t i = 0; i < Steps(2.0f); ++i) {
        Drive({2, 0, 0});
        ASSERT_NEAR(Position(soldier_).z, kRadius, 0.02f) << "step " << i;
    }
    EXPECT_NEAR(Position(soldier_).x - x0, 4.0f, 0.2f);
    EXPECT_NEAR(Position(soldier_).y, 0.0f, 0.01f);
}

// Walking into a wall for three seconds: the centre never gets nearer to
// it than the radius less the reach (above), and once pressed against it
// for half a second no nearer than 0.38 (the radius less 2 cm of resting
// depth), whether the wall is one-sided or twin triangles.
TEST_P(SoldierScenario, StopsAtAWallOfEitherKind) {
    for (const bool twins : {false, true}) {
        SCOPED_TRACE(twins ? "twin triangles" : "one-sided");
        level_.clear();
        Wall(3.0f, twins);
        Level();
        float nearest = 3.0f, pressed = 3.0f;
        for (std::int32_t i = 0; i < Steps(3.0f); ++i) {
            Drive({2, 0, 0});
            nearest = std::min(nearest, 3.0f - Position(soldier_).x);
            if (i >= Steps(2.0f)) pressed = std::min(pressed, 3.0f - Position(soldier_).x);
        }
        EXPECT_GE(nearest, kRadius - Reach());
        EXPECT_GE(pressed, kRadius - 0.02f);
        EXPECT_LT(3.0f - Position(soldier_).x, 0.45f) << "it should have reached the wall";
        EXPECT_NEAR(Position(soldier_).z, kRadius, 0.02f);
        Release();
        jump_ = 0;
        previousSpeed_ = 0.0f;
    }
}

// A twin wall blocks from both sides: walking into it from x = 0 (the
// first triangles' front) or from x = 6 (the twins' front), the centre
// keeps as far from it as at a one-sided wall and ends on the side it came
// from.
TEST_P(SoldierScenario, StopsAtATwinWallFromEitherSide) {
    for (const float from : {0.0f, 6.0f}) {
        SCOPED_TRACE(from);
        const float towards = from < 3.0f ? 1.0f : -1.0f;
        level_.clear();
        Wall(3.0f, true);
        Level(from);
        float nearest = 3.0f, pressed = 3.0f;
        for (std::int32_t i = 0; i < Steps(3.0f); ++i) {
            Drive({2.0f * towards, 0, 0});
            const float gap = towards * (3.0f - Position(soldier_).x);
            nearest = std::min(nearest, gap);
            if (i >= Steps(2.0f)) pressed = std::min(pressed, gap);
        }
        EXPECT_GE(nearest, kRadius - Reach());
        EXPECT_GE(pressed, kRadius - 0.02f);
        EXPECT_LT(towards * (3.0f - Position(soldier_).x), 0.45f) << "it should have reached the wall";
        EXPECT_NEAR(Position(soldier_).z, kRadius, 0.02f);
        Release();
        jump_ = 0;
        previousSpeed_ = 0.0f;
    }
}

// The walk set to zero once: the game stops setting the velocity after
// zeroing it, and the sphere stays within 5 cm of where it stopped.
TEST_P(SoldierScenario, StopsWhenTheWalkStops) {
    Level();
    for (std::int32_t i = 0; i < Steps(1.0f); ++i) Drive({2, 0, 0});
    const QfVector3 at = Position(soldier_);
    for (std::int32_t i = 0; i < Steps(2.0f); ++i) Drive({0, 0, 0});
    const QfVector3 now = Position(soldier_);
    EXPECT_LT(Length({now.x - at.x, now.y - at.y, now.z - at.z}), 0.05f);
}

// A jump from standing: 6 m/s upwards for 0.1 s (0.6 m), then ballistic
// (6^2 / 2g = 1.8 m): 2.4 m above the start in continuous time. Stepped,
// the forced part lasts whole steps (timer > 0.1), each forced step ends
// g dt slower than 6, and the ballistic rise of the step-wise integration
// falls short of v^2 / 2g by about v dt / 2: the apex of that sum is 2.08 m
// at 1/30 s and 2.24-2.33 m at the shorter steps. The sphere must reach that
// apex within 3 cm (nothing but gravity may act in the air) and land back on
// the floor.
TEST_P(SoldierScenario, JumpsToItsApex) {
    Level();
    for (std::int32_t i = 0; i < Steps(0.5f); ++i) Drive({0, 0, 0});
    const float start = Position(soldier_).z;
    const float g = 10.0f, h = Dt();
    float stepped = 0.0f, timer = 0.0f, v = 0.0f;
    for (bool forced = true; forced || v > 0.0f;) {
        if (forced) {
            v = 6.0f;
            timer += h;
            forced = timer <= 0.1f;
        }
        v -= g * h;
        stepped += std::max(v, 0.0f) * h;
    }
    ASSERT_NEAR(stepped, 2.4f, 0.35f);
    Jump();
    float apex = start;
    for (std::int32_t i = 0; i < Steps(2.0f); ++i) {
        Drive({0, 0, 0});
        apex = std::max(apex, Position(soldier_).z);
    }
    EXPECT_NEAR(apex - start, stepped, 0.03f);
    EXPECT_EQ(jump_, 0);
    EXPECT_NEAR(Position(soldier_).z, kRadius, 0.02f);
}

// Walking into a 2 kg crate pushes it along: after two seconds the crate
// has moved on, ahead of the soldier, which never got into it.
TEST_P(SoldierScenario, PushesACrate) {
    Level();
    QfpBodyObj* crate = Box({0.5f, 0.5f, 0.5f}, Placed({1.5f, 0, 0.5f}), 2.0f, {0.5f, 0.0f});
    for (std::int32_t i = 0; i < Steps(3.0f); ++i) {
        Drive({2, 0, 0});
        ASSERT_GE(Position(crate).x - 0.5f - Position(soldier_).x, kRadius - Reach()) << "step " << i;
    }
    EXPECT_GT(Position(crate).x, 1.5f + 1.0f);
    EXPECT_NEAR(Position(crate).z, 0.5f, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(StepLengths, SoldierScenario, ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30));

} // namespace scenario_soldier_test
