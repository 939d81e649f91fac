/*
 * Tests entity creation from configured definitions: generated names, the name length bound, brain
 * and action class rules, world slot reuse, growth of an entity's team list and attribute slots.
 * The fixture builds one world whose definitions cover a plain entity, a thinking one, and several
 * broken variants. Each test creates entities through the fixture helper and checks names, brains,
 * the global entity pool, world slots or team lists. Host memory counters show that refused
 * creations leave no host blocks behind.
 */
#include "ai/core/entities/entity.h"

#include <string>

#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

// Fixture whose world holds every entity, brain and team definition the tests below create from.
class EntityTest : public aihost::AiHostTest {
protected:
    // Plain has only a class; Thinker has a registered brain and action class; NoActions has a
    // brain but no action class; BadActions names an unregistered action class; Dreamer names an
    // unregistered brain class; Ghost names an unregistered entity class.
    void SetUp() override {
        AiHostTest::SetUp();
        AisNode config = BasicConfig();
        config.Attribute("OneMeter", "2");  // the first OneMeter (1) is the one found
        AisNode& entities = config.Element("Entities");
        entities.Element("Entity", "Plain").Attribute("Class", "CTestEntity");
        entities.Element("Entity", "Thinker").Attribute("Class", "CTestEntity")
            .Attribute("Brain", "Brainy").Attribute("ActionClass", "CTestActionClass");
        entities.Element("Entity", "NoActions").Attribute("Class", "CTestEntity").Attribute("Brain", "Brainy");
        entities.Element("Entity", "BadActions").Attribute("Class", "CTestEntity")
            .Attribute("Brain", "Brainy").Attribute("ActionClass", "CNoSuchActions");
        entities.Element("Entity", "Dreamer").Attribute("Class", "CTestEntity")
            .Attribute("Brain", "Unregistered").Attribute("ActionClass", "CTestActionClass");
        entities.Element("Entity", "Ghost").Attribute("Class", "CNoSuchEntity");
        AisNode& brains = config.Element("Brains");
        brains.Element("Brain", "Brainy").Attribute("Class", "CTestBrain");
        brains.Element("Brain", "Unregistered").Attribute("Class", "CNoSuchBrain");
        config.Element("Teams").Element("Team", "T").Attribute("Class", "CTeam");
        // A fatal failure here stops SetUp, so gtest skips the test body instead of running
        // against a null world.
        ASSERT_NE(MakeWorld(config), nullptr);
    }

    // A null name asks the engine to generate one, which the first test counts.
    CEntity* Create(const char* definition, const char* name = nullptr) {
        return CreateFromDefinition(definition, name);
    }
};

// Generated names come from a counter that only unnamed creations advance. The named entity
// between the two unnamed ones leaves it at 1, so the second unnamed entity gets "_1", not "_2".
// An entity constructed directly with a null name gets "none" and uses no number.
TEST_F(EntityTest, GeneratedNamesCountOnlyUnnamedEntities) {
    CEntity* first = Create("Plain");
    CEntity* named = Create("Plain", "Sergeant");
    CEntity* second = Create("Plain");
    ASSERT_TRUE(first && named && second);
    EXPECT_STREQ(first->GetName(), "_0");
    EXPECT_STREQ(named->GetName(), "Sergeant");
    EXPECT_STREQ(second->GetName(), "_1");
    aihost::CTestEntity direct(nullptr, nullptr);
    EXPECT_STREQ(direct.GetName(), "none");
}

// Through the factory a name of exactly kMaxNameLength characters is kept whole, and one character
// more makes creation return null. Direct construction instead truncates the same too-long name to
// the limit.
TEST_F(EntityTest, NameLengthLimit) {
    const std::string longest(CEntity::kMaxNameLength, 'n');
    const std::string tooLong(CEntity::kMaxNameLength + 1, 'n');
    CEntity* accepted = Create("Plain", longest.c_str());
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(std::string(accepted->GetName()), longest);
    EXPECT_EQ(Create("Plain", tooLong.c_str()), nullptr);
    // A class that constructs directly with a long name keeps a bounded copy.
    aihost::CTestEntity direct(tooLong.c_str(), nullptr);
    EXPECT_EQ(std::string(direct.GetName()), longest);
}

