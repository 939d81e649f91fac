/*
 * Tests action sets and single actions: which actions copying carries, which slots a set holds,
 * and how a class registered late is treated. Also tests the entity attributes' defaults and
 * clamping rules, and the vision-cone check. Every test runs under AiMemoryTest, so whatever these
 * objects take from host memory must be given back by the time the fixture ends.
 */
#include "ai/core/brains/action.h"

#include <cmath>

#include "ai/core/entities/entity_attribute.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

class ActionTest : public AiMemoryTest {};

// Looks up the slot for Action's descriptor in a set and casts it to Action; the result is null
// where the set holds no such slot.
template <class Action>
Action* Get(const CActionClass& set) {
    return static_cast<Action*>(set.GetAction(&Action::Descriptor()));
}

// Only actions flagged set travel. Rotate carries 45 across. The source's unset Speed of 9 does
// not overwrite the target's set Speed of 3. ClearActions then unsets both.
TEST_F(ActionTest, CopyTakesOnlyTheActionsThatAreSet) {
    aihost::CTestActionClass source, target;
    Get<CActionSpeed>(target)->speed = 3.0f;
    Get<CActionSpeed>(target)->SetFlag(true);
    Get<CActionRotate>(source)->heading = 45.0f;
    Get<CActionRotate>(source)->SetFlag(true);
    Get<CActionSpeed>(source)->speed = 9.0f;  // not set: does not travel
    target.CopyFrom(source);
    EXPECT_TRUE(Get<CActionRotate>(target)->IsSet());
    EXPECT_EQ(Get<CActionRotate>(target)->heading, 45.0f);
    EXPECT_TRUE(Get<CActionSpeed>(target)->IsSet());
    EXPECT_EQ(Get<CActionSpeed>(target)->speed, 3.0f);
    target.ClearActions();
    EXPECT_FALSE(Get<CActionRotate>(target)->IsSet());
    EXPECT_FALSE(Get<CActionSpeed>(target)->IsSet());
}

// Copying between two Shoot actions copies the fields and marks the target set, even though the
// source was never flagged. A Jump given a Shoot copies nothing and stays unset.
TEST_F(ActionTest, ActionsCopyOnlyFromTheirOwnClass) {
    CActionShoot shoot, other;
    other.direction = CVec3(1, 2, 3);
    other.fire = 1;
    shoot.CopyFrom(other);
    EXPECT_TRUE(shoot.IsSet());
    EXPECT_EQ(shoot.direction.y, 2.0f);
    EXPECT_EQ(shoot.fire, 1);
    CActionJump jump;
    jump.CopyFrom(other);
    EXPECT_FALSE(jump.IsSet());
    CActionHeadRotate head, headSource;
    headSource.pitch = 5;
    headSource.heading = 6;
    head.CopyFrom(headSource);
    EXPECT_EQ(head.pitch, 5.0f);
    EXPECT_EQ(head.heading, 6.0f);
}

// The steering set has a Steering slot but no Rotate slot, returns null for a null descriptor, and
// still counts one entry per registered action class.
TEST_F(ActionTest, SetsOnlyHoldTheirOwnActions) {
    aihost::CTestSteeringActionClass steering;
    EXPECT_NE(Get<CActionSteering>(steering), nullptr);
    EXPECT_EQ(Get<CActionRotate>(steering), nullptr);
    EXPECT_EQ(steering.GetAction(nullptr), nullptr);
    EXPECT_EQ(steering.GetActionCount(), CActionDescriptor::GetCount());
}

CAction* MakeLateAction(CActionClass*) { return new CActionJump(); }

// A descriptor registered after a set was built gets an index at or past that set's slot count.
// The early set can neither create nor find it, while a set built afterwards can create it.
TEST_F(ActionTest, AClassRegisteredAfterTheSetHasNoSlot) {
    aihost::CTestActionClass early;
    static const CActionDescriptor late("CActionLateForTest", MakeLateAction);
    EXPECT_GE(late.GetIndex(), early.GetActionCount());
    EXPECT_EQ(early.CreateAction(&late), nullptr);
    EXPECT_EQ(early.GetAction(&late), nullptr);
    aihost::CTestActionClass after;
    EXPECT_NE(after.CreateAction(&late), nullptr);
}

