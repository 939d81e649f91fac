// The first AI frames: a host loads an ".AIS" file written by the project's
// writer, creates the world, two teams and three entities whose test brain
// runs a test agent, and runs 100 frames on the manual clock.
#include <map>
#include <string>
#include <vector>

#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

AisNode MilestoneConfig() {
    AisNode root = AisNode::MakeElement("AIConfig");
    root.Attribute("MaxEntity", "16").Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "10");
    // One grant per frame, priority 1: whoever waited longest goes first.
    root.Element("TimeMgt").Element("Aperiodic", "CTestAgent::Plan")
        .Attribute("MaxCall", "1").Attribute("Priority", "1").Attribute("Tpf", "5");
    AisNode& entities = root.Element("Entities");
    entities.Element("Entity", "Soldier").Attribute("Class", "CTestEntity").Attribute("Brain", "Patrol")
        .Attribute("ActionClass", "CTestActionClass");
    root.Element("Brains").Element("Brain", "Patrol").Attribute("Class", "CTestBrain").Attribute("Agent", "Walk");
    root.Element("Agents").Element("Agent", "Walk").Attribute("Class", "CTestAgent").Attribute("Heading", "90")
        .Attribute("Speed", "1.5").Attribute("Task", "CTestAgent::Plan");
    AisNode& teams = root.Element("Teams");
    teams.Element("Team", "AttackTeam").Attribute("Class", "CTeam");
    teams.Element("Team", "ComTeam").Attribute("Class", "CTeam");
    return root;
}

class MilestoneTest : public aihost::AiHostTest {};

TEST_F(MilestoneTest, HundredFramesOfTwoTeamsAndThreeSoldiers) {
    ASSERT_TRUE(Start());
    Load(MilestoneConfig());
    world = AiCreateWorld(root, 1000000);
    stream.reset();
    ASSERT_NE(world, nullptr);

    CTeam* teams[2];
    const char* teamNames[2] = {"AttackTeam", "ComTeam"};
    for (int i = 0; i < 2; ++i) {
        CXmlNode* tree = AiGetTeamConfig(world, teamNames[i]);
        teams[i] = AiCreateTeam(tree, AiGetMaxEntity(world), teamNames[i]);
        AiFreeConfig(tree);
        ASSERT_NE(teams[i], nullptr);
        AiSetTeamFlag(teams[i], true);
    }
    aihost::HostBody bodies[3];
    CEntity* soldiers[3];
    for (int i = 0; i < 3; ++i) {
        bodies[i].label = "Soldier" + std::to_string(i);
        bodies[i].position = CVec3(static_cast<float>(i) * 10.0f, 0.0f, 0.0f);
        CXmlNode* tree = AiGetEntityConfig(world, "Soldier");
        soldiers[i] = AiCreateEntity(bodies[i].label.c_str(), tree, AiGetDefaultEntityFlags(), &bodies[i]);
        AiFreeConfig(tree);
        ASSERT_NE(soldiers[i], nullptr);
        ASSERT_TRUE(AiAddEntity(world, soldiers[i]));
    }
    // Soldier0 and Soldier1 attack, Soldier1 and Soldier2 communicate.
    ASSERT_TRUE(AiAddTeamMember(teams[0], soldiers[0]));
    ASSERT_TRUE(AiAddTeamMember(teams[0], soldiers[1]));
    ASSERT_TRUE(AiAddTeamMember(teams[1], soldiers[1]));
    ASSERT_TRUE(AiAddTeamMember(teams[1], soldiers[2]));

    std::map<std::string, int> firstInFrame;
    for (int frame = 1; frame <= 100; ++frame) {
        aihost::Clock().now = frame / 30.0;
        aihost::EventLog().clear();
        AiUpdateWorld(world);
        const auto& log = aihost::EventLog();
        // Every entity is refreshed from its host object before any brain thinks.
        ASSERT_GE(log.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i], "update:" + bodies[i].label) << frame;
        // The only grant goes to the first brain of the time manager's order,
        // which is the one that waited longest.
        std::vector<std::string> thinkers, granted;
        for (const std::string& event : log) {
            if (event.rfind("think:", 0) == 0) thinkers.push_back(event.substr(6));
            if (event.rfind("grant:", 0) == 0) granted.push_back(event.substr(6));
        }
        ASSERT_EQ(thinkers.size(), 3u) << frame;
        ASSERT_EQ(granted.size(), 1u) << frame;
        EXPECT_EQ(granted[0], thinkers[0]) << frame;
        ++firstInFrame[thinkers[0]];
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bodies[i].updates, frame);
            EXPECT_EQ(bodies[i].applies, frame);
        }
    }
    // Credits rotate the order: each soldier leads a third of the frames.
    ASSERT_EQ(firstInFrame.size(), 3u);
    for (const auto& [label, count] : firstInFrame) EXPECT_NEAR(count, 33, 1) << label;

    for (int i = 0; i < 3; ++i) {
        // Actions reached the host: heading 90 and speed 1.5 for 100 frames.
        EXPECT_EQ(bodies[i].heading, 90.0f);
        EXPECT_EQ(bodies[i].speed, 1.5f);
        EXPECT_NEAR(bodies[i].position.x, i * 10.0f + 100 * 1.5f * bodies[i].dt, 1e-3f);
        EXPECT_NEAR(bodies[i].position.z, 0.0f, 1e-3f);
        // Attributes follow the host object as of the last refresh.
        const auto* eye = static_cast<const CEntityEyePosition*>(
            soldiers[i]->GetAttribute(&CEntityEyePosition::Descriptor()));
        const auto* head = static_cast<const CEntityHeadDirection*>(
            soldiers[i]->GetAttribute(&CEntityHeadDirection::Descriptor()));
        EXPECT_NEAR(eye->GetValue().x, bodies[i].position.x - 1.5f * bodies[i].dt, 1e-3f);
        EXPECT_NEAR(eye->GetValue().y, 1.8f * 0.9f, 1e-5f);
        EXPECT_NEAR(head->GetValue().x, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(soldiers[i]->GetAngles().y, 90.0f);
    }

    // Membership and lookups by name.
    EXPECT_EQ(world->FindEntity("soldier1"), soldiers[1]);
    EXPECT_EQ(world->FindEntity("Soldier3"), nullptr);
    EXPECT_EQ(GetTeamByIndex(0), teams[0]);
    EXPECT_EQ(GetTeamByIndex(1), teams[1]);
    EXPECT_EQ(GetTeamByIndex(2), nullptr);
    EXPECT_EQ(teams[0]->GetMembers()->GetCount(), 2u);
    EXPECT_EQ(soldiers[1]->GetTeams()->GetCount(), 2u);
    EXPECT_NE(teams[1]->GetMembers()->Find(soldiers[2]), nullptr);
    EXPECT_EQ(teams[1]->GetMembers()->Find(soldiers[0]), nullptr);

    // A soldier that dies leaves the world and both its teams.
    EXPECT_TRUE(AiRemoveEntity(world, soldiers[1]));
    EXPECT_EQ(teams[0]->GetMembers()->GetCount(), 1u);
    EXPECT_EQ(teams[1]->GetMembers()->GetCount(), 1u);
    aihost::EventLog().clear();
    AiUpdateWorld(world);
    EXPECT_EQ(bodies[1].updates, 100);
    EXPECT_EQ(bodies[0].updates, 101);

    // Everything came from the pool after the world was made.
    EXPECT_EQ(aihost::Memory().unknownFrees, 0u);
}

}  // namespace
}  // namespace Tavo
