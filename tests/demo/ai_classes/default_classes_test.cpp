/*
 * Tests the demo's default action and entity classes against a soldier body that records every
 * request. The action class's Apply reads the speed, rotate, torso, shoot and crouch actions and
 * turns them into gait, forward, side and turn requests, aim points and shots on the body. It
 * keeps a turning state from one call to the next. The table test sets each case's actions and
 * checks the requests. The loop test feeds the turn request back into the heading frame by frame
 * until the shot goes out. The entity tests check that Update mirrors the body's state and that
 * another class's entity, or null, gets no request.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/vec3.h"
#include "demo/ai_classes/default_action_class.h"
#include "demo/ai_classes/default_entity_class.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/ai_classes/soldier_body.h"
#include "tests/demo/demo_ai_fixture.h"

namespace {

using Tavo::CVec3;

constexpr float kPi = 3.14159265358979f;

// Converts degrees of yaw to a unit vector in the xz plane: 0 gives (0, 0, 1) and 90 gives (1, 0,
// 0).
CVec3 YawDirection(float degrees) {
    return CVec3(std::sin(degrees * kPi / 180.0f), 0.0f, std::cos(degrees * kPi / 180.0f));
}

// A soldier that records what the AI asks of it: run speed 4, walk speed
// 1.5, other gaits 0.
class RecordingSoldier : public ISoldierBody {
public:
    // Each call to the body is counted, so a test can see that nothing was asked.
    void SetGait(int g) override {
        gait = g;
        ++calls;
    }
    int GetGait() const override { return gait; }
    void SetForwardRequest(float f) override {
        forward = f;
        ++calls;
    }
    void SetSideRequest(float s) override {
        side = s;
        ++calls;
    }
    void SetTurnRequest(float t) override {
        turn = t;
        ++calls;
    }
    float GetForwardRequest() const override { return forward; }
    float GetSideRequest() const override { return side; }
    float GetTurnRequest() const override { return turn; }
    float GetForwardSpeed() const override { return gait == 1 ? run : gait == 0 ? 1.5f : 0.0f; }
    CVec3 GetPosition() const override { return position; }
    CVec3 GetForwardAxis() const override { return at; }
    CVec3 GetRightAxis() const override { return right; }
    float GetHeight() const override { return 1.8f; }
    float GetWidth() const override { return 0.6f; }
    float GetHealth() const override { return health; }
    CVec3 GetGunPosition() const override { return gun; }
    CVec3 GetHeadUp() const override { return headUp; }
    void SetAimTarget(const CVec3& point) override {
        aims.push_back(point);
        ++calls;
    }
    void Shoot() override {
        ++shots;
        ++calls;
    }

    // Starting values that no case expects (gait 7, requests 9), so a request Apply never sent
    // shows up as that value.
    int gait = 7;
    float forward = 9, side = 9, turn = 9;
    float run = 4.0f;
    float health = 50.0f;
    CVec3 position{10.0f, 0.0f, 20.0f};
    CVec3 at = YawDirection(0.0f);
    CVec3 right = YawDirection(90.0f);
    CVec3 gun{10.2f, 1.4f, 20.5f};
    // This vector has length 2, while the entity's head direction is expected to read z 1.0 at the
    // end.
    CVec3 headUp{0.0f, 0.0f, 2.0f};
    std::vector<CVec3> aims;
    int shots = 0;
    int calls = 0;
};

class DefaultClassesTest : public DemoAiTest {
protected:
    // Each test starts from a world built on the basic configuration.
    void SetUp() override {
        DemoAiTest::SetUp();
        qfais::AisNode config = BasicConfig();
        ASSERT_NE(MakeWorld(config), nullptr);
    }
};

// Describes one Apply call: the entity's heading, each action's flag and value, the priming flag
// and the body's run speed; then the requests, aim, shot count and turning state expected
// afterwards.
struct ApplyCase {
    const char* what;
    float entityHeading;
    bool speedSet;
    float speed;
    bool rotateSet;
    float rotate;
    bool torsoSet;
    float torso;
    bool shootSet;
    float shootYaw;
    bool fire;
    bool crouch;
    bool turningBefore;
    float run;
    // expected
    int gait;
    float forward, side, turn;
    bool aims;
    int shots;
    bool turningAfter;
};

TEST_F(DefaultClassesTest, ApplyTurnsActionsIntoGaitRequestsAimAndShots) {
    // How to read the cases. Standing, turn fits the heading error over 10 capped at 4: 30 gives
    // 3, 100 gives 4, and 170 to -170 wraps to 20 and gives 2. Turning in place (gait 2) fits the
    // error over 30: 60 gives 2, 10 gives 0.333, -46 gives -1.533. A shot more than 45 off starts
    // turning, and turning ends only within 5. At that point the aim and shot go out with gait 4,
    // and the other requests stay at 9.
    const ApplyCase cases[] = {
        // what                      head  speed      rotate     torso      shoot (yaw fire crouch) turning run
        {"stand, face the heading", 0, true, 0, true, 30, false, 0, false, 0, false, false, false, 4,
         0, 0, 0, 3.0f, false, 0, false},
        {"stand, large error", 0, true, 0, true, 100, false, 0, false, 0, false, false, false, 4, 0, 0, 0, 4.0f, false,
         0, false},
        {"stand, no rotate keeps heading", 25, false, 0, false, 0, false, 0, false, 0, false, false, false, 4, 0, 0, 0,
         0.0f, false, 0, false},
        {"stand, heading wraps", 170, true, 0, true, -170, false, 0, false, 0, false, false, false, 4, 0, 0, 0, 2.0f,
         false, 0, false},
        {"shot 60 degrees off turns in place", 0, true, 0, false, 0, false, 0, true, 60, true, false, false, 4, 2, 0, 0,
         2.0f, false, 0, true},
        {"turning goes on beyond 5 degrees", 0, true, 0, false, 0, false, 0, true, 10, true, false, true, 4, 2, 0, 0,
         0.333333f, false, 0, true},
        {"turning ends within 5 degrees: aim and fire", 0, true, 0, false, 0, false, 0, true, 3, true, false, true, 4, 4,
         9, 9, 9, true, 1, false},
        {"shot within 45 degrees, crouched, no fire", 0, false, 0, false, 0, false, 0, true, -30, false, true, false, 4,
         3, 9, 9, 9, true, 0, false},
        {"shot 46 degrees off turns", 0, false, 0, false, 0, false, 0, true, -46, true, false, false, 4, 2, 0, 0,
         -1.5333319f, false, 0, true},
        {"run: heading error 100 gives turn 4", 0, true, 8, true, 100, false, 0, false, 0, false, false, false, 4, 1,
         0.5f, 0, 4.0f, false, 0, false},
        {"run at exactly half", 0, true, 4, true, -20, false, 0, false, 0, false, false, false, 4, 1, 0.5f, 0, -2.0f,
         false, 0, false},
        {"walk", 0, true, 2, true, 10, false, 0, false, 0, false, false, false, 4, 0, 0.75f, 0, 0.5f, false, 0, false},
        {"torso: legs towards the heading, body follows the torso", 0, true, 8, true, 90, true, 90, true, 90, true, false,
         false, 4, 2, 2.0f, 0.0f, 4.0f, true, 1, false},
        {"torso: heading to the torso's right", 0, true, 2, true, 90, true, 0, false, 0, false, false, false, 4, 0, 0.0f,
         2.0f, 0.0f, false, 0, false},
        {"a profile without a run speed stands", 0, true, 5, true, 30, false, 0, false, 0, false, false, false, 0, 0, 0,
         0, 3.0f, false, 0, false},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSoldier soldier;
        soldier.run = c.run;
        // The same soldier is passed as both arguments.
        auto* entity = new CDefaultEntityClass("Soldier1", &soldier, &soldier);
        ASSERT_NE(entity, nullptr);
        entity->angles.y = c.entityHeading;
        // The expected aim point below starts from this position: it is this position plus 100
        // along the shot's direction.
        entity->position = CVec3(1.0f, 0.9f, 2.0f);
        CDefaultActionClass actions;
        // The priming Apply has a shot 90 off, no speed and no torso action, which starts the
        // turning for the case's own Apply to see.
        if (c.turningBefore) {
            // A shot far off starts the turning; the flag then stays set.
            auto* shoot = static_cast<Tavo::CActionShoot*>(actions.GetAction(&Tavo::CActionShoot::Descriptor()));
            static_cast<Tavo::CActionSpeed*>(actions.GetAction(&Tavo::CActionSpeed::Descriptor()))->speed = 0;
            actions.GetAction(&Tavo::CActionTorsoRotate::Descriptor())->SetFlag(false);
            shoot->direction = YawDirection(c.entityHeading + 90.0f);
            actions.Apply(entity);
            ASSERT_TRUE(actions.IsTurning());
        }
        auto* speed = static_cast<Tavo::CActionSpeed*>(actions.GetAction(&Tavo::CActionSpeed::Descriptor()));
        auto* rotate = static_cast<Tavo::CActionRotate*>(actions.GetAction(&Tavo::CActionRotate::Descriptor()));
        auto* torso = static_cast<Tavo::CActionTorsoRotate*>(actions.GetAction(&Tavo::CActionTorsoRotate::Descriptor()));
        auto* shoot = static_cast<Tavo::CActionShoot*>(actions.GetAction(&Tavo::CActionShoot::Descriptor()));
        auto* crouch = static_cast<Tavo::CActionCrouch*>(actions.GetAction(&Tavo::CActionCrouch::Descriptor()));
        ASSERT_TRUE(speed && rotate && torso && shoot && crouch);
        speed->SetFlag(c.speedSet);
        speed->speed = c.speed;
        rotate->SetFlag(c.rotateSet);
        rotate->heading = c.rotate;
        torso->SetFlag(c.torsoSet);
        torso->heading = c.torso;
        shoot->SetFlag(c.shootSet);
        shoot->direction = YawDirection(c.shootYaw);
        shoot->fire = c.fire ? 1 : 0;
        crouch->SetFlag(c.crouch);
        crouch->crouch = c.crouch ? 1 : 0;
        // Resets what the priming Apply recorded, so the checks see only the case's own call.
        soldier.forward = soldier.side = soldier.turn = 9;
        soldier.aims.clear();
        soldier.shots = 0;

        actions.Apply(entity);
        EXPECT_EQ(soldier.gait, c.gait);
        EXPECT_NEAR(soldier.forward, c.forward, 1e-4f);
        EXPECT_NEAR(soldier.side, c.side, 1e-4f);
        EXPECT_NEAR(soldier.turn, c.turn, 1e-4f);
        EXPECT_EQ(!soldier.aims.empty(), c.aims);
        if (c.aims && !soldier.aims.empty()) {
            const CVec3 expected = Tavo::Vec3Add(entity->position, Tavo::Vec3Scale(YawDirection(c.shootYaw), 100.0f));
            EXPECT_NEAR(soldier.aims[0].x, expected.x, 1e-3f);
            EXPECT_NEAR(soldier.aims[0].y, expected.y, 1e-3f);
            EXPECT_NEAR(soldier.aims[0].z, expected.z, 1e-3f);
        }
        EXPECT_EQ(soldier.shots, c.shots);
        EXPECT_EQ(actions.IsTurning(), c.turningAfter);
        // Each case owns its entity and frees it.
        delete entity;
    }
}

TEST_F(DefaultClassesTest, ASixtyDegreeShotTurnsInPlaceUntilWithinFiveDegreesThenFires) {
    RecordingSoldier soldier;
    auto* entity = new CDefaultEntityClass("Soldier1", &soldier, &soldier);
    CDefaultActionClass actions;
    // Clears all actions so that only the shoot action is set.
    actions.ClearActions();
    auto* shoot = static_cast<Tavo::CActionShoot*>(actions.GetAction(&Tavo::CActionShoot::Descriptor()));
    shoot->SetFlag(true);
    shoot->direction = YawDirection(60.0f);
    shoot->fire = 1;
    float heading = 0.0f;
    int frames = 0;
    while (soldier.shots == 0 && frames < 100) {
        entity->angles.y = heading;
        actions.Apply(entity);
        if (soldier.shots == 0) {
            EXPECT_EQ(soldier.gait, 2);
            EXPECT_LE(std::fabs(soldier.turn), 4.0f);
            heading += soldier.turn * 200.0f * 0.02f;  // the character turns 200 degrees per second per unit
        }
        ++frames;
    }
    EXPECT_EQ(soldier.shots, 1);
    EXPECT_EQ(soldier.gait, 4);
    EXPECT_LT(std::fabs(60.0f - heading), 5.0f);
    EXPECT_GT(frames, 3);
    delete entity;
}

// A minimal entity of its own class, with no creator and an Update that only returns true; it
// checks that Apply leaves other classes alone.
class COtherEntity : public Tavo::CEntity {
public:
    using Tavo::CEntity::CEntity;
    const Tavo::CEntityDescriptor* GetClass() const override { return &Other(); }
    bool Update() override { return true; }
    static const Tavo::CEntityDescriptor& Other() {
        static const Tavo::CEntityDescriptor descriptor("CDemoTestOtherEntity", nullptr);
        return descriptor;
    }
};

TEST_F(DefaultClassesTest, AnEntityOfAnotherClassIsLeftUntouched) {
    RecordingSoldier soldier;
    auto* other = new COtherEntity("Other", &soldier);
    CDefaultActionClass actions;
    actions.Apply(other);
    // Null is expected to be passed over too, with no call reaching the body.
    actions.Apply(nullptr);
    EXPECT_EQ(soldier.calls, 0);
    delete other;
}

TEST_F(DefaultClassesTest, TheEntityMirrorsItsSoldier) {
    RecordingSoldier soldier;
    soldier.gait = 0;
    auto* entity = new CDefaultEntityClass("Soldier1", &soldier, &soldier);
    // Making the entity is expected to switch the body from gait 0 to 1.
    EXPECT_EQ(soldier.gait, 1);
    EXPECT_EQ(entity->GetClass(), &DefaultEntityClassDescriptor());
    EXPECT_EQ(entity->GetHostData(), &soldier);
    EXPECT_FLOAT_EQ(Tavo::AttributeOf<Tavo::CEntityMaxSpeed>(entity)->value, 8.0f);
    EXPECT_FLOAT_EQ(Tavo::AttributeOf<Tavo::CEntityWidth>(entity)->value, 0.6f);
    EXPECT_FLOAT_EQ(Tavo::AttributeOf<Tavo::CEntityHeight>(entity)->value, 1.8f);
    auto* vision = Tavo::AttributeOf<Tavo::CEntityVisualAcuteness>(entity);
    ASSERT_NE(vision, nullptr);
    EXPECT_FLOAT_EQ(vision->GetAngle(), 90.0f);
    EXPECT_FLOAT_EQ(vision->range, 60.0f);
    auto* health = Tavo::AttributeOf<Tavo::CEntityHealth>(entity);
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(health->current, 50);
    EXPECT_EQ(health->initial, 50);

    // Walking forward-left at three quarters, hit down to 37.6.
    soldier.forward = 0.6f;
    soldier.side = 0.8f;
    soldier.health = 37.6f;
    soldier.at = YawDirection(90.0f);
    soldier.right = YawDirection(180.0f);
    ASSERT_TRUE(entity->Update());
    EXPECT_FLOAT_EQ(entity->position.x, 10.0f);
    // 0.9 is half the height 1.8 above the body's y of 0.
    EXPECT_FLOAT_EQ(entity->position.y, 0.9f);
    EXPECT_FLOAT_EQ(entity->position.z, 20.0f);
    EXPECT_FLOAT_EQ(entity->speed, 4.0f);  // run speed x |(0.6, 0.8)|
    EXPECT_NEAR(entity->direction.x, 0.6f, 1e-5f);
    EXPECT_NEAR(entity->direction.z, -0.8f, 1e-5f);
    EXPECT_NEAR(entity->angles.y, std::atan2(0.6f, -0.8f) * 180.0f / kPi, 1e-3f);
    // Health 37.6 is expected to be cut to 37, while the initial value stays at 50.
    EXPECT_EQ(health->current, 37);
    EXPECT_EQ(health->initial, 50);
    const CVec3 gun = Tavo::AttributeOf<Tavo::CEntityGunPosition>(entity)->GetValue();
    EXPECT_FLOAT_EQ(gun.z, 20.5f);
    const CVec3 eye = Tavo::AttributeOf<Tavo::CEntityEyePosition>(entity)->GetValue();
    // The body's y of 0 plus its height of 1.8.
    EXPECT_FLOAT_EQ(eye.y, 1.8f);
    const CVec3 head = Tavo::AttributeOf<Tavo::CEntityHeadDirection>(entity)->GetValue();
    EXPECT_FLOAT_EQ(head.z, 1.0f);

    // Standing: the direction is the frame's forward axis, the speed 0.
    soldier.forward = soldier.side = 0.0f;
    entity->Update();
    EXPECT_FLOAT_EQ(entity->speed, 0.0f);
    EXPECT_NEAR(entity->direction.x, 1.0f, 1e-5f);
    // A direction of (1, 0, 0) is yaw 90, the heading expected here.
    EXPECT_NEAR(entity->angles.y, 90.0f, 1e-3f);
    delete entity;
}

}  // namespace