TEST_F(ActionTest, ModuleCheckSeesAllTwentyClasses) { EXPECT_TRUE(CheckActionsRegistered()); }

TEST_F(ActionTest, AttributeDefaultsAndCopyRules) {
    // No world: OneMeter is 0.
    CEntityMaxSpeed maxSpeed;
    CEntityHeight height;
    CEntityWidth width;
    CEntityVisualAcuteness vision;
    CEntityTeamSide side;
    // Every attribute starts at zero, except a vision angle of 60 and a team side of -1.
    EXPECT_EQ(maxSpeed.value, 0.0f);
    EXPECT_EQ(height.value, 0.0f);
    EXPECT_EQ(width.value, 0.0f);
    EXPECT_EQ(vision.range, 0.0f);
    EXPECT_EQ(vision.GetAngle(), 60.0f);
    EXPECT_EQ(side.value, -1);

    // Angle cases: 400 clamps to 360, -5 to 0, 360 and 90 stay as they are, and NaN becomes 0.
    const struct { float in, out; } angles[] = {
        {400, 360}, {-5, 0}, {360, 360}, {90, 90}, {std::nanf(""), 0}};
    for (const auto& a : angles) {
        vision.SetAngle(a.in);
        EXPECT_EQ(vision.GetAngle(), a.out) << a.in;
    }

    CEntityVisualAcuteness source;
    source.range = -3.0f;
    source.SetAngle(120);
    // Copying clamps the source's negative range to 0, while the 120 angle arrives unchanged.
    // Hearing likewise turns -2 into 0.
    vision.CopyFrom(source);
    EXPECT_EQ(vision.range, 0.0f);
    EXPECT_EQ(vision.GetAngle(), 120.0f);

    CEntityHearingAcuteness hearing, loud;
    loud.value = -2.0f;
    hearing.value = 5.0f;
    hearing.CopyFrom(loud);
    EXPECT_EQ(hearing.value, 0.0f);

    maxSpeed.value = 4.0f;
    height.CopyFrom(maxSpeed);  // another class: nothing changes
    EXPECT_EQ(height.value, 0.0f);
    CEntityHealth health, wounded;
    wounded.current = 30;
    wounded.initial = 100;
    // Health copies both current and initial; the eye position copies its whole vector.
    health.CopyFrom(wounded);
    EXPECT_EQ(health.current, 30);
    EXPECT_EQ(health.initial, 100);
    CEntityEyePosition eye, eye2;
    eye2.SetValue({1, 2, 3});
    eye.CopyFrom(eye2);
    EXPECT_EQ(eye.GetValue().z, 3.0f);
}

TEST_F(ActionTest, VisionConeOfAnEntity) {
    aihost::HostBody body;
    aihost::CTestEntity seer("seer", &body);  // has eye and head direction
    class CBlind : public CEntity {
    public:
        CBlind() : CEntity("plain", nullptr) {}
        const CEntityDescriptor* GetClass() const override { return nullptr; }
        bool Update() override { return true; }
    } plain;
    // A null entity never sees anything.
    EXPECT_FALSE(IsPointInVisionCone({0, 0, 1}, nullptr));
    // Without attributes: 180 degrees, so every point.
    plain.direction = CVec3(0, 0, 1);
    EXPECT_TRUE(IsPointInVisionCone({0, 0, -10}, &plain));
    EXPECT_TRUE(IsPointInVisionCone({5, 3, 0}, &plain));

    body.heading = 90.0f;  // looking along +x
    seer.Update();
    // CreateAttribute gives the seer a vision attribute, whose angle is then narrowed to 30. With
    // the seer facing +x, (10,0,1) lies inside, while a point straight along +z or one behind lies
    // outside.
    auto* vision = static_cast<CEntityVisualAcuteness*>(seer.CreateAttribute(&CEntityVisualAcuteness::Descriptor()));
    ASSERT_NE(vision, nullptr);
    vision->SetAngle(30);
    EXPECT_TRUE(IsPointInVisionCone({10, 0, 1}, &seer));
    EXPECT_FALSE(IsPointInVisionCone({0, 0, 10}, &seer));
    EXPECT_FALSE(IsPointInVisionCone({-10, 0, 0}, &seer));
}

}  // namespace
}  // namespace Tavo
