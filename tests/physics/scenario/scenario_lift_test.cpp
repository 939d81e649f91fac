// The game's lift, built and driven as the game does: a box platform (half
// 1 x 0.1 x 1, mass 20, friction 1, restitution 0.5) held by a fixed joint
// to a null anchor whose attachment point the lift moves at 2 units/s from
// its bottom point to its top point and back, waiting 3 s at each end. The
// platform follows its anchor without overshooting at the turns; a crate
// rides it up and down on top; a soldier's sphere, its velocity set every
// frame with the lift's unit velocity added as the game does, rides up and
// ends on the platform at the top.
//
// The joint's rows take the anchor's speed over the last step, so the
// platform moves at the lift's speed and what stands on it is carried.
#include <cmath>
#include <memory>

#include "tests/physics/scene/joint_scene.h"

namespace scenario_lift_test {

using joint_scene::Finite;
using physics_scene::Length;

constexpr float kSpeed = 2.0f;  // units per second
constexpr float kWait = 3.0f;   // seconds at each end
constexpr float kHalfHeight = 0.1f;

// The lift's travel: bottom, top, state and timers, moved as the game's
// lift moves them each frame.
struct Travel {
    enum State { kWaitBottom, kWaitTop, kDown, kUp };
    QfVector3 bottom, direction, position;
    float height = 0.0f, travelled = 0.0f, timer = 0.0f;
    State state = kUp;
    Travel(QfVector3 p1, QfVector3 p2) : bottom(p1), position(p1) {
        const QfVector3 d = joint_scene::Sub(p2, p1);
        height = Length(d);
        direction = {d.x / height, d.y / height, d.z / height};
    }
    bool Moving() const { return state == kUp || state == kDown; }
    // The velocity the game adds to a character standing on the lift: the
    // unit direction, not the platform's speed.
    QfVector3 Velocity() const {
        const float s = state == kUp ? 1.0f : state == kDown ? -1.0f : 0.0f;
        return {s * direction.x, s * direction.y, s * direction.z};
    }
    // Answers whether the lift moved in this frame.
    bool Update(float dt) {
        const auto move = [&](float sign) {
            const float step = sign * kSpeed * dt;
            position = {position.x + step * direction.x, position.y + step * direction.y, position.z + step * direction.z};
            travelled += step;
        };
        switch (state) {
            case kWaitBottom:
                timer += dt;
                if (timer > kWait) state = kUp;
                break;
            case kWaitTop:
                timer += dt;
                if (timer > kWait) state = kDown;
                break;
            case kUp:
                move(1.0f);
                if (travelled >= height) travelled = height, state = kWaitTop, timer = 0.0f;
                return true;
            case kDown:
                move(-1.0f);
                if (travelled <= 0.0f) travelled = 0.0f, state = kWaitBottom, timer = 0.0f;
                return true;
        }
        return false;
    }
};

class LiftScenario : public joint_scene::JointScene {
protected:
    void BuildLift(QfVector3 p1, QfVector3 p2) {
        travel_ = std::make_unique<Travel>(p1, p2);
        platform_ = Box({1.0f, kHalfHeight, 1.0f}, physics_scene::Placed(p1), 20.0f, {1.0f, 0.5f});
        ASSERT_NE(platform_, nullptr);
        QfpVolume* anchor = Anchor();
        ASSERT_NE(anchor, nullptr);
        QfpJointDef* def = QfpJointDefCreate();
        ASSERT_NE(def, nullptr);
        QfpJointDefSetAxisMask(def, qfpJOINTFIXED);
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 1), &p1);
        joint_ = Join(def, RefOf(platform_), RefOf(anchor));
        ASSERT_NE(joint_, nullptr);
    }
    // One frame: the lift moves its anchor (and wakes the platform), then
    // the world steps.
    void Tick() {
        if (travel_->Update(Dt())) {
            QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(QfpJointGetDef(joint_), 1), &travel_->position);
            if (!QfpMgrIsObjectActive(Manager(), &platform_->object)) QfpMgrActivateObject(Manager(), &platform_->object);
            QfpMgrSetObjectAwake(Manager(), &platform_->object, 1);
        }
        Step(Dt());
    }
    // The platform's vertical distance from its anchor.
    float Error() { return Position(platform_).y - QfpJointGetDef(joint_)->attachments[1].position.y; }

    std::unique_ptr<Travel> travel_;
    QfpBodyObj* platform_ = nullptr;
    QfpJoint* joint_ = nullptr;
};

class Lift : public LiftScenario {};

