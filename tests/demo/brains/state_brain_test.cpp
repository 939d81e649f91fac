#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ai/agents/hide_agent.h"
#include "ai/agents/path_way_agent.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/core/entities/entity.h"
#include "ai/services/path_way.h"
#include "demo/agents/skirmhold_agent.h"
#include "demo/brains/state_brain.h"
#include "demo/teams/attack_team.h"
#include "demo/teams/com_team.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/string_functions.h"
#include "tests/demo/skirmish_fixture.h"
#include "tests/graphics/core/temp_drive.h"
#include "platform/win32/debug_output.h"

namespace {

using namespace skirmish;
using BrainState = CStateBrain::EState;

class StateBrainTest : public SkirmishTest {
protected:
    // `count` state soldiers in a row, north of the target, in creation order.
    void MakeSoldiers(int count) {
        for (int i = 0; i < count; ++i) {
            Tavo::CEntity* soldier = Spawn(("Soldier" + std::to_string(i + 1)).c_str(), "StateSoldier",
                                           static_cast<float>(i) - 6.0f, 20.0f);
            ASSERT_NE(soldier, nullptr) << i;
            soldiers.push_back(soldier);
            brains.push_back(static_cast<CStateBrain*>(soldier->GetBrain()));
            // The game puts the first seven in the attack team, all in the radio.
            if (i < 7) {
                ASSERT_TRUE(Team(0)->AddMember(soldier));
            }
            ASSERT_TRUE(Team(1)->AddMember(soldier));
        }
    }
    std::vector<BrainState> Think() {
        std::vector<BrainState> states;
        for (CStateBrain* brain : brains) {
            brain->Think();
            states.push_back(brain->GetState());
        }
        return states;
    }

