/*
 * Tests team creation from a world's config: member capacity, the MaxTeam limit, refusal of bad
 * definitions, lookup by index, and periodic team tasks. MakeTeamWorld builds a world with a
 * chosen MaxTeam, one periodic team task and three team definitions. Team fetches a definition's
 * config tree, creates a team named after the definition and frees the tree. Member creates an
 * entity and adds it to the world.
 */
#include "ai/core/entities/team.h"

#include "ai/core/entities/entity.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

class TeamTest : public aihost::AiHostTest {
protected:
    // Every test calls this first, since MaxTeam differs between tests.
    void MakeTeamWorld(const char* maxTeam) {
        AisNode config = AisNode::MakeElement("AIConfig");
        config.Attribute("MaxEntity", "8").Attribute("MaxTeam", maxTeam).Attribute("OneMeter", "1")
            .Attribute("Tpf", "10");
        config.Element("TimeMgt").Element("Periodic", "CAttackTeam::GetPosition").Attribute("Period", "1000");
        AisNode& teams = config.Element("Teams");
        teams.Element("Team", "Plain").Attribute("Class", "CTeam");
        teams.Element("Team", "Tuned").Attribute("Class", "CTeam").Attribute("Spacing", "3");
        teams.Element("Team", "Nameless").Attribute("Class", "CNoSuchTeam");
        config.Element("Entities").Element("Entity", "E").Attribute("Class", "CTestEntity");
        ASSERT_NE(MakeWorld(config), nullptr);
    }

    // Returns null when the world refuses the team. The default member capacity is 2.
    CTeam* Team(const char* definition, int capacity = 2) {
        CXmlNode* tree = AiGetTeamConfig(world, definition);
        CTeam* team = AiCreateTeam(tree, capacity, definition);
        AiFreeConfig(tree);
        return team;
    }

    CEntity* Member() {
        CEntity* entity = CreateFromDefinition("E");
        AiAddEntity(world, entity);
        return entity;
    }
};

// With capacity 2 the third member is refused and gets no team entry. Removing a member frees its
// place and clears that member's team list, after which the refused entity fits.
TEST_F(TeamTest, CapacityTwo) {
    MakeTeamWorld("4");
    CTeam* team = Team("Plain");
    ASSERT_NE(team, nullptr);
    EXPECT_STREQ(team->GetName(), "Plain");
    CEntity* a = Member();
    CEntity* b = Member();
    CEntity* c = Member();
    EXPECT_TRUE(AiAddTeamMember(team, a));
    EXPECT_TRUE(AiAddTeamMember(team, b));
    EXPECT_FALSE(AiAddTeamMember(team, c));
    EXPECT_EQ(c->GetTeams()->GetCount(), 0u);
    team->RemoveMember(a);
    EXPECT_EQ(a->GetTeams()->GetCount(), 0u);
    EXPECT_TRUE(AiAddTeamMember(team, c));
    // Removing a non-member changes nothing.
    team->RemoveMember(a);
    EXPECT_EQ(team->GetMembers()->GetCount(), 2u);
    EXPECT_FALSE(AiAddTeamMember(nullptr, a));
}

// The same definition can be created twice when MaxTeam allows it, so the second refusal comes
// only from the limit of one team.
TEST_F(TeamTest, MaxTeamOneAcceptsOneTeam) {
    MakeTeamWorld("1");
    EXPECT_NE(Team("Plain"), nullptr);
    EXPECT_EQ(Team("Plain"), nullptr);
}

// Tuned is refused because base CTeam accepts no Spacing parameter, and Nameless because its class
// is unknown. A null config tree and a negative capacity are refused as well.
TEST_F(TeamTest, BaseTeamRefusesParametersAndUnknownClasses) {
    MakeTeamWorld("4");
    EXPECT_EQ(Team("Tuned"), nullptr);
    EXPECT_EQ(Team("Nameless"), nullptr);
    EXPECT_EQ(AiCreateTeam(nullptr, 2, "x"), nullptr);
    CXmlNode* tree = AiGetTeamConfig(world, "Plain");
    EXPECT_EQ(AiCreateTeam(tree, -1, "negative"), nullptr);
    AiFreeConfig(tree);
    // No refused creation takes an index.
    EXPECT_EQ(GetTeamByIndex(0), nullptr);  // nothing was added
}

// Teams get indices in creation order, and any index without a team returns null. The task
// configured in TimeMgt is periodic task 0. In one frame, the first query for a team reports the
// task due and records it, so the next query for that team is false. Each team keeps its own
// record. A team that is not in the world's list is never due.
TEST_F(TeamTest, TeamsByIndexAndTheirPeriodicTasks) {
    MakeTeamWorld("4");
    CTeam* first = Team("Plain");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetTeamByIndex(0), first);
    EXPECT_EQ(GetTeamByIndex(1), nullptr);
    EXPECT_EQ(GetTeamByIndex(-1), nullptr);
    EXPECT_EQ(GetTeamByIndex(99), nullptr);
    CTeam* second = Team("Plain");
    EXPECT_EQ(GetTeamByIndex(1), second);
    EXPECT_EQ(GetTeamSlot(second), 1);

    CTimeManager* time = GetTimeManager();
    const int task = time->FindPeriodicTask("CAttackTeam::GetPosition");
    ASSERT_EQ(task, 0);
    aihost::Clock().now = 1.5;
    time->StartFrame();
    EXPECT_TRUE(time->IsTeamTaskDue(task, first));
    EXPECT_FALSE(time->IsTeamTaskDue(task, first));
    EXPECT_TRUE(time->IsTeamTaskDue(task, second));
    CTeam outside(2, "outside");
    EXPECT_FALSE(time->IsTeamTaskDue(task, &outside));
    SetTeamFlag(first, true);
    EXPECT_TRUE(first->GetFlag());
    // A null team is tolerated.
    SetTeamFlag(nullptr, true);
}

}  // namespace
}  // namespace Tavo
