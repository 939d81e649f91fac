// The world's fixed capacities with the game's numbers (200 bodies of which
// 100 may be active, 10 static volumes): what does not fit waits or is
// refused, and takes its place once room is made.
#include "tests/physics/scene/physics_scene.h"

namespace scenario_limits_test {

using physics_scene::Length;
using physics_scene::Placed;

constexpr float kStep = 1.0f / 60.0f;
constexpr std::int32_t kActive = 100;

class LimitsScenario : public physics_scene::Scene {
protected:
    // The game's settings: room for 200 bodies, 100 active, 20 joints.
    void MakeGameWorld() {
        QfpContextSettingsInit(&settings_);
        ASSERT_NE(QfpBodyObjReserve(&settings_, 200, kActive), nullptr);
        QfpContextSettingsSetNumJoints(&settings_, 20);
        ASSERT_NE(Make(), nullptr);
        Floor();
    }
    // n crates 3 m apart, awake and active, resting on the floor or let go
    // 1 m above it.
    std::vector<QfpBodyObj*> Crates(std::int32_t n, float drop = 0.0f) {
        std::vector<QfpBodyObj*> crates;
        for (std::int32_t i = 0; i < n; ++i) {
            const QfVector3 at{3.0f * (i % 10), 3.0f * (i / 10), 0.5f + drop};
            crates.push_back(Box({0.5f, 0.5f, 0.5f}, Placed(at), 2.0f));
        }
        return crates;
    }
    std::int32_t Active() const { return context_->manager->activeCount; }
};

// With 100 crates active (falling: they are not quiet for half a second),
// a crate added in the air stays inactive: no rigid body, hanging where it
// was put. Once the crates have landed, fallen asleep and given back their
// rigid bodies, it is activated and falls.
TEST_F(LimitsScenario, TheHundredAndFirstBodyWaitsUntilOthersSleep) {
    MakeGameWorld();
    const std::vector<QfpBodyObj*> crates = Crates(kActive, 1.0f);
    ASSERT_EQ(Active(), kActive);
    QfpBodyObj* extra = Box({0.5f, 0.5f, 0.5f}, Placed({-5, 0, 3.0f}), 2.0f);
    EXPECT_EQ(Dyn(extra), nullptr);
    EXPECT_TRUE(Awake(extra));
    for (std::int32_t i = 0; i < 10; ++i) {
        Step(kStep);
        ASSERT_EQ(Dyn(extra), nullptr) << "step " << i;
        ASSERT_LE(Active(), kActive);
    }
    EXPECT_EQ(Position(extra).z, 3.0f);
    // The crates sleep within about a second of landing; the waiting one
    // then falls.
    Step(kStep, physics_scene::StepsIn(3.0f, kStep));
    for (QfpBodyObj* c : crates) ASSERT_FALSE(Awake(c));
    // (By now it may have landed and gone to sleep itself.)
    EXPECT_NEAR(Position(extra).z, 0.5f, 0.02f);
}

// Removing an active crate makes room at once: the waiting body is
// activated by the next step.
TEST_F(LimitsScenario, RemovingAnActiveBodyMakesRoomForAWaitingOne) {
    MakeGameWorld();
    const std::vector<QfpBodyObj*> crates = Crates(kActive);
    for (QfpBodyObj* c : crates) c->object.flags &= ~qfpOBJMAYREST;
    QfpBodyObj* extra = Box({0.5f, 0.5f, 0.5f}, Placed({-5, 0, 3.0f}), 2.0f);
    Step(kStep, 30);
    ASSERT_EQ(Dyn(extra), nullptr);
    ASSERT_EQ(QfpMgrRemoveObject(Manager(), &crates[57]->object), Manager());
    EXPECT_EQ(Active(), kActive - 1);
    Step(kStep);
    ASSERT_NE(Dyn(extra), nullptr);
    EXPECT_LT(Position(extra).z, 3.0f);
    EXPECT_EQ(Active(), kActive);
}

// The game's grab of a body that has no rigid body: activate it and wake
// it. With the cap reached activation is refused, the body stays without a
// rigid body (the game shows "Dynamics not allocated") and nothing else
// changes; once the others have gone to sleep the same grab takes hold.
TEST_F(LimitsScenario, GrabbingAtTheActiveCapIsRefusedUntilRoomIsMade) {
    MakeGameWorld();
    const std::vector<QfpBodyObj*> crates = Crates(kActive);
    QfpBodyObj* wanted = Box({0.5f, 0.5f, 0.5f}, Placed({-5, 0, 0.5f}), 2.0f, {}, qfpMGRADDMAYACTIVATE);
    ASSERT_EQ(Dyn(wanted), nullptr);
    const auto grab = [&]() {
        if (Dyn(wanted) == nullptr) {
            QfpMgrActivateObject(Manager(), &wanted->object);
            QfpMgrSetObjectAwake(Manager(), &wanted->object, 1);
        }
        return Dyn(wanted) != nullptr;
    };
    EXPECT_EQ(QfpMgrActivateObject(Manager(), &wanted->object), nullptr);
    EXPECT_FALSE(grab());
    EXPECT_EQ(Active(), kActive);
    for (QfpBodyObj* c : crates) EXPECT_NE(Dyn(c), nullptr);
    // Let go (the game stops asking), the world goes on; the grabbed body
    // was woken but still waits.
    QfpMgrSetObjectAwake(Manager(), &wanted->object, 0);
    Step(kStep, physics_scene::StepsIn(3.0f, kStep));
    ASSERT_LT(Active(), kActive);
    ASSERT_TRUE(grab());
    const QfVector3 lift{0, 0, 400.0f};
    const QfVector3 at = Position(wanted);
    for (std::int32_t i = 0; i < 30; ++i) {
        ASSERT_NE(Dyn(wanted), nullptr);
        QfpDynAddForceAtPoint(Dyn(wanted), &lift, &at);
        Step(kStep);
    }
    EXPECT_GT(Position(wanted).z, 1.0f);
}

// Ten static volumes fit; the eleventh is refused and is not part of the
// world (a ball falls through it); freeing a slot lets it in.
TEST_F(LimitsScenario, TheEleventhStaticVolumeIsRefused) {
    MakeGameWorld();
    for (int i = 0; i < 8; ++i) StaticBox({0.5f, 0.5f, 0.5f}, {20.0f + 2 * i, 20, 0});
    QfpVolume* last = StaticBox({0.5f, 0.5f, 0.5f}, {40, 20, 0});
    ASSERT_EQ(context_->staticUsed, 10);
    // A shelf at z = 2 under a ball: the eleventh volume.
    QfpVolume* shelf = NewStatic();
    const QfVector3 half{2, 2, 0.1f};
    QfpBoxInit(shelf, &half);
    shelf->frame = Placed({0, 0, 2});
    EXPECT_EQ(QfpContextAddStaticVolume(context_, shelf, nullptr), nullptr);
    QfpBodyObj* ball = Sphere(0.5f, {0, 0, 3.0f}, 30.0f);
    Step(kStep, 60);
    EXPECT_NEAR(Position(ball).z, 0.5f, 0.02f) << "the refused shelf should not hold the ball";
    // With a slot freed the shelf is taken, and holds a second ball.
    ASSERT_EQ(QfpContextRemoveStaticVolume(context_, last), 1);
    ASSERT_EQ(QfpContextAddStaticVolume(context_, shelf, nullptr), context_);
    QfpBodyObj* second = Sphere(0.5f, {0, 0, 3.0f}, 30.0f);
    Step(kStep, 60);
    EXPECT_NEAR(Position(second).z, 2.1f + 0.5f, 0.02f);
    EXPECT_LT(Length(Velocity(second)), 0.1f);
}

} // namespace scenario_limits_test
