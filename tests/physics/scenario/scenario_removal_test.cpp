// Removing an object from the world: what rested on it must not go on
// sleeping in the air. The objects touching it (in the far field) that may
// be activated are woken; nothing else is.
#include "tests/physics/scene/physics_scene.h"

namespace scenario_removal_test {

using physics_scene::Placed;

constexpr float kStep = 1.0f / 60.0f;

class RemovalScenario : public physics_scene::Scene {};

TEST_F(RemovalScenario, ACrateRestingOnARemovedOneWakesAndFalls) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* bottom = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f);
    QfpBodyObj* top = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.5f}), 2.0f);
    // Far from both: it must keep sleeping.
    QfpBodyObj* apart = Box({0.5f, 0.5f, 0.5f}, Placed({5, 0, 0.5f}), 2.0f);
    Step(kStep, physics_scene::StepsIn(3.0f, kStep));
    ASSERT_FALSE(Awake(bottom));
    ASSERT_FALSE(Awake(top));
    ASSERT_FALSE(Awake(apart));
    ASSERT_EQ(QfpMgrRemoveObject(Manager(), &bottom->object), Manager());
    EXPECT_TRUE(Awake(top));
    EXPECT_FALSE(Awake(apart));
    Step(kStep, physics_scene::StepsIn(2.0f, kStep));
    // It fell the metre its support left and rests on the floor (within the
    // resting depth of a few millimetres).
    EXPECT_NEAR(Position(top).z, 0.5f, 0.02f);
    EXPECT_NEAR(Position(apart).z, 0.5f, 0.02f);
}

// A touching object that may not be activated (the game never adds one
// so, but the manager allows it) is left as it was: waking it would make it
// seed every later step without ever being simulated to rest again.
TEST_F(RemovalScenario, ATouchingObjectThatMayNotBeActivatedIsNotWoken) {
    ASSERT_NE(Make(0.0f), nullptr);
    QfpBodyObj* leaving = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0}), 2.0f, {}, 0);
    QfpBodyObj* fixed = Box({0.5f, 0.5f, 0.5f}, Placed({0.9f, 0, 0}), 2.0f, {}, 0);
    QfpBodyObj* loose = Box({0.5f, 0.5f, 0.5f}, Placed({-0.9f, 0, 0}), 2.0f, {}, qfpMGRADDMAYACTIVATE);
    ASSERT_EQ(QfpMgrRemoveObject(Manager(), &leaving->object), Manager());
    EXPECT_FALSE(Awake(fixed));
    EXPECT_TRUE(Awake(loose));
}

} // namespace scenario_removal_test
