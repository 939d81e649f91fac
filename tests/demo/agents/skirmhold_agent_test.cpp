/*
 * Tests a soldier agent that attacks as a member of an attack team. SetUp builds the battlefield,
 * spawns a player at the origin and a fighter far to the north, and puts the fighter in team 0
 * with the player as target. It then fetches the fighter's agent and the scripted path finder that
 * stands in for movement. The state test drives the agent one think at a time, changing the clock,
 * the fighter's place, the finder or the team before each think, and checks the state, the answer
 * and whether it fires. Other tests check team membership, attack timing, line-of-fire blocking
 * and aim jitter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ai/core/brains/action.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/entities/entity.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/vertex_target.h"
#include "demo/agents/skirmhold_agent.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/teams/attack_team.h"
#include "tests/demo/skirmish_fixture.h"

namespace {

using namespace skirmish;

// A path finder whose answers the test sets: every move it is asked for is
// recorded; costs are straight-line distances.
class ScriptedPathFinder : public Tavo::IPathFinder {
public:
    using Tavo::IPathFinder::IPathFinder;
    using Tavo::IPathFinder::FindNextMove;
    // FindService in SetUp matches this descriptor, which is how the fixture gets the fighter's
    // finder back.
    const Tavo::CServiceDescriptor* GetClass() const override { return &Descriptor(); }
    // Each request records its goal and is counted; findsMove lets a row make the move fail.
    bool FindNextMove(const CVec3& goal) override {
        lastGoal = goal;
        ++moves;
        return findsMove;
    }
    // Fails when either end has no position; otherwise the cost is the straight distance, so (0,
    // 0, 0) to (3, 0, 4) costs 5.
    bool EstimateCost(float& cost, const Tavo::CVertexTarget& from, const Tavo::CVertexTarget& to) override {
        if (from.GetPosition() == nullptr || to.GetPosition() == nullptr) return false;
        cost = std::sqrt(Tavo::Vec3LengthSquared(Tavo::Vec3Subtract(*from.GetPosition(), *to.GetPosition())));
        return true;
    }
    bool IsArrived() override { return arrived; }
    float GetDistanceToGoal() override { return 0.0f; }

    static const Tavo::CServiceDescriptor& Descriptor() {
        // A function-local static, so a single descriptor named "CDemoScriptedPathFinder", with
        // IPathFinder's descriptor as parent, is built on the first call.
        static const Tavo::CServiceDescriptor descriptor("CDemoScriptedPathFinder", Create, &Tavo::IPathFinder::Descriptor());
        return descriptor;
    }
    static Tavo::CService* Create(Tavo::CBrain* brain) { return new ScriptedPathFinder(brain); }

    bool findsMove = true;
    bool arrived = false;
    CVec3 lastGoal;
    int moves = 0;
};

// Calling Descriptor() during static initialisation builds the descriptor before any test runs;
// the comma operator makes the constant true.
const bool kScriptedFinderRegistered = (ScriptedPathFinder::Descriptor(), true);

class SkirmholdAgentTest : public SkirmishTest {
protected:
    void SetUp() override {
        SkirmishTest::SetUp();
        ASSERT_TRUE(kScriptedFinderRegistered);
        ASSERT_TRUE(MakeBattlefield());
        player = Spawn("Player", "Player", 0.0f, 0.0f);
        fighter = SpawnAt("Fighter", "Fighter", kFarNorth);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(fighter, nullptr);
        // Team 0 is used as the attack team; the fighter joins it and the player becomes its
        // target before the agent is looked up.
        team = static_cast<CAttackTeam*>(Team(0));
        ASSERT_TRUE(team->AddMember(fighter));
        team->SetTarget(player);
        agent = static_cast<CSkirmholdAgent*>(fighter->GetBrain()->FindAgent(&SkirmholdAgentDescriptor()));
        finder = static_cast<ScriptedPathFinder*>(fighter->GetBrain()->FindService(&ScriptedPathFinder::Descriptor()));
        ASSERT_NE(agent, nullptr);
        ASSERT_NE(finder, nullptr);
        agent->SetTeam(team);
        agent->SetTarget(player);
    }
    template <class Action>
    Action* ActionOfAgent() const {
        return static_cast<Action*>(agent->GetActionClass()->GetAction(&Action::Descriptor()));
    }
    // A set shoot action with fire 0 only aims, so both conditions must hold to count as firing.
    bool Fires() const {
        const auto* shoot = ActionOfAgent<Tavo::CActionShoot>();
        return shoot->IsSet() && shoot->fire != 0;
    }

    Tavo::CEntity* player = nullptr;
    Tavo::CEntity* fighter = nullptr;
    CAttackTeam* team = nullptr;
    CSkirmholdAgent* agent = nullptr;
    ScriptedPathFinder* finder = nullptr;
};

using AgentState = CSkirmholdAgent::EState;

// Rows run in order on one agent, so each row starts from the state the previous one left.
TEST_F(SkirmholdAgentTest, TheSoldierGoesToItsAttackPositionFiresHidesWaitsAndReturns) {
    // Each row: what happens before the think, then the expected state and
    // answer after it.
    enum What { kNothing, kNoMove, kArrive, kPastEnd, kAtCover, kWait14, kWait02, kAtPosition, kMateInFire, kNoTarget };
    struct Row {
        What before;
        AgentState state;
        bool answer;
        bool fires;
    };
    const Row rows[] = {
        {kNothing, AgentState::kGoToAttackPosition, true, false},
        {kNoMove, AgentState::kGoToAttackPosition, false, false},
        {kArrive, AgentState::kAttack, true, false},
        {kNothing, AgentState::kAttack, true, true},
        {kPastEnd, AgentState::kGoToHidingPosition, true, true},  // the last attack think still fires
        {kNothing, AgentState::kGoToHidingPosition, true, false},
        {kAtCover, AgentState::kWaitHidden, true, false},
        {kWait14, AgentState::kWaitHidden, true, false},
        {kWait02, AgentState::kReturnToAttackPosition, true, false},
        {kNothing, AgentState::kReturnToAttackPosition, true, false},
        {kAtPosition, AgentState::kAttack, true, false},
        {kNothing, AgentState::kAttack, true, true},
        {kMateInFire, AgentState::kGoToHidingPosition, true, false},
        {kNoTarget, AgentState::kIdle, false, false},
    };
    // The row number names the failing row in the trace.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n++);
        switch (row.before) {
            case kNothing: break;
            case kNoMove: finder->findsMove = false; break;
            case kArrive:
                finder->findsMove = true;
                finder->arrived = true;
                break;
            // Steps just 0.01 s past the attack's end, whatever the current time is.
            case kPastEnd: Advance(agent->GetEndTime() - Now() + 0.01); break;
            // Places the fighter 0.1 east of the north cover vertex, close enough to count as
            // arrived.
            case kAtCover: Place(fighter, kVertexXZ[kNorthCover][0] + 0.1f, kVertexXZ[kNorthCover][1]); break;
            // A wait of 1.4 s alone keeps the agent waiting; the following 0.2 s brings the total
            // to 1.6 s, past the 1.5 s delay checked at the end.
            case kWait14: Advance(1.4); break;
            case kWait02: Advance(0.2); break;
            // Places the fighter 0.2 short of the north-east vertex, the attack position checked
            // in the going rows.
            case kAtPosition: Place(fighter, kVertexXZ[kNorthEast][0], kVertexXZ[kNorthEast][1] - 0.2f); break;
            case kMateInFire: {
                // Adds a second team member at (1.5, 3.0); the row expects the agent to leave the
                // attack for hiding without firing.
                Tavo::CEntity* mate = Spawn("Mate", "Prober", 1.5f, 3.0f);
                ASSERT_NE(mate, nullptr);
                ASSERT_TRUE(team->AddMember(mate));
                break;
            }
            case kNoTarget: team->SetTarget(nullptr); break;
        }
        // Prepare has to succeed before every think.
        ASSERT_TRUE(agent->Prepare());
        EXPECT_EQ(agent->ThinkStep(), row.answer);
        EXPECT_EQ(agent->GetState(), row.state);
        EXPECT_EQ(Fires(), row.fires);
        // A quiet think while going out checks that the finder was asked for the north-east
        // vertex.
        if (row.before == kNothing && row.state == AgentState::kGoToAttackPosition) {
            EXPECT_FLOAT_EQ(finder->lastGoal.x, kVertexXZ[kNorthEast][0]);
            EXPECT_FLOAT_EQ(finder->lastGoal.z, kVertexXZ[kNorthEast][1]);
        }
        if (row.before == kNothing && row.state == AgentState::kGoToHidingPosition) {
            // Running to the cover vertex, at the soldier's top speed.
            EXPECT_TRUE(ActionOfAgent<Tavo::CActionSpeed>()->IsSet());
            EXPECT_FLOAT_EQ(ActionOfAgent<Tavo::CActionSpeed>()->speed, 6.0f);
        }
    }
    // The hide wait was the agent's HideTimeDelay: 1.5 s.
    EXPECT_FLOAT_EQ(agent->GetHideTimeDelay(), 1.5f);
}

// Team(1) is of another class; the test expects SetTeam to drop it and leave no team.
TEST_F(SkirmholdAgentTest, WithoutATeamOrASlotInItTheAgentPreparesNothing) {
    agent->SetTeam(nullptr);
    EXPECT_FALSE(agent->Prepare());
    agent->SetTeam(Team(1));  // a team of another class is ignored
    EXPECT_EQ(agent->GetTeam(), nullptr);
    agent->SetTeam(team);
    // Still in a team but without a slot in it, the agent is again expected to prepare nothing.
    team->RemoveMember(fighter);
    EXPECT_FALSE(agent->Prepare());
}

TEST_F(SkirmholdAgentTest, AttackTimeGrowsWithDistanceFromHalfASecondToFiveSecondsPlusTheDraw) {
    struct Case {
        float distance, r, expected;
        bool crouches;
    };
    const Case cases[] = {
        {2.0f, 0.0f, 0.5f, true},   {2.0f, 0.7f, 1.2f, false}, {5.0f, 0.49f, 0.99f, true},
        {17.5f, 0.5f, 3.25f, false}, {30.0f, 0.0f, 5.0f, true}, {40.0f, 0.3f, 5.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // Starting at 100 s checks that the result is an absolute end time.
        EXPECT_NEAR(agent->AttackEndTime(100.0f, c.distance, c.r), 100.0f + c.expected, 1e-4f);
        EXPECT_EQ(agent->CrouchesWhileAttacking(), c.crouches);
        EXPECT_EQ(agent->GetAttackDraw(), c.r);
    }
}

TEST_F(SkirmholdAgentTest, ATeamMateBlocksTheLineOfFireOnlyWhenCloseToItAheadAndNearerThanTheTarget) {
    // The shooter's gun at (0, 1.4, 12), shooting along -z at a target 10 away.
    struct Case {
        const char* what;
        float x, z;
        bool blocks;
    };
    // The target lies at z 2, ten along -z from the gun at z 12. So the mate at z 14 is behind,
    // the one at z 1 is past the target, and the one at x 1.5 is too far aside, while x 0.5 is
    // close enough.
    const Case cases[] = {
        {"1.5 beside the line", 1.5f, 7.0f, false},
        {"0.5 beside, ahead, nearer", 0.5f, 7.0f, true},
        {"on the line, ahead", 0.0f, 9.0f, true},
        {"behind the shooter", 0.0f, 14.0f, false},
        {"beyond the target", 0.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tavo::CEntity* mate = Spawn(c.what, "Prober", c.x, c.z);
        ASSERT_NE(mate, nullptr);
        ASSERT_TRUE(team->AddMember(mate));
        EXPECT_EQ(agent->IsTeamMateInLineOfFire(CVec3(0.0f, 0.0f, -1.0f), 10.0f), c.blocks);
        // Removing each mate keeps the cases apart.
        team->RemoveMember(mate);
    }
    // The shooter itself never blocks.
    EXPECT_FALSE(agent->IsTeamMateInLineOfFire(CVec3(0.0f, 0.0f, -1.0f), 10.0f));
}

TEST_F(SkirmholdAgentTest, TheAimJitterStaysWithinFiveDegreesAndWraps) {
    // A fixed seed makes the 50 draws repeat.
    qfcrt::srand(11);
    for (int i = 0; i < 50; ++i) {
        // Yaw 178 sits 2 from the ±180 seam, so a jitter of up to 5 either way gives 173 to 180
        // or, past the seam, -180 to -177.
        CVec3 angles(0.0f, 178.0f, 0.0f);
        agent->RandomizeAim(angles);
        EXPECT_LE(std::fabs(angles.x), 5.0f);
        EXPECT_TRUE(angles.y >= 173.0f || angles.y <= -177.0f) << angles.y;
    }
}

}  // namespace
