/*
 * Checks the demo's class registrations. The registration table is expected to list each class by
 * name in a fixed order, with a descriptor of the same name that has a slot. Each descriptor
 * should be what its family's Find returns, and slots within a family should follow registration
 * order. Other checks confirm that the attack team descends from the displacement interface and
 * nothing else. The creation test builds teams from a configuration and expects the interface
 * class to make none, so the two game teams take the first two indices.
 */
#include "demo/ai_classes/demo_class_registrations.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ai/core/classes/class_descriptor.h"
#include "ai/core/entities/team.h"
#include "tests/demo/demo_ai_fixture.h"

namespace {

using Tavo::CClassDescriptor;

TEST(DemoClassRegistrations, EveryClassHasASlotAndIsFoundByItsNameInItsFamily) {
    const CDemoClassRegistration* table = DemoClassRegistrations();
    // Names in table order, one for each of the kDemoClassCount entries.
    const char* const order[kDemoClassCount] = {"CTestAgent",     "CTestBrain",          "CAttackTeam",
                                                "IDisplacementTeam", "CSkirmholdAgent", "CTeamGraphData",
                                                "CComTeam",       "CStateBrain",         "CDefaultActionClass",
                                                "CDefaultEntityClass"};
    for (int i = 0; i < kDemoClassCount; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_STREQ(table[i].name, order[i]);
        ASSERT_NE(table[i].descriptor, nullptr);
        EXPECT_STREQ(table[i].descriptor->GetName(), order[i]);
        // -1 stands for a descriptor given no slot.
        EXPECT_NE(table[i].descriptor->GetIndex(), -1);
    }
    // Each name is looked up through its own family's Find, and the result must be the table's
    // descriptor.
    const CClassDescriptor* found[kDemoClassCount] = {
        Tavo::CAgentDescriptor::Find("CTestAgent"),          Tavo::CBrainDescriptor::Find("CTestBrain"),
        Tavo::CTeamDescriptor::Find("CAttackTeam"),          Tavo::CTeamDescriptor::Find("IDisplacementTeam"),
        Tavo::CAgentDescriptor::Find("CSkirmholdAgent"),     Tavo::CGraphDataDescriptor::Find("CTeamGraphData"),
        Tavo::CTeamDescriptor::Find("CComTeam"),             Tavo::CBrainDescriptor::Find("CStateBrain"),
        Tavo::CActionClassDescriptor::Find("CDefaultActionClass"),
        Tavo::CEntityDescriptor::Find("CDefaultEntityClass")};
    for (int i = 0; i < kDemoClassCount; ++i) EXPECT_EQ(found[i], table[i].descriptor) << order[i];
    // One family's slots follow the order of registration.
    EXPECT_LT(AttackTeamDescriptor().GetIndex(), DisplacementTeamDescriptor().GetIndex());
    EXPECT_LT(DisplacementTeamDescriptor().GetIndex(), ComTeamDescriptor().GetIndex());
    EXPECT_LT(TestAgentDescriptor().GetIndex(), SkirmholdAgentDescriptor().GetIndex());
    EXPECT_LT(TestBrainDescriptor().GetIndex(), StateBrainDescriptor().GetIndex());
    EXPECT_TRUE(AreDemoEntityClassesRegistered());
}

TEST(DemoClassRegistrations, TheAttackTeamDescendsFromTheDisplacementInterfaceOnly) {
    EXPECT_EQ(AttackTeamDescriptor().GetParent(), &DisplacementTeamDescriptor());
    EXPECT_EQ(DisplacementTeamDescriptor().GetParent(), nullptr);
    // No creator: the creation test expects a team of this class to come back null.
    EXPECT_EQ(DisplacementTeamDescriptor().GetCreator(), nullptr);
    EXPECT_TRUE(Tavo::IsKindOf(&AttackTeamDescriptor(), &DisplacementTeamDescriptor()));
    EXPECT_FALSE(Tavo::IsKindOf(&ComTeamDescriptor(), &DisplacementTeamDescriptor()));
    EXPECT_FALSE(Tavo::IsKindOf(&DisplacementTeamDescriptor(), &AttackTeamDescriptor()));
}

class DemoTeamCreation : public DemoAiTest {};

// Adds three teams: one of the interface class, and one each of the attack and com classes.
qfais::AisNode TeamsConfig() {
    qfais::AisNode config = DemoAiTest::BasicConfig();
    qfais::AisNode& teams = config.Element("Teams");
    teams.Element("Team", "Mover").Attribute("Class", "IDisplacementTeam");
    teams.Element("Team", "AttackTeam").Attribute("Class", "CAttackTeam");
    teams.Element("Team", "ComTeam").Attribute("Class", "CComTeam");
    return config;
}

// Reads the team's configuration node and, when it exists, creates a team from it, passing the
// world's maximum entity count; the node is then freed. A missing node gives null.
Tavo::CTeam* CreateTeam(Tavo::CWorld* world, const char* name) {
    Tavo::CXmlNode* node = Tavo::AiGetTeamConfig(world, name);
    Tavo::CTeam* team = node != nullptr ? Tavo::AiCreateTeam(node, Tavo::AiGetMaxEntity(world), name) : nullptr;
    Tavo::AiFreeConfig(node);
    return team;
}

TEST_F(DemoTeamCreation, ConfigurationsMakeTheGameTeamsAndNothingOfTheInterface) {
    ASSERT_NE(MakeWorld(TeamsConfig()), nullptr);
    // The interface class has no creator, so no team is expected.
    EXPECT_EQ(CreateTeam(world, "Mover"), nullptr);
    Tavo::CTeam* attack = CreateTeam(world, "AttackTeam");
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->GetClass(), &AttackTeamDescriptor());
    EXPECT_TRUE(Tavo::IsKindOf(attack->GetClass(), Tavo::CTeamDescriptor::Find("IDisplacementTeam")));
    EXPECT_STREQ(attack->GetName(), "AttackTeam");
    Tavo::CTeam* com = CreateTeam(world, "ComTeam");
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->GetClass(), &ComTeamDescriptor());
    EXPECT_FALSE(Tavo::IsKindOf(com->GetClass(), &DisplacementTeamDescriptor()));
    // The interface made no team: the two game teams are the world's first two.
    EXPECT_EQ(Tavo::GetTeamByIndex(0), attack);
    EXPECT_EQ(Tavo::GetTeamByIndex(1), com);
}

}  // namespace