    std::vector<Tavo::CEntity*> soldiers;
    std::vector<CStateBrain*> brains;
};

TEST_F(StateBrainTest, ThirteenBrainsTakeTheirRolesInCreationOrder) {
    ASSERT_TRUE(MakeBattlefield());
    MakeSoldiers(13);
    const BrainState P = BrainState::kPatrol, W = BrainState::kWaitForAlert, G = BrainState::kGuard;
    const std::vector<BrainState> roles = {P, P, P, W, W, W, W, G, G, G, G, W, W};
    for (std::size_t i = 0; i < brains.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(brains[i]->GetRole(), static_cast<int>(i));
        EXPECT_EQ(brains[i]->GetState(), roles[i]);
        EXPECT_EQ(brains[i]->GetSkirmholdAgent()->GetTeam() != nullptr, i < 7);
        EXPECT_EQ(std::string(brains[i]->GetPathWayAgent()->GetPathWay()->GetName()), "level" + std::to_string(i % 3));
        EXPECT_FLOAT_EQ(brains[i]->GetStartTime(), Now() + 1.0f);
    }
    EXPECT_EQ(CStateBrain::GetRoleCounter(), 13);
    EXPECT_EQ(CStateBrain::GetPathWayCounter(), 13 % 3);
    CStateBrain::ResetSharedCounters();
    EXPECT_EQ(CStateBrain::GetRoleCounter(), 0);
    EXPECT_EQ(CStateBrain::GetPathWayCounter(), 0);
}

TEST_F(StateBrainTest, DuringTheFirstSecondEverySoldierStandsWhateverHappens) {
    ASSERT_TRUE(MakeBattlefield());
    MakeSoldiers(8);
    BodyOf(soldiers[0]).health = 10.0f;  // a hurt patrol
    soldiers[0]->Update();
    Advance(0.9);
    for (CStateBrain* brain : brains) {
        EXPECT_EQ(brain->Think(), 1);
        EXPECT_EQ(brain->GetState(), brain->GetRole() <= 2 ? BrainState::kPatrol : brain->GetRole() <= 6 ? BrainState::kWaitForAlert : BrainState::kGuard);
        EXPECT_FALSE(brain->GetActionClass()->GetAction(&Tavo::CActionSpeed::Descriptor())->IsSet());
    }
}

TEST_F(StateBrainTest, APatrolAlarmRaisesPatrolsAndSentriesAndAGuardAlarmRaisesGuards) {
    ASSERT_TRUE(MakeBattlefield());
    ASSERT_NE(Spawn("Player", "Player", 0.0f, 0.0f), nullptr);
    MakeSoldiers(13);
    const BrainState P = BrainState::kPatrol, W = BrainState::kWaitForAlert, G = BrainState::kGuard, A = BrainState::kAttack;
    Advance(1.1);
    EXPECT_EQ(Think(), (std::vector<BrainState>{P, P, P, W, W, W, W, G, G, G, G, W, W}));
    // A hurt patrol raises the patrol alarm: the soldiers that think after
    // it hear it at once, those before it at their next think.
    BodyOf(soldiers[1]).health = 10.0f;
    soldiers[1]->Update();
    Advance(0.1);
    EXPECT_EQ(Think(), (std::vector<BrainState>{P, A, A, A, A, A, A, G, G, G, G, A, A}));
    Advance(0.1);
    EXPECT_EQ(Think(), (std::vector<BrainState>{A, A, A, A, A, A, A, G, G, G, G, A, A}));
    for (int i = 7; i < 11; ++i) EXPECT_EQ(static_cast<CAttackTeam*>(Team(0))->FindMember(soldiers[static_cast<std::size_t>(i)]), -1);
    // A hurt guard raises the guard alarm: every guard joins the attack team.
    BodyOf(soldiers[8]).health = 10.0f;
    soldiers[8]->Update();
    Advance(0.1);
    EXPECT_EQ(Think(), (std::vector<BrainState>{A, A, A, A, A, A, A, G, A, A, A, A, A}));
    Advance(0.1);
    EXPECT_EQ(Think(), std::vector<BrainState>(13, A));
    for (int i = 7; i < 11; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(static_cast<CAttackTeam*>(Team(0))->FindMember(soldiers[static_cast<std::size_t>(i)]), 0);
        EXPECT_EQ(brains[static_cast<std::size_t>(i)]->GetSkirmholdAgent()->GetTeam(), Team(0));
    }
    // Attacking: the player is the fighting agent's and the team's target and the hider's danger.
    Think();
    EXPECT_EQ(brains[0]->GetSkirmholdAgent()->GetTarget(), brains[0]->GetPlayer());
    EXPECT_EQ(static_cast<CAttackTeam*>(Team(0))->GetTarget(), brains[0]->GetPlayer());
    EXPECT_EQ(brains[12]->GetHideAgent()->GetDangers().GetCount(), 1);
    EXPECT_EQ(brains[12]->GetSkirmholdAgent()->GetTeam(), nullptr);
}

TEST_F(StateBrainTest, ABrainMissingAPieceIsRefused) {
    // Without a communication team a sentry cannot hear the alarm; without
    // the graph's access ways the brain computes them and writes the file.
    Omit omit;
    omit.comTeam = true;
    ASSERT_TRUE(MakeBattlefield(omit));
    MakeSoldiers(4);
    Advance(1.1);
    EXPECT_EQ(brains[3]->Think(), 0);
    EXPECT_EQ(brains[3]->GetComTeam(), nullptr);
}

TEST_F(StateBrainTest, WithoutAccessWaysTheFirstBrainComputesThemOnceForEveryBrainAndTheAttackTeam) {
    // The file goes to a temporary drive S: by its Windows name (the file
    // system takes the engine's string functions, put back afterwards).
    struct Drive : qftest::TempDrive {
        QfStringFunctions saved = QfEngine->stringFunctions;
        ~Drive() {
            CStateBrain::SetAccessWaysFile(nullptr);
            Close();
            QfEngine->stringFunctions = saved;
        }
    } drive;
    QfEngineInstallStringFunctions();
    ASSERT_NO_FATAL_FAILURE(drive.Open());
    CStateBrain::SetAccessWaysFile("S:/dense.awl");
    const std::filesystem::path file = std::filesystem::path(drive.dir()) / "dense.awl";
    Omit omit;
    omit.accessWays = true;
    ASSERT_TRUE(MakeBattlefield(omit));
    Tavo::CEntity* player = Spawn("Player", "Player", 0.0f, 0.0f);
    ASSERT_NE(player, nullptr);
    const int before = SegmentTestCount();
    qfwin32::DebugOutputClear();
    MakeSoldiers(4);
    // The seconds it costs are said, once.
    const std::string said =
        "Warning: The AI data holds no readable access ways for the graph 'DenseGraph' (missing or damaged): "
        "computing them over the level, which takes a while\n";
    EXPECT_EQ(qfwin32::DebugOutputLog(), said);
    // The first brain computed them over the level (segment tests), wrote
    // them and gave them to the graph; the other three found them there.
    ASSERT_EQ(brains.size(), 4u);
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
    EXPECT_GT(SegmentTestCount(), before);
    EXPECT_NE(Tavo::GetWorldGraphManager()->FindGraphData(Graph(), &Tavo::CAccessWaysData::Descriptor()), nullptr);
    const int computed = SegmentTestCount();
    ASSERT_NE(Spawn("Soldier5", "StateSoldier", 4.0f, 20.0f), nullptr);
    EXPECT_EQ(SegmentTestCount(), computed) << "a later brain computes nothing";
    EXPECT_FALSE(std::filesystem::exists(file)) << "nor writes the file again";
    // The attack team, made before any brain, hands out attack edges with them.
    auto* team = static_cast<CAttackTeam*>(Team(0));
    team->SetTarget(player);
    const int slot = team->FindMember(soldiers[0]);
    ASSERT_GE(slot, 0);
    EXPECT_NE(team->GetPosition(slot), nullptr);
    EXPECT_EQ(team->GetNoEdgeReason(), CAttackTeam::ENoEdge::kNone);
}

}  // namespace