// Two whole cycles. The platform keeps to its anchor: while moving within
// a fifth of a step's travel (the first step after it was last solved, the
// joint does not know the anchor's speed yet and the position pass takes
// 0.8 of the way), within 1 mm while waiting; level and on its path (1 cm,
// 1 degree); never faster than the anchor (1 %), and never past either end
// by more than the anchor's own last step (the game does not clamp it).
TEST_P(Lift, PlatformTracksItsAnchorAndTurnsWithoutOvershoot) {
    ASSERT_NE(MakeYUp(), nullptr);
    ASSERT_NO_FATAL_FAILURE(BuildLift({0, 0, 0}, {0, 4, 0}));
    float moving = 0.0f, waiting = 0.0f, wide = 0.0f, fast = 0.0f, tilt = 0.0f, low = 0.0f, high = 0.0f;
    float waited = 0.0f;
    for (std::int32_t i = 1; i <= Steps(19.0f); ++i) {
        Tick();
        const QfVector3 p = Position(platform_);
        ASSERT_TRUE(Finite(p) && Finite(Velocity(platform_))) << "step " << i;
        waited = travel_->Moving() ? 0.0f : waited + Dt();
        if (travel_->Moving()) moving = std::fmax(moving, std::fabs(Error()));
        if (waited > 0.5f) waiting = std::fmax(waiting, std::fabs(Error()));
        wide = std::fmax(wide, std::hypot(p.x, p.z));
        fast = std::fmax(fast, Length(Velocity(platform_)));
        tilt = std::fmax(tilt, std::acos(std::fmin(1.0f, Frame(platform_).up.y)));
        low = std::fmin(low, p.y);
        high = std::fmax(high, p.y);
    }
    const float travel = kSpeed * Dt();
    EXPECT_LT(moving, 0.2f * travel + 1e-4f) << "distance while moving";
    EXPECT_LT(waiting, 0.001f) << "distance while waiting";
    EXPECT_LT(wide, 0.01f) << "off its path";
    EXPECT_LT(fast, kSpeed * 1.01f) << "faster than its anchor";
    EXPECT_GT(fast, kSpeed * 0.99f) << "moved at the lift's speed";
    EXPECT_LT(tilt, 1.0f * 3.14159265f / 180.0f) << "tilt";
    EXPECT_GT(low, -travel - 0.001f);
    EXPECT_LT(high, 4.0f + travel + 0.001f);
    EXPECT_EQ(travel_->state, Travel::kWaitBottom) << "two whole cycles";
}

// A crate of 10 kg standing on the platform rides two cycles on top of it:
// its height above the platform stays within 5 cm of standing, except
// for half a second after each start and stop. The platform changes speed
// by 2 m/s at once, so there the crate parts from it as a thrown body does:
// stopping at the top throws it up to v^2 / 2g = 0.2 m, starting down lets
// it drop behind by as much, for 2 v / g = 0.4 s (bound 0.2 + 5 cm, the
// step in which it lands). It ends standing where it was put.
TEST_P(Lift, CrateRidesUpAndDownOnTop) {
    ASSERT_NE(MakeYUp(), nullptr);
    ASSERT_NO_FATAL_FAILURE(BuildLift({0, 0, 0}, {0, 4, 0}));
    const float half = 0.3f, standing = kHalfHeight + half;
    QfpBodyObj* crate = Box({half, half, half}, physics_scene::Placed({0.2f, standing, 0.1f}), 10.0f, {0.5f, 0.2f});
    ASSERT_NE(crate, nullptr);
    float steady = 0.0f, thrown = 0.0f, sinceChange = 0.0f;
    Travel::State previous = travel_->state;
    for (std::int32_t i = 1; i <= Steps(19.0f); ++i) {
        Tick();
        ASSERT_TRUE(Finite(Position(crate))) << "step " << i;
        sinceChange = travel_->state == previous ? sinceChange + Dt() : 0.0f;
        previous = travel_->state;
        const float rel = Position(crate).y - Position(platform_).y - standing;
        (sinceChange < 0.5f ? thrown : steady) = std::fmax(sinceChange < 0.5f ? thrown : steady, std::fabs(rel));
    }
    EXPECT_LT(steady, 0.05f);
    EXPECT_LT(thrown, kSpeed * kSpeed / 20.0f + 0.05f);
    EXPECT_GT(thrown, 0.1f) << "thrown up at the top and left behind going down";
    const QfVector3 p = Position(crate);
    EXPECT_LT(std::hypot(p.x - 0.2f, p.z - 0.1f), 0.05f) << "stayed where it was put";
    EXPECT_NEAR(p.y - Position(platform_).y, standing, 0.01f);
}

