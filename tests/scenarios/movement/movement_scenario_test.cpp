// The user's soldier under the keyboard, alone on the arena's flat ground
// with the camera following: each key held for a second from rest moves,
// turns or poses him as the game promises (walk 2 m, run 9 m, strafe 2 m to
// his left, turn 200 degrees, stand still while aiming, jump once), his
// animation changes no sooner than a tenth of a second after the last, the
// camera stays behind him at its distance, and C steps the camera through
// its modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/animation/animation_command.h"
#include "framework/camera/camera.h"
#include "framework/characters/character.h"
#include "framework/characters/character_profile.h"
#include "framework/application/framework_globals.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

// The user's soldier as a frame leaves him.
struct Soldier {
    QfVector3 position;
    QfVector3 at;     // his facing
    QfVector3 right;  // his left side
    int gait;
    std::string role;  // of the animation playing
    float changeTimer;
    int cameraMode;
    float cameraDistance;  // from the camera to his feet
    QfVector3 cameraOffset;  // the camera's place less his
};

std::string PlayingRole(const CCharacter& c) {
    if (c.m_CurrentCommand == nullptr || c.m_CurrentCommand->m_EntryCount == 0 || c.m_Profile == nullptr) return "";
    const CSharedAnimation* playing = c.m_CurrentCommand->m_Entries[0].m_Animation;
    for (int r = 0; r < kAnimationRoleCount; ++r) {
        if (playing != nullptr && c.m_Profile->m_Animations[r] == playing) return AnimationRoleName(r);
    }
    return "";
}

float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QfVector3 Minus(const QfVector3& a, const QfVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const QfVector3& a) { return std::sqrt(Dot(a, a)); }
// The angle from the first facing to the second, degrees, positive towards
// the first's right axis (counter-clockwise seen from above).
float TurnDegrees(const Soldier& from, const Soldier& to) {
    const float along = Dot(to.at, from.at);
    const float across = Dot(to.at, from.right);
    return std::atan2(across, along) * 180.0f / 3.14159265f;
}

