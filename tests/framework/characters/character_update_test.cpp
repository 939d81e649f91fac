// The character's update on a character without a clump file: input to
// gait, animation and speeds, the sector bounds, the change timer, the
// death shrink, aiming soldiers standing still, the four-pose aim weights,
// hits and forward speeds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/animation/animator.h"
#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "framework/weapon/character_weapon.h"
#include "tests/framework/characters/character_fixture.h"

namespace {

using charactertest::CharacterFixture;

class CharacterUpdateTest : public CharacterFixture {};

TEST_F(CharacterUpdateTest, ThePlayersInputChoosesGaitAnimationAndSpeeds) {
    const struct {
        float forward, side;
        int run, aim;
        int gait;
        int role;
        float animationSpeed, forwardSpeed, lateralSpeed;
    } cases[] = {
        {0.0f, 0.0f, 0, 0, kGaitWalk, kRoleIdle, 1.0f, 0.0f, 0.0f},
        {0.04f, 0.04f, 0, 0, kGaitWalk, kRoleIdle, 1.0f, 0.0f, 0.0f},
        {0.05f, 0.0f, 0, 0, kGaitWalk, kRoleWalk, 0.1f, 0.1f, 0.0f},
        {1.0f, 0.0f, 0, 0, kGaitWalk, kRoleWalk, 2.0f, 2.0f, 0.0f},
        {-1.0f, 0.0f, 0, 0, kGaitWalk, kRoleBackward, 2.0f, -2.0f, 0.0f},
        {1.0f, 1.0f, 0, 0, kGaitWalk, kRoleForwardLeft, 2.0f, 2.0f, 2.0f},
        {1.0f, -1.0f, 0, 0, kGaitWalk, kRoleForwardRight, 2.0f, 2.0f, -2.0f},
        {-1.0f, 1.0f, 0, 0, kGaitWalk, kRoleBackwardLeft, 2.0f, -2.0f, 2.0f},
        {-1.0f, -1.0f, 0, 0, kGaitWalk, kRoleBackwardRight, 2.0f, -2.0f, -2.0f},
        {0.0f, 1.0f, 0, 0, kGaitWalk, kRoleStrafeRight, 2.5f, 0.0f, 2.0f},
        {0.0f, -1.0f, 0, 0, kGaitWalk, kRoleStrafeLeft, 2.5f, 0.0f, -2.0f},
        {0.33f, 0.0f, 1, 0, kGaitRun, kRoleIdle, 1.0f, 0.0f, 0.0f},
        {0.34f, 0.0f, 1, 0, kGaitRun, kRoleRun, 0.68f, 9.0f * 0.34f, 0.0f},
        {1.0f, 1.0f, 1, 0, kGaitRun, kRoleRun, 2.0f, 9.0f, 0.0f},
        {1.0f, 1.0f, 1, 1, kGaitStandAim, kRoleIdleAimMiddleFront, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        CCharacter* soldier = NewCharacter(true);
        CInput* input = CInput::GetInstance();
        input->m_Forward = c.forward;
        input->m_Side = c.side;
        input->m_Run = c.run;
        input->m_Aim = c.aim;
        input->m_Turn = 0.5f;
        soldier->Update(0.02f);
        const std::string at = std::to_string(c.forward) + " " + std::to_string(c.side) + " run " +
                               std::to_string(c.run) + " aim " + std::to_string(c.aim);
        EXPECT_EQ(soldier->m_Gait, c.gait) << at;
        EXPECT_EQ(PlayingRole(soldier), c.role) << at;
        ASSERT_NE(soldier->m_CurrentCommand, nullptr);
        EXPECT_NEAR(soldier->m_CurrentCommand->m_Speed, c.animationSpeed, 1e-5f) << at;
        EXPECT_NEAR(soldier->m_ForwardSpeed, c.forwardSpeed, 1e-5f) << at;
        EXPECT_NEAR(soldier->m_LateralSpeed, c.lateralSpeed, 1e-5f) << at;
        EXPECT_NEAR(soldier->m_TurnSpeed, c.aim ? 0.0f : 100.0f, 1e-5f) << at;
    }
}

TEST_F(CharacterUpdateTest, SectorBoundsBelongToTheSectorAboveThemAndTheAlertGaitUsesItsOwnSet) {
    // Directions just above and just below each bound (the angle of
    // (side, forward); lower bounds are inclusive).
    const float e = 3e-5f;
    const struct {
        float angle;
        int walk, alert;
    } cases[] = {
        {0.392699f + e, kRoleForwardLeft, kRoleAlertForwardLeft},
        {0.392699f - e, kRoleStrafeRight, kRoleAlertStrafeRight},
        {1.178097f + e, kRoleWalk, kRoleAlertWalk},
        {1.178097f - e, kRoleForwardLeft, kRoleAlertForwardLeft},
        {1.963495f + e, kRoleForwardRight, kRoleAlertForwardRight},
        {1.963495f - e, kRoleWalk, kRoleAlertWalk},
        {2.748893f + e, kRoleStrafeLeft, kRoleAlertStrafeLeft},
        {2.748893f - e, kRoleForwardRight, kRoleAlertForwardRight},
        {-2.748893f + e, kRoleBackwardRight, kRoleAlertBackwardRight},
        {-2.748893f - e, kRoleStrafeLeft, kRoleAlertStrafeLeft},
        {-1.963495f + e, kRoleBackward, kRoleAlertBackward},
        {-1.963495f - e, kRoleBackwardRight, kRoleAlertBackwardRight},
        {-1.178097f + e, kRoleBackwardLeft, kRoleAlertBackwardLeft},
        {-1.178097f - e, kRoleBackward, kRoleAlertBackward},
        {-0.392699f + e, kRoleStrafeRight, kRoleAlertStrafeRight},
        {-0.392699f - e, kRoleBackwardLeft, kRoleAlertBackwardLeft},
    };
    for (const auto& c : cases) {
        for (int gait : {kGaitWalk, kGaitAlertWalk}) {
            CCharacter* soldier = NewCharacter(false);
            soldier->m_Gait = gait;
            soldier->m_Side = std::cos(c.angle);
            soldier->m_Forward = std::sin(c.angle);
            soldier->Update(0.02f);
            EXPECT_EQ(PlayingRole(soldier), gait == kGaitWalk ? c.walk : c.alert)
                << "angle " << c.angle << " gait " << gait;
        }
    }
}

TEST_F(CharacterUpdateTest, AChangeWaitsUntilATenthOfASecondHasPassedSinceTheLast) {
    CCharacter* soldier = NewCharacter(false);
    soldier->Update(0.02f);  // the first change starts at once
    EXPECT_EQ(PlayingRole(soldier), kRoleIdle);
    soldier->m_Forward = 1.0f;
    soldier->Update(0.05f);
    EXPECT_EQ(PlayingRole(soldier), kRoleIdle) << "0.05 s after the last change";
    soldier->Update(0.04f);
    EXPECT_EQ(PlayingRole(soldier), kRoleIdle) << "0.09 s";
    soldier->Update(0.02f);
    EXPECT_EQ(PlayingRole(soldier), kRoleWalk) << "0.11 s";
    // The placeholder and the pushed-out commands went back: the two
    // tracks hold the only commands in use.
    EXPECT_EQ(AnimationCommandsInUse(), 2);
}

TEST_F(CharacterUpdateTest, ADeadCharacterShrinksTwoHundredStepsASecondThenStopsForGood) {
    CCharacter* soldier = NewCharacter(false);
    soldier->m_Health = 0.0f;
    soldier->m_Forward = 1.0f;
    soldier->m_Turn = 1.0f;
    soldier->Update(0.0333f);
    EXPECT_EQ(soldier->m_DeathSteps, 6);
    // Each step pre-concatenates 0.002 x 490 = 0.98.
    EXPECT_NEAR(FrameScale(soldier), std::pow(0.98f, 6.0f), 1e-4f);
    EXPECT_FALSE(soldier->m_Dead);
    for (int i = 0; i < 15; ++i) soldier->Update(0.0333f);
    EXPECT_TRUE(soldier->m_Dead);
    const int steps = soldier->m_DeathSteps;
    EXPECT_EQ(steps, 106);  // the timer passed 100 at 106.56
    EXPECT_EQ(soldier->m_Forward, 0.0f);
    EXPECT_EQ(soldier->m_TurnSpeed, 0.0f);
    soldier->Update(0.0333f);
    EXPECT_EQ(soldier->m_DeathSteps, steps);
}

TEST_F(CharacterUpdateTest, AStepNoFrameHasNeitherOverrunsTheShrinkNorStopsIt) {
    const struct {
        float step;
        int steps;
        bool dead;
    } cases[] = {
        {1.0f, 200, true},  // one second of being dead: 200 steps
        {1e30f, 200, true},
        {std::numeric_limits<float>::quiet_NaN(), 0, false},
        {-1e30f, 0, false},
    };
    for (const auto& c : cases) {
        CCharacter* soldier = NewCharacter(false);
        soldier->m_Health = 0.0f;
        soldier->Update(c.step);
        EXPECT_EQ(soldier->m_DeathSteps, c.steps) << c.step;
        EXPECT_EQ(soldier->m_Dead, c.dead) << c.step;
        if (c.dead) continue;
        // A frame's step goes on from where the timer stood.
        soldier->Update(0.0333f);
        EXPECT_EQ(soldier->m_DeathSteps, 6) << c.step;
    }
}

TEST_F(CharacterUpdateTest, AimingSoldiersNeitherMoveNorTurn) {
    for (int gait : {kGaitCrouchAim, kGaitStandAim}) {
        CCharacter* soldier = NewCharacter(false);
        soldier->m_Gait = gait;
        soldier->m_Forward = 1.0f;
        soldier->m_Side = -1.0f;
        soldier->m_Turn = 1.0f;
        soldier->Update(0.02f);
        EXPECT_EQ(soldier->m_ForwardSpeed, 0.0f);
        EXPECT_EQ(soldier->m_LateralSpeed, 0.0f);
        EXPECT_EQ(soldier->m_TurnSpeed, 0.0f);
        EXPECT_EQ(PlayingRole(soldier), gait == kGaitStandAim ? kRoleIdleAimMiddleFront : kRoleCrouchAimMiddleFront);
    }
}

TEST_F(CharacterUpdateTest, AnAimingSoldierBlendsFourPosesWeightedByTheClampedAngles) {
    // The soldier stands at the origin facing +z; the eye is 1 above the
    // feet (profile scale 1). Poses as offsets from the set's first role:
    // 0 UpLeft, 1 UpFront, 2 UpRight, 3 MiddleLeft, 4 MiddleFront,
    // 5 MiddleRight, 6 DownLeft, 7 DownFront, 8 DownRight.
    const float d = 10.0f;
    const float t225 = std::tan(22.5f / 57.29578f);
    const struct {
        const char* name;
        QfVector3 target;
        int poses[4];
        float x, y;
    } cases[] = {
        // Up and to the soldier's right (-x), 22.5 degrees each way.
        {"up right", {-d * t225, 1.0f + d * t225, d}, {5, 4, 1, 2}, 0.5f, 0.5f},
        // 30 degrees to the left (+x), 20 below.
        {"down left", {d * std::tan(30.0f / 57.29578f), 1.0f - d * std::tan(20.0f / 57.29578f), d},
         {3, 4, 6, 7}, 30.0f / 45.0f, 20.0f / 45.0f},
        // Straight ahead: both weights clamp at 0.01 (a zero angle counts
        // as right and up).
        {"ahead", {0.0f, 1.0f, d}, {5, 4, 1, 2}, 0.01f, 0.01f},
    };
    for (const auto& c : cases) {
        CCharacter* soldier = NewCharacter(false);
        soldier->m_Weapon = new CCharacterWeapon;
        soldier->m_Gait = kGaitStandAim;
        soldier->SetAimTarget(&c.target);
        soldier->Update(0.3f);  // past the AI's 0.25 s refresh
        CAnimationCommand* command = soldier->m_CurrentCommand;
        ASSERT_NE(command, nullptr) << c.name;
        ASSERT_EQ(command->m_EntryCount, 4) << c.name;
        const float x = c.x;
        const float y = c.y;
        // Entry 1 the middle side pose, 2 the middle front, then the level's
        // two in the table's order.
        const bool upRight = c.poses[2] == 1;
        const float want[4] = {(1 - x) * y, x * y, upRight ? x * (1 - y) : (1 - x) * (1 - y),
                               upRight ? (1 - x) * (1 - y) : x * (1 - y)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(command->m_Entries[i].m_Animation, profile_->m_Animations[kRoleIdleAimUpLeft + c.poses[i]])
                << c.name << " entry " << i;
            EXPECT_NEAR(command->m_Entries[i].m_Weight, want[i], 1e-3f) << c.name << " entry " << i;
        }
        // The next refresh comes only after another 0.25 s.
        soldier->Update(0.2f);
        EXPECT_EQ(soldier->m_CurrentCommand, command) << c.name;
        delete soldier->m_Weapon;
        soldier->m_Weapon = nullptr;
    }
}

// An AI soldier whose four poses stay the same takes a new blend every
// quarter second all the same (played, so it fades in again); the user's
// soldier only has the weights of the blend he holds rewritten.
TEST_F(CharacterUpdateTest, AnAiSoldiersUnchangedPosesRestartTheBlendEachQuarterSecondThePlayersKeepIt) {
    const QfVector3 target{-3.0f, 3.0f, 10.0f};
    for (bool player : {false, true}) {
        SCOPED_TRACE(player ? "the user's soldier" : "an AI soldier");
        CCharacter* soldier = NewCharacter(player);
        soldier->m_Weapon = new CCharacterWeapon;
        CInput::GetInstance()->m_Aim = 1;  // the user's soldier's stand-aim gait
        soldier->m_Gait = kGaitStandAim;
        soldier->SetAimTarget(&target);
        soldier->Update(0.3f);
        CAnimationCommand* first = soldier->m_CurrentCommand;
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->m_EntryCount, 4);
        const float weight = first->m_Entries[0].m_Weight;
        soldier->Update(0.2f);  // 0.2 s since the blend started
        EXPECT_EQ(soldier->m_CurrentCommand, first);
        EXPECT_FLOAT_EQ(soldier->CAnimator::m_Fade, 1.0f) << "faded in";
        soldier->Update(0.1f);  // 0.3 s
        CAnimationCommand* now = soldier->m_CurrentCommand;
        ASSERT_NE(now, nullptr);
        ASSERT_EQ(now->m_EntryCount, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(now->m_Entries[i].m_Animation, first->m_Entries[i].m_Animation) << "entry " << i;
        }
        EXPECT_FLOAT_EQ(now->m_Entries[0].m_Weight, weight);
        EXPECT_EQ(soldier->CAnimator::m_CurrentTrack->m_Command, now) << "the animator plays the soldier's blend";
        if (player) {
            EXPECT_EQ(now, first) << "the same blend, its weights rewritten";
            EXPECT_FLOAT_EQ(soldier->CAnimator::m_Fade, 1.0f);
        } else {
            EXPECT_NE(now, first) << "a new blend after 0.25 s";
            EXPECT_LT(soldier->CAnimator::m_Fade, 1.0f) << "fading in again";
            soldier->Update(0.2f);
            EXPECT_EQ(soldier->m_CurrentCommand, now) << "and the next only after another 0.25 s";
        }
        delete soldier->m_Weapon;
        soldier->m_Weapon = nullptr;
    }
}

// Which gaits pull the trigger: an AI soldier's shot request fires in the
// alert walk and both aiming gaits only; the user's soldier in the
// first-person view fires on the left button whatever he does, and the
// first-person view makes no difference to an AI soldier. A dead soldier
// drops a request made before he died, a dying one still fires.
TEST_F(CharacterUpdateTest, TheTriggerFollowsTheShotRequestInTheFiringGaitsAndTheFirstPersonView) {
    struct Case {
        const char* name;
        bool player;
        bool firstPerson;  // the camera in its first-person mode
        int gait;          // an AI soldier's; the user's comes from the input
        bool shoot;        // Shoot() before the update (AI), the fire key (user)
        int leftButton;
        float health;
        float step;
        bool trigger;
    };
    const Case cases[] = {
        {"walk", false, false, kGaitWalk, true, 0, 100.0f, 0.02f, false},
        {"run", false, false, kGaitRun, true, 0, 100.0f, 0.02f, false},
        {"alert walk", false, false, kGaitAlertWalk, true, 0, 100.0f, 0.02f, true},
        {"crouched aiming", false, false, kGaitCrouchAim, true, 0, 100.0f, 0.02f, true},
        {"standing aiming", false, false, kGaitStandAim, true, 0, 100.0f, 0.02f, true},
        {"alert walk, no request", false, false, kGaitAlertWalk, false, 0, 100.0f, 0.02f, false},
        {"AI walking, first-person view", false, true, kGaitWalk, true, 1, 100.0f, 0.02f, false},
        {"AI aiming, first-person view", false, true, kGaitStandAim, true, 1, 100.0f, 0.02f, true},
        {"user walking, fire key", true, false, kGaitWalk, true, 0, 100.0f, 0.02f, false},
        {"user aiming, fire key", true, false, kGaitStandAim, true, 0, 100.0f, 0.02f, true},
        {"user in first person, left button", true, true, kGaitWalk, false, 1, 100.0f, 0.02f, true},
        {"user in first person, fire key only", true, true, kGaitWalk, true, 0, 100.0f, 0.02f, false},
        {"dying", false, false, kGaitAlertWalk, true, 0, 0.0f, 0.02f, true},
        {"dies in this update", false, false, kGaitAlertWalk, true, 0, 0.0f, 1.0f, false},
    };
    CCamera camera(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.SetMode(c.firstPerson ? CCamera::kFps : CCamera::kFree);
        gCamera = &camera;
        CCharacter* soldier = NewCharacter(c.player);
        soldier->m_Weapon = new CCharacterWeapon;
        CInput* input = CInput::GetInstance();
        input->m_Aim = c.gait == kGaitStandAim ? 1 : 0;
        input->m_Fire = c.player && c.shoot ? 1 : 0;
        input->m_LeftButton = c.leftButton;
        soldier->m_Gait = c.gait;
        soldier->m_Health = c.health;
        if (!c.player && c.shoot) soldier->Shoot();
        soldier->Update(c.step);
        EXPECT_EQ(soldier->m_Weapon->m_Trigger, c.trigger);
        EXPECT_TRUE(soldier->m_Weapon->m_Attached) << "attached again after the update";
        EXPECT_FALSE(soldier->m_ShootRequest) << "the request lasts one update";
        if (c.player && c.firstPerson) {
            EXPECT_EQ(soldier->m_Gait, kGaitWalk);
        }
        delete soldier->m_Weapon;
        soldier->m_Weapon = nullptr;
        gCamera = nullptr;
    }
    // Dead, a request made since gives no shot either.
    CCharacter* dead = NewCharacter(false);
    dead->m_Weapon = new CCharacterWeapon;
    dead->m_Gait = kGaitStandAim;
    dead->m_Health = 0.0f;
    dead->Update(1.0f);
    ASSERT_TRUE(dead->m_Dead);
    dead->Shoot();
    dead->Update(0.02f);
    EXPECT_FALSE(dead->m_Weapon->m_Trigger);
    delete dead->m_Weapon;
    dead->m_Weapon = nullptr;
}

TEST_F(CharacterUpdateTest, HitsCostThePlayerOneAndAHalfOthersFiveNeverBelowZero) {
    CCharacter* player = NewCharacter(true);
    CCharacter* other = NewCharacter(false);
    player->TakeHit();
    other->TakeHit();
    EXPECT_FLOAT_EQ(player->m_Health, 98.5f);
    EXPECT_FLOAT_EQ(other->m_Health, 95.0f);
    other->m_Health = 3.0f;
    other->TakeHit();
    EXPECT_EQ(other->m_Health, 0.0f);
    const struct {
        int gait;
        float speed;
    } speeds[] = {{kGaitWalk, 2.0f}, {kGaitRun, 9.0f}, {kGaitAlertWalk, 0.0f}, {kGaitStandAim, 0.0f}};
    for (const auto& s : speeds) {
        other->m_Gait = s.gait;
        EXPECT_EQ(other->GetForwardSpeed(), s.speed);
    }
}

TEST_F(CharacterUpdateTest, AnUnknownProfileFailsSetUpWithTheMessageAndLaterUpdatesDoNothing) {
    auto soldier = std::make_unique<CCharacter>();
    const QfVector3 origin{0, 0, 0};
    EXPECT_EQ(soldier->Setup("Nobody", &origin), 0);
    ASSERT_EQ(qfwin32::MessageBoxes().size(), 1u);
    EXPECT_EQ(qfwin32::MessageBoxes()[0].text,
              "Can not find character profile definition 'Nobody'\nplease check the 'Characters' section in your XML "
              "file");
    EXPECT_EQ(soldier->m_Weapon, nullptr);
    soldier->Update(0.1f);
    EXPECT_EQ(soldier->m_CurrentCommand, nullptr);
    soldier->Release();
}

TEST_F(CharacterUpdateTest, Past256CharactersNoneIsListedAndItsSetUpFails) {
    std::vector<std::unique_ptr<CCharacter>> many;
    while (gCharacterCount < kMaxCharacters) many.push_back(std::make_unique<CCharacter>());
    auto extra = std::make_unique<CCharacter>();
    EXPECT_FALSE(extra->IsListed());
    const QfVector3 origin{0, 0, 0};
    EXPECT_EQ(extra->Setup("Soldier", &origin), 0);
    EXPECT_EQ(qfwin32::MessageBoxes().size(), 1u);
    // Deleting characters takes them off the list, in order.
    CCharacter* third = many[3].get();
    many.erase(many.begin() + 2);
    EXPECT_EQ(gCharacters[2], third);
    EXPECT_EQ(gCharacterCount, kMaxCharacters - 1);
    for (auto& c : many) c->Release();
    many.clear();
    extra->Release();
    extra.reset();
    EXPECT_EQ(gCharacterCount, 0);
}

}  // namespace