// A soldier standing on the lift, driven as the game drives it each frame:
// on ground (a surface within 0.2 below its sphere) its velocity is set to
// the lift's unit velocity (0 when the lift waits, and then set to 0 only
// once; a body without its rigid body is activated and woken first), in
// the air it is pulled down at 5 m/s. It rides up and ends on
// the platform at the top, standing on it (within 2 cm) and still over it.
TEST_P(Lift, SoldierRidesUpAndEndsOnThePlatformAtTheTop) {
    ASSERT_NE(MakeYUp(), nullptr);
    ASSERT_NO_FATAL_FAILURE(BuildLift({0, 0, 0}, {0, 4, 0}));
    const float radius = kSoldierRadius, standing = kHalfHeight + radius;
    QfpBodyObj* soldier = Soldier({0.3f, standing, -0.2f});
    ASSERT_NE(soldier, nullptr);
    float previousSpeed = 0.0f;
    // Up (2 s) and half the wait at the top.
    for (std::int32_t i = 1; i <= Steps(3.5f); ++i) {
        if (Dyn(soldier) == nullptr) {
            QfpMgrActivateObject(Manager(), &soldier->object);
            QfpMgrSetObjectAwake(Manager(), &soldier->object, 1);
        }
        ASSERT_NE(Dyn(soldier), nullptr);
        QfVector3 v{0.0f, 0.0f, 0.0f};
        const QfVector3 p = Position(soldier), q = Position(platform_);
        const bool over = std::fabs(p.x - q.x) < 1.0f && std::fabs(p.z - q.z) < 1.0f;
        const bool onGround = over && p.y - radius - (q.y + kHalfHeight) < 0.2f;
        if (!onGround) v.y -= 5.0f;
        if (onGround) v = travel_->Velocity();
        const float speed = Length(v);
        if (speed != 0.0f || previousSpeed != 0.0f) SetVelocity(soldier, v);
        if (speed == 0.0f) SetSpin(soldier, {0.0f, 0.0f, 0.0f});
        previousSpeed = speed;
        Tick();
        ASSERT_TRUE(Finite(Position(soldier))) << "step " << i;
        ASSERT_GT(Position(soldier).y - Position(platform_).y, standing - 0.05f) << "sank into the platform, step " << i;
    }
    EXPECT_EQ(travel_->state, Travel::kWaitTop);
    const QfVector3 p = Position(soldier), q = Position(platform_);
    EXPECT_NEAR(q.y, 4.0f, kSpeed * Dt() + 0.001f);  // the anchor may pass the top by a step
    EXPECT_NEAR(p.y - q.y, standing, 0.02f) << "standing on the platform";
    EXPECT_LT(std::hypot(p.x - 0.3f, p.z + 0.2f), 0.1f) << "still where it stood";
}

// A lift whose joint leaves the world while its anchor moves 3 up, then
// comes back: the joint does not take the whole move for one step's speed
// (3 / h, up to 300 m/s, flinging the platform and what stands on it);
// the position pass pulls the platform after its anchor, as it does for a
// joint entering the world anywhere, and no faster than the anchor's
// speed. Without gravity, so that the platform waits where it was, and
// kept awake (moved by the position pass alone it looks quiet to the rest
// test, which is not what this checks).
TEST_P(Lift, AJointBackInTheWorldDoesNotTakeTheAnchorsMoveForItsSpeed) {
    ASSERT_NE(MakeYUp(0.0f), nullptr);
    ASSERT_NO_FATAL_FAILURE(BuildLift({0, 0, 0}, {0, 4, 0}));
    platform_->object.flags &= ~qfpOBJMAYREST;
    Step(Dt(), Steps(0.5f));
    ASSERT_EQ(QfpMgrRemoveJoint(Manager(), joint_), Manager());
    const QfVector3 moved{0.0f, 3.0f, 0.0f};
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(QfpJointGetDef(joint_), 1), &moved);
    Step(Dt(), 5);
    ASSERT_EQ(QfpMgrAddJoint(Manager(), joint_, -1), Manager());
    float fast = 0.0f;
    for (std::int32_t i = 1; i <= Steps(1.0f); ++i) {
        Step(Dt());
        ASSERT_TRUE(Finite(Position(platform_))) << "step " << i;
        fast = std::fmax(fast, Length(Velocity(platform_)));
    }
    EXPECT_LT(fast, kSpeed) << "flung at the anchor's move over one step";
    EXPECT_NEAR(Position(platform_).y, moved.y, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(StepLengths, Lift, joint_scene::kStepLengths);

}  // namespace scenario_lift_test