class MovementScenario : public scenario::ScenarioTest {
protected:
    // The user's soldier alone, the camera following him from the start,
    // no panel to close.
    std::vector<Soldier> Play(Script script, int frames, std::vector<std::pair<std::string, std::string>> edits = {}) {
        RunOptions options;
        options.configEdits = {{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"}, {"<Hud/>", ""}};
        for (auto& e : edits) options.configEdits.push_back(e);
        options.script = std::move(script);
        options.frames = frames;
        std::vector<Soldier> soldiers;
        options.onFrame = [&soldiers](const FrameRecord&, CSkirmholdApplication& game) {
            const CCharacter* c = game.GetCharacter(0);
            if (c == nullptr || c->GetFrame() == nullptr) return;
            const QfMatrix& m = c->GetFrame()->modelling;
            Soldier s{m.pos, m.at, m.right, c->m_Gait, PlayingRole(*c), c->m_AnimationChangeTimer, 0, 0.0f, {}};
            const float at = Length(s.at);
            const float right = Length(s.right);
            s.at = {s.at.x / at, s.at.y / at, s.at.z / at};
            s.right = {s.right.x / right, s.right.y / right, s.right.z / right};
            if (gCamera != nullptr) {
                s.cameraMode = gCamera->GetMode();
                s.cameraOffset = Minus(gCamera->GetFrame()->modelling.pos, m.pos);
                s.cameraDistance = Length(s.cameraOffset);
            }
            soldiers.push_back(s);
        };
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(static_cast<int>(soldiers.size()), frames);
        return soldiers;
    }
};

// He settles on the ground before the key goes down, and the key is held
// for thirty frames of 33 ms.
constexpr int kRest = 12;
constexpr int kHeld = 30;

TEST_F(MovementScenario, EachKeyHeldASecondFromRest) {
    struct Case {
        const char* what;
        std::vector<unsigned> keys;
        float ahead, aside;  // metres along his first facing and his left
        float turn;          // degrees
        int gait;
        const char* role;    // playing at the end
        float tolerance;     // metres
    };
    // Speeds in metres (degrees) a second; the travel is the speed over
    // the 0.99 s held, within two frames' travel (the sphere answers a
    // frame or so late).
    const Case cases[] = {
        {"Up walks", {scan::kUp}, 2.0f, 0.0f, 0.0f, 0, "Walk", 0.14f},
        {"Up with Right Shift runs", {scan::kUp, scan::kRightShift}, 9.0f, 0.0f, 0.0f, 1, "Run", 0.6f},
        {"Left steps to his left", {scan::kLeft}, 0.0f, 2.0f, 0.0f, 0, "StrafeRight", 0.14f},
        {"Right steps to his right", {scan::kRight}, 0.0f, -2.0f, 0.0f, 0, "StrafeLeft", 0.14f},
        {"Down walks back", {scan::kDown}, -2.0f, 0.0f, 0.0f, 0, "Backward", 0.14f},
        {"Up and Left go half left", {scan::kUp, scan::kLeft}, 2.0f, 2.0f, 0.0f, 0, "ForwardLeft", 0.14f},
        {"Z turns on the spot", {scan::kZ}, 0.0f, 0.0f, 200.0f, 0, "Idle", 0.02f},
        {"X turns the other way", {scan::kX}, 0.0f, 0.0f, -200.0f, 0, "Idle", 0.02f},
        {"Left Shift aims, whatever the arrows", {scan::kLeftShift, scan::kUp}, 0.0f, 0.0f, 0.0f, 4,
         "IdleAimMiddleFront", 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        for (unsigned key : c.keys) script.Hold(kRest, kHeld, key);
        const std::vector<Soldier> s = Play(script, kRest + kHeld);
        ASSERT_EQ(static_cast<int>(s.size()), kRest + kHeld);
        const Soldier& before = s[kRest - 1];
        const Soldier& after = s.back();
        const QfVector3 moved = Minus(after.position, before.position);
        const float held = kHeld * 0.033f;
        EXPECT_NEAR(Dot(moved, before.at), c.ahead * held, c.tolerance);
        EXPECT_NEAR(Dot(moved, before.right), c.aside * held, c.tolerance);
        EXPECT_NEAR(moved.y, 0.0f, 0.01f);
        float turn = c.turn * held;
        if (turn > 180.0f) turn -= 360.0f;
        if (turn < -180.0f) turn += 360.0f;
        EXPECT_NEAR(TurnDegrees(before, after), turn, 2.0f);
        EXPECT_EQ(after.gait, c.gait);
        EXPECT_EQ(after.role, c.role);
        // The camera stayed behind him at its distance (6 m at scale 1).
        EXPECT_EQ(after.cameraMode, CCamera::kFollow);
        EXPECT_NEAR(after.cameraDistance, 6.0f, 0.2f);
        EXPECT_LT(Dot(after.cameraOffset, after.at), -3.0f);
        EXPECT_NEAR(Dot(after.cameraOffset, after.right), 0.0f, 0.1f);
    }
}

TEST_F(MovementScenario, AJumpRisesAndLandsAndIgnoresAPressInTheAir) {
    // Keypad 0 at rest, again a tenth of a second later in the air, once
    // more just before landing, and after landing. The model shows each
    // take-off one frame after the press (it follows its sphere, which the
    // world's step then moves).
    Script script;
    script.Press(kRest, scan::kKeypad0).Press(kRest + 3, scan::kKeypad0).Press(kRest + 40, scan::kKeypad0);
    script.Press(kRest + 48, scan::kKeypad0);
    const std::vector<Soldier> s = Play(script, kRest + 60);
    ASSERT_EQ(static_cast<int>(s.size()), kRest + 60);
    const float ground = s[kRest - 1].position.y;
    std::vector<int> takeOffs;
    float highest = ground;
    for (std::size_t i = kRest; i < s.size(); ++i) {
        highest = std::max(highest, s[i].position.y);
        if (s[i].position.y > ground + 0.01f && s[i - 1].position.y <= ground + 0.01f) {
            takeOffs.push_back(static_cast<int>(i));
        }
    }
    EXPECT_EQ(takeOffs, (std::vector<int>{kRest + 1, kRest + 49}));
    EXPECT_GT(highest, ground + 0.5f);
    // Down again between the two jumps.
    EXPECT_NEAR(s[kRest + 42].position.y, ground, 0.01f);
}

TEST_F(MovementScenario, TheAnimationChangesNoSoonerThanATenthOfASecondAfterTheLast) {
    // Up for one frame: the walk starts at once (he stood since his
    // first change), the idle he wants back waits for 0.1 s to pass.
    Script script;
    script.Press(kRest, scan::kUp);
    const std::vector<Soldier> s = Play(script, kRest + 8);
    std::vector<std::string> roles;
    for (std::size_t i = kRest - 1; i < s.size(); ++i) roles.push_back(s[i].role);
    const std::vector<std::string> expected = {"Idle", "Walk", "Walk", "Walk", "Walk", "Idle", "Idle", "Idle", "Idle"};
    EXPECT_EQ(roles, expected);
}

TEST_F(MovementScenario, CStepsTheCameraThroughItsSequence) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edits;
        int start;               // the mode the play opens on
        std::vector<int> modes;  // after each press of C
    };
    const std::string sequence =
        "    <SwitchSequence>\n"
        "      <Mode value=\"Follow\"/>\n"
        "      <Mode value=\"FPS\"/>\n"
        "      <Mode value=\"Free\"/>\n"
        "      <Mode value=\"Path\"/>\n"
        "      <Mode value=\"Fixed\"/>\n"
        "    </SwitchSequence>\n";
    const Case cases[] = {
        // The content as it is: the play opens on the sequence's first
        // entry, and each C goes on to the next.
        {"the configured start and sequence",
         {},
         CCamera::kFollow,
         {CCamera::kFps, CCamera::kFree, CCamera::kPath, CCamera::kFixed, CCamera::kFollow, CCamera::kFps}},
        {"the default sequence without fixed cameras, from Free",
         {scenario::kStartOnFreeCamera, {sequence, ""}, {"<Fixed>", "<Unused>"}, {"</Fixed>", "</Unused>"},
          {"<Fixed>", "<Unused>"}, {"</Fixed>", "</Unused>"}, {"<Fixed>", "<Unused>"}, {"</Fixed>", "</Unused>"}},
         CCamera::kFree,
         {CCamera::kFps, CCamera::kFree, CCamera::kFollow, CCamera::kFps, CCamera::kFree, CCamera::kFollow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        for (std::size_t i = 0; i < c.modes.size(); ++i) script.Press(kRest + 3 * static_cast<int>(i), scan::kC);
        const std::vector<Soldier> s = Play(script, kRest + 3 * static_cast<int>(c.modes.size()), c.edits);
        ASSERT_EQ(s.size(), kRest + 3 * c.modes.size());
        EXPECT_EQ(s[kRest - 1].cameraMode, c.start);
        std::vector<int> modes;
        for (std::size_t i = 0; i < c.modes.size(); ++i) modes.push_back(s[kRest + 3 * i + 1].cameraMode);
        EXPECT_EQ(modes, c.modes);
    }
}

}  // namespace
