/*
 * Tests team 1 of the skirmish fixture as a communication team, covering its mailboxes and its
 * per-vertex graph data. A broadcast puts one code in every member's mailbox, replacing any code
 * not yet taken. TakeMessage hands the code to its member and clears it, and gives kMessageNone to
 * non-members and to null. SetGraph builds team graph data of one byte per vertex, which Read sets
 * to zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ai/core/entities/entity.h"
#include "demo/teams/com_team.h"
#include "demo/teams/team_graph_data.h"
#include "tests/demo/skirmish_fixture.h"

namespace {

using namespace skirmish;

class ComTeamTest : public SkirmishTest {
protected:
    // Team 1 is cast to the communication team, which relies on the fixture having made team 1
    // one.
    CComTeam* Radio() const { return static_cast<CComTeam*>(Team(1)); }
};

TEST_F(ComTeamTest, MailboxesKeepTheLastBroadcastUntilEachMemberTakesIt) {
    // Each step: broadcast (or 0), then who takes, and what they find.
    struct Step {
        // Zero means nothing is broadcast in this step.
        std::int32_t broadcast;
        int taker;  // -1: nobody
        std::int32_t expected;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Steps run in order within a case. In "taking twice", member 2 takes the patrol alarm, then
    // with no new broadcast takes again and finds kMessageNone.
    const Case cases[] = {
        {"nothing sent", {{0, 0, kMessageNone}}},
        {"3 then 7 before anyone reads: 7", {{kMessagePatrolAlarm, -1, 0}, {kMessageGuardAlarm, 1, kMessageGuardAlarm}}},
        {"taking twice: the code, then none", {{kMessagePatrolAlarm, 2, kMessagePatrolAlarm}, {0, 2, kMessageNone}}},
        {"the sender finds its own message", {{kMessageGuardAlarm, 0, kMessageGuardAlarm}}},
        {"one taking leaves the others theirs",
         {{kMessagePatrolAlarm, 0, kMessagePatrolAlarm}, {0, 1, kMessagePatrolAlarm}, {0, 0, kMessageNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeBattlefield());
        std::vector<Tavo::CEntity*> members;
        for (int i = 0; i < 3; ++i) {
            members.push_back(Spawn(("S" + std::to_string(i)).c_str(), "Player", static_cast<float>(i), 0.0f));
            ASSERT_NE(members.back(), nullptr);
            ASSERT_TRUE(Radio()->AddMember(members.back()));
        }
        for (const Step& step : c.steps) {
            // A zero broadcast sends nothing, so a step can be a take alone.
            if (step.broadcast != 0) Radio()->BroadcastMessage(step.broadcast);
            if (step.taker >= 0) {
                EXPECT_EQ(Radio()->TakeMessage(members[static_cast<std::size_t>(step.taker)]), step.expected);
            }
        }
        ShutDown();
    }
}

TEST_F(ComTeamTest, StrangersFindNothingAndAFullTeamRefusesMore) {
    ASSERT_TRUE(MakeBattlefield());
    Tavo::CEntity* member = Spawn("In", "Player", 0.0f, 0.0f);
    Tavo::CEntity* stranger = Spawn("Out", "Player", 1.0f, 0.0f);
    ASSERT_TRUE(Radio()->AddMember(member));
    Radio()->BroadcastMessage(kMessagePatrolAlarm);
    EXPECT_EQ(Radio()->TakeMessage(stranger), kMessageNone);
    EXPECT_EQ(Radio()->TakeMessage(nullptr), kMessageNone);
    // A removed member's record is free for the next.
    Radio()->RemoveMember(member);
    // After RemoveMember the entity is a stranger, so it finds nothing even though a broadcast was
    // sent while it was a member.
    EXPECT_EQ(Radio()->TakeMessage(member), kMessageNone);
    // Fills the team to capacity after the removal, so the freed record must be reused; one more
    // add then fails.
    for (int i = 0; i < Radio()->GetCapacity(); ++i) {
        ASSERT_TRUE(Radio()->AddMember(Spawn(("F" + std::to_string(i)).c_str(), "Player", 2.0f, 0.0f))) << i;
    }
    EXPECT_FALSE(Radio()->AddMember(stranger));
}

TEST_F(ComTeamTest, TheTeamGraphDataHoldsOneZeroedBytePerVertex) {
    ASSERT_TRUE(MakeBattlefield());
    ASSERT_TRUE(Radio()->SetGraph(Graph()));
    CTeamGraphData* data = Radio()->GetGraphData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetGraph(), Graph());
    ASSERT_EQ(data->GetByteCount(), kVertexCount);
    // A non-zero byte is written first, so the check after Read shows that Read zeroed every byte.
    data->GetBytes()[3] = 9;
    EXPECT_TRUE(data->Read(nullptr));
    for (std::int32_t v = 0; v < kVertexCount; ++v) EXPECT_EQ(data->GetBytes()[v], 0) << v;
    EXPECT_TRUE(data->Compute());
    EXPECT_TRUE(data->Write("unused"));
    // A second graph replaces the data (the first is freed: the allocator
    // checks every block comes back).
    ASSERT_TRUE(Radio()->SetGraph(Graph()));
    EXPECT_NE(Radio()->GetGraphData(), nullptr);
}

}  // namespace
