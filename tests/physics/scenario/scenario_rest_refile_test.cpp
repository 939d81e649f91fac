// A body that has fallen asleep but stays active (it may not be
// deactivated) is never refiled: its far-field box stays as filed, even
// when its state is changed behind the manager's back.
#include "physics/context/mgr.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_rest_refile_test {

using physics_scene::Placed;

class RestRefileScenario : public physics_scene::Scene {};

TEST_F(RestRefileScenario, ASleepingCrateThatStaysActiveIsNeverRefiled) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* box = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.5f}), 2.0f);
    box->object.flags &= ~qfpOBJMAYDEACTIVATE;
    const float dt = 1.0f / 60.0f;
    Step(dt, 180);
    ASSERT_FALSE(Awake(box));
    ASSERT_TRUE(QfpMgrIsObjectActive(Manager(), &box->object));
    QfpBoundingBox filed{};
    ASSERT_NE(QfpMgrGetObjectBox(Manager(), &box->object, &filed), nullptr);
    // Lifted without the manager knowing: a refile would follow it up.
    Arrays().frame.data[Dyn(box)->index].pos.z += 1.0f;
    Step(dt, 10);
    ASSERT_FALSE(Awake(box));
    QfpBoundingBox now{};
    ASSERT_NE(QfpMgrGetObjectBox(Manager(), &box->object, &now), nullptr);
    EXPECT_EQ(now.lower.z, filed.lower.z);
    EXPECT_EQ(now.upper.z, filed.upper.z);
}

}  // namespace scenario_rest_refile_test