// Each refused definition and bad call below must return null without creating an entity. Only
// Thinker and Dreamer end up in the global pool.
TEST_F(EntityTest, BrainAndActionClassRules) {
    CEntity* thinker = Create("Thinker");
    ASSERT_NE(thinker, nullptr);
    ASSERT_NE(thinker->GetBrain(), nullptr);
    EXPECT_EQ(thinker->GetBrain()->GetActionClass()->GetClass(), &aihost::CTestActionClass::Descriptor());

    // An unregistered brain class does not block creation, unlike an unregistered action class or
    // entity class.
    CEntity* dreamer = Create("Dreamer");  // unknown brain class: lives without brain
    ASSERT_NE(dreamer, nullptr);
    EXPECT_EQ(dreamer->GetBrain(), nullptr);

    // Host blocks are recorded before the failures so the later check shows that none leaked.
    const std::size_t live = aihost::Memory().liveBlocks;
    EXPECT_EQ(Create("NoActions"), nullptr);
    EXPECT_EQ(Create("BadActions"), nullptr);
    EXPECT_EQ(Create("Ghost"), nullptr);
    // A null config node is refused, and so is an empty node with no Class attribute.
    EXPECT_EQ(AiCreateEntity("x", nullptr, 0, nullptr), nullptr);
    CXmlNode noClass;
    EXPECT_EQ(AiCreateEntity("x", &noClass, 0, nullptr), nullptr);
    EXPECT_EQ(aihost::Memory().liveBlocks, live);  // pool memory: no host blocks either way
    // Two entities remain: Thinker and Dreamer.
    EXPECT_EQ(GetGlobalEntityPool()->GetCount(), 2u);
}

// Freed slots are handed out most recently freed first. Removing a (slot 0) and then b (slot 1)
// leaves slot 1 on top, so b rejoins in 1 and a in 0.
TEST_F(EntityTest, SlotMayChangeAfterLeavingAndJoiningAgain) {
    CEntity* a = Create("Plain", "a");
    CEntity* b = Create("Plain", "b");
    ASSERT_TRUE(AiAddEntity(world, a));
    ASSERT_TRUE(AiAddEntity(world, b));
    EXPECT_EQ(GetEntitySlot(a), 0);
    EXPECT_TRUE(AiRemoveEntity(world, a));
    EXPECT_TRUE(AiRemoveEntity(world, b));
    EXPECT_TRUE(AiAddEntity(world, b));
    EXPECT_TRUE(AiAddEntity(world, a));
    EXPECT_EQ(GetEntitySlot(a), 0);  // b took the last freed slot first
    EXPECT_EQ(GetEntitySlot(b), 1);
}

// Four teams come from the world's config and a fifth is constructed directly. Adding the member
// to all five grows its team list to capacity 8. Deleting a team removes it from its members'
// lists, and destroying the entity empties every team it was in.
TEST_F(EntityTest, FiveTeamsGrowTheTeamList) {
    CEntity* member = Create("Plain", "m");
    ASSERT_TRUE(AiAddEntity(world, member));
    CXmlNode* tree = AiGetTeamConfig(world, "T");
    CTeam* teams[5];
    // One config tree serves all four creations and is freed once afterwards. Each team has member
    // capacity 4.
    for (int i = 0; i < 4; ++i) teams[i] = AiCreateTeam(tree, 4, "t");
    AiFreeConfig(tree);
    teams[4] = new CTeam(4, "fifth");  // outside the world's team list
    for (CTeam* team : teams) {
        ASSERT_NE(team, nullptr);
        EXPECT_TRUE(team->AddMember(member));
    }
    EXPECT_EQ(member->GetTeams()->GetCount(), 5u);
    EXPECT_EQ(member->GetTeams()->GetCapacity(), 8u);
    for (CTeam* team : teams) EXPECT_NE(member->GetTeams()->Find(team), nullptr);
    // Deleting the fifth team drops it from the member's list, taking the count from 5 to 4.
    delete teams[4];
    EXPECT_EQ(member->GetTeams()->GetCount(), 4u);
    // Destroying the entity takes it out of every team.
    EXPECT_TRUE(DestroyEntity(member));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(teams[i]->GetMembers()->GetCount(), 0u);
}

// Attribute factory that always yields null, used only to register a descriptor after the entity
// exists.
CEntityAttribute* MakeNothing(CEntity*) { return nullptr; }

// The max speed attribute already has a slot with a value, while health has a slot but no
// attribute until CreateAttribute makes one. A null descriptor and a descriptor registered after
// construction both have no slot, so get and create return null.
TEST_F(EntityTest, AttributeSlots) {
    aihost::CTestEntity entity("e", nullptr);
    auto* maxSpeed = static_cast<CEntityMaxSpeed*>(entity.GetAttribute(&CEntityMaxSpeed::Descriptor()));
    ASSERT_NE(maxSpeed, nullptr);
    EXPECT_EQ(maxSpeed->value, 0.5f);  // 0.5 m at OneMeter 1
    EXPECT_EQ(entity.GetAttribute(&CEntityHealth::Descriptor()), nullptr);
    EXPECT_NE(entity.CreateAttribute(&CEntityHealth::Descriptor()), nullptr);
    EXPECT_EQ(entity.GetAttribute(nullptr), nullptr);
    // A registration after the entity was built has no slot in it.
    static const CAttributeDescriptor late("CLateAttributeForTest", MakeNothing);
    EXPECT_EQ(entity.CreateAttribute(&late), nullptr);
    EXPECT_EQ(entity.GetAttribute(&late), nullptr);
}

}  // namespace
}  // namespace Tavo
