// A body held at its centre by a joint that locks the translations and one
// swing of attachment frame A's x axis, in empty space: the swing bit named
// for the y axis stops the x axis turning towards y (a spin about z) and
// leaves a spin about y alone; the z bit the other way round. Frames A and
// B are the world's axes here, so each spin is about a world axis.
#include <cmath>

#include "tests/physics/scene/joint_scene.h"

namespace scenario_swing_lock_test {

class SwingLock : public joint_scene::JointScene {};

TEST_P(SwingLock, EachSwingBitLocksTheTurnOfTheXAxisTowardsItsOwnAxis) {
    const struct {
        std::uint32_t bit;
        QfVector3 locked, free;
    } cases[] = {
        {qfpJOINTSWINGY, {0, 0, 2}, {0, 2, 0}},
        {qfpJOINTSWINGZ, {0, 2, 0}, {0, 0, 2}},
    };
    for (const auto& c : cases) {
        for (const bool lockedSpin : {true, false}) {
            SCOPED_TRACE(testing::Message() << "bit " << c.bit << (lockedSpin ? " locked spin" : " free spin"));
            for (QfpJoint* j : joints_) {
                if (QfpMgrRemoveJoint(Manager(), j) != nullptr) QfpJointDestroy(j);
            }
            joints_.clear();
            Release();
            ASSERT_NE(MakeYUp(0.0f), nullptr);
            QfpBodyObj* box = Box({0.3f, 0.3f, 0.3f}, physics_scene::Placed({0, 0, 0}), 1.0f);
            ASSERT_NE(box, nullptr);
            Undamped(box);
            QfpJointDef* def = QfpJointDefCreate();
            ASSERT_NE(def, nullptr);
            QfpJointDefSetAxisMask(def, qfpJOINTBALL | c.bit);
            ASSERT_NE(Join(def, RefOf(box), RefOf(Anchor())), nullptr);
            const QfVector3 w = lockedSpin ? c.locked : c.free;
            SetSpin(box, w);
            Step(Dt(), Steps(0.5f));
            const QfVector3 left = Spin(box);
            if (lockedSpin) {
                EXPECT_LT(physics_scene::Length(left), 0.05f);
            } else {
                EXPECT_NEAR(left.x, w.x, 0.05f);
                EXPECT_NEAR(left.y, w.y, 0.05f);
                EXPECT_NEAR(left.z, w.z, 0.05f);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengths, SwingLock, joint_scene::kStepLengths);

}  // namespace scenario_swing_lock_test
