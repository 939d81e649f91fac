/*
 * Tests the test brain, which a soldier follows by reading the shared TestCommands record on every
 * Think. SetUp builds the battlefield, clears the command record and the moved-notice counter,
 * installs CountMoved as the engine's entity-moved callback, and starts the debug lines. TearDown
 * undoes these steps in reverse order. Tests spawn TestSoldier entities, change commands or the
 * entity's position and facing, call Think, and read back the speed, rotate and shoot actions
 * along with the entity itself. LineColours turns the debug lines drawn during a think into a
 * colour list, so the wall probes can be checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ai/core/brains/action.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/entities/entity.h"
#include "demo/agents/test_agent.h"
#include "demo/brains/test_brain.h"
#include "demo/host/debug_lines.h"
#include "tests/demo/skirmish_fixture.h"

namespace {

using namespace skirmish;

// Global, because the engine callback has no user pointer. SetUp resets it, so each test counts
// only its own notices.
int gMovedNotices = 0;
int CountMoved(Tavo::CHostPoint, Tavo::CEntity*) { return ++gMovedNotices; }

class TestBrainTest : public SkirmishTest {
protected:
    void SetUp() override {
        SkirmishTest::SetUp();
        // TestCommands is shared by every test brain. Starting from a default record keeps an
        // earlier test's commands from steering this one.
        TestCommands() = CTestCommands();
        gMovedNotices = 0;
        ASSERT_TRUE(MakeBattlefield());
        // From here on, every entity the engine reports as moved adds one to gMovedNotices.
        Tavo::AiSetEntityMovedCallback(CountMoved);
        DebugLinesInit(1.0f);
    }
    void TearDown() override {
        DebugLinesRelease();
        TestCommands() = CTestCommands();
        SkirmishTest::TearDown();
    }
    // The colour of each line drawn (a cross counts as its three lines).
    static std::vector<std::uint32_t> LineColours() {
        std::vector<std::uint32_t> colours;
        // Each line takes two vertices, so only the first of each pair is read. The `i + 1` bound
        // skips a stray odd vertex. Masking drops the top byte so colours compare as plain RGB.
        for (std::int32_t i = 0; i + 1 < DebugLinesCount(); i += 2) colours.push_back(DebugLinesVertices()[i].colour & 0xFFFFFFu);
        return colours;
    }
};

// RGB only, to match the masked vertex colours.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

TEST_F(TestBrainTest, AnUntouchedCommandRecordLeavesTheSoldierStandingAtItsStartingPoint) {
    Tavo::CEntity* soldier = Spawn("Soldier1", "TestSoldier", 5.0f, 5.0f);
    ASSERT_NE(soldier, nullptr);
    // With no turn command, this facing comes back unchanged as the rotate action's heading.
    soldier->angles.y = 30.0f;
    for (int frame = 0; frame < 3; ++frame) {
        Advance(0.1);
        ASSERT_EQ(soldier->GetBrain()->Think(), 1);
        // The soldier was spawned at (5, 5) but stands at (-7, 11). The first think places it at
        // its starting point, and an untouched record keeps it there on later thinks.
        EXPECT_FLOAT_EQ(soldier->position.x, -7.0f);
        EXPECT_FLOAT_EQ(soldier->position.z, 11.0f);
        const Tavo::CActionClass* actions = soldier->GetBrain()->GetActionClass();
        const auto* speed = static_cast<Tavo::CActionSpeed*>(actions->GetAction(&Tavo::CActionSpeed::Descriptor()));
        const auto* rotate = static_cast<Tavo::CActionRotate*>(actions->GetAction(&Tavo::CActionRotate::Descriptor()));
        const auto* shoot = static_cast<Tavo::CActionShoot*>(actions->GetAction(&Tavo::CActionShoot::Descriptor()));
        EXPECT_FLOAT_EQ(speed->speed, 0.0f);
        EXPECT_FLOAT_EQ(rotate->heading, 30.0f);
        EXPECT_EQ(shoot->fire, 0);
    }
    // Three thinks, one notice: only the first placement counts as a move.
    EXPECT_EQ(gMovedNotices, 1) << "placed once, on the first think";
    auto* brain = static_cast<CTestBrain*>(soldier->GetBrain());
    EXPECT_FLOAT_EQ(brain->GetVisibilityDistance(), 10.0f);
    EXPECT_FLOAT_EQ(brain->GetTestAgent()->GetDeltaAngle(), 45.0f);
    // The record's own speed stays at 1 while the speed action is 0, because forward was never
    // set.
    EXPECT_FLOAT_EQ(TestCommands().speed, 1.0f);
}

TEST_F(TestBrainTest, CommandsTurnIntoActionsAndFacingAndTeleportCommandsMoveTheEntity) {
    Tavo::CEntity* soldier = Spawn("Soldier1", "TestSoldier", 5.0f, 5.0f);
    ASSERT_NE(soldier, nullptr);
    ASSERT_EQ(soldier->GetBrain()->Think(), 1);
    // A turn of -0.5 times the agent's 45° delta angle gives -22.5°, taken from the 10° heading
    // set below.
    TestCommands().turn = -0.5f;
    TestCommands().forward = 0.25f;
    TestCommands().shoot = 1;
    TestCommands().faceNinety = 1;
    // The soldier is moved away, and the teleport command brings it back to x -7, which raises the
    // second notice.
    soldier->position = CVec3(1.0f, 0.9f, 1.0f);
    TestCommands().teleport = 1;
    soldier->angles.y = 10.0f;
    ASSERT_EQ(soldier->GetBrain()->Think(), 1);
    const Tavo::CActionClass* actions = soldier->GetBrain()->GetActionClass();
    EXPECT_FLOAT_EQ(static_cast<Tavo::CActionRotate*>(actions->GetAction(&Tavo::CActionRotate::Descriptor()))->heading,
                    10.0f - 22.5f);
    EXPECT_FLOAT_EQ(static_cast<Tavo::CActionSpeed*>(actions->GetAction(&Tavo::CActionSpeed::Descriptor()))->speed, 0.25f);
    EXPECT_EQ(static_cast<Tavo::CActionShoot*>(actions->GetAction(&Tavo::CActionShoot::Descriptor()))->fire, 1);
    // faceNinety leaves the entity facing 90°, even though the rotate action was worked out from
    // the 10° heading.
    EXPECT_FLOAT_EQ(soldier->angles.y, 90.0f);
    EXPECT_FLOAT_EQ(soldier->position.x, -7.0f);
    EXPECT_EQ(gMovedNotices, 2);
}

TEST_F(TestBrainTest, TheProbesAreDrawnGreenWhenFreeAndRedWithTheHitNormalInYellowWhenBlocked) {
    struct Case {
        const char* what;
        float facingZ;
        std::vector<std::uint32_t> colours;
    };
    // Both soldiers stand at z 7. Only the facing differs, which decides whether the forward
    // probes meet the wall.
    const Case cases[] = {
        // sight, [normal], forward, cross x3, ground, blue cross x3, red cross x3
        {"facing away from the wall", 1.0f,
         {kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kBlue, kBlue, kBlue, kRed, kRed, kRed}},
        {"facing the wall", -1.0f,
         {kRed, kYellow, kRed, kRed, kRed, kRed, kGreen, kBlue, kBlue, kBlue, kRed, kRed, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tavo::CEntity* soldier = Spawn(c.what, "TestSoldier", 0.0f, 0.0f);
        ASSERT_NE(soldier, nullptr);
        // The first think moves the soldier to its starting point, so the probe position is set
        // only afterwards.
        ASSERT_EQ(soldier->GetBrain()->Think(), 1);  // placed at the starting point
        soldier->position = CVec3(0.0f, 0.9f, 7.0f);
        soldier->direction = CVec3(0.0f, 0.0f, c.facingZ);
        // Clearing here leaves only the lines drawn by the second think.
        DebugLinesReset();
        ASSERT_EQ(soldier->GetBrain()->Think(), 1);
        EXPECT_EQ(LineColours(), c.colours);
        // Removing the soldier leaves the next case with only its own soldier in the world.
        Tavo::AiRemoveEntity(world, soldier);
    }
}

TEST_F(TestBrainTest, ABrainWithoutTestAgentAnswersFalseEveryTime) {
    // A brain built without its test agent refuses every think and never moves the entity.
    Tavo::CEntity* soldier = Spawn("Soldier1", "AgentlessTestSoldier", 5.0f, 5.0f);
    ASSERT_NE(soldier, nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(soldier->GetBrain()->Think(), 0);
    EXPECT_EQ(gMovedNotices, 0);
}

}  // namespace
