/*
 * Tests how a world is built from a configuration tree and how it behaves afterwards, through the
 * fixture from the test host and the flat Ai* calls. Each test builds an AisNode configuration,
 * loads it into a root node and makes a world from it. It then checks limits and required
 * settings, time-manager tasks read in milliseconds, global services, one frame's update order,
 * and entity add, remove and lookup. It also covers entity callbacks, team membership and merging
 * an entity's configuration from the Entities, Brains, Agents and Services sections. The test
 * classes record what they do in aihost::EventLog, so order can be compared as strings.
 */
#include "ai/core/engine/world.h"

#include <string>
#include <vector>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/config/raw_data_source.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/config/xml_node.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/config_dump.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

class WorldTest : public aihost::AiHostTest {
protected:
    // An entity of the test class with the given brain setup, in the world.
    CEntity* Spawn(aihost::HostBody& body, const char* definition) {
        // The host body's label becomes the entity's name, and the body is passed as the entity's
        // host pointer. A created entity that the world refuses comes back as null, so callers see
        // one failure either way.
        CEntity* entity = CreateFromDefinition(definition, body.label.c_str(), &body);
        if (entity != nullptr && !AiAddEntity(world, entity)) return nullptr;
        return entity;
    }

    // Walker and Idler have brains, and Plain has none. Agent Go has Speed 1. Agent Wait has
    // Prepare 0, which UpdateOrder shows as preparing without applying.
    static AisNode ConfigWithBrains() {
        AisNode config = BasicConfig();
        AisNode& entities = config.Element("Entities");
        entities.Element("Entity", "Walker").Attribute("Class", "CTestEntity")
            .Attribute("Brain", "Walk").Attribute("ActionClass", "CTestActionClass");
        entities.Element("Entity", "Idler").Attribute("Class", "CTestEntity")
            .Attribute("Brain", "Idle").Attribute("ActionClass", "CTestActionClass");
        entities.Element("Entity", "Plain").Attribute("Class", "CTestEntity");
        AisNode& brains = config.Element("Brains");
        brains.Element("Brain", "Walk").Attribute("Class", "CTestBrain").Attribute("Agent", "Go");
        brains.Element("Brain", "Idle").Attribute("Class", "CTestBrain").Attribute("Agent", "Wait");
        AisNode& agents = config.Element("Agents");
        agents.Element("Agent", "Go").Attribute("Class", "CTestAgent").Attribute("Speed", "1");
        agents.Element("Agent", "Wait").Attribute("Class", "CTestAgent").Attribute("Prepare", "0");
        // Of the four listed services, Missing has no Services block, Broken is created with Fail
        // set, and Unknown names a class with no registration.
        // WorldServicesAreCreatedInOrderAndFoundByClass shows that only Log survives.
        config.Element("GlobalServices").Attribute("Service", "Log").Attribute("Service", "Missing")
            .Attribute("Service", "Broken").Attribute("Service", "Unknown");
        AisNode& services = config.Element("Services");
        services.Element("Service", "Log").Attribute("Class", "CTestWorldService");
        services.Element("Service", "Broken").Attribute("Class", "CTestWorldService").Attribute("Fail", "1");
        services.Element("Service", "Unknown").Attribute("Class", "CNoSuchService");
        return config;
    }
};

// Each case lists the root attributes to add and whether a world is expected. When one is, it also
// gives the entity and team limits the world should report.
struct LimitCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> attributes;
    bool created;
    int maxEntity, maxTeam;
};

// Google Test prints parameters with this function, so a failing case shows its description rather
// than raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

// One process per case: a world, once made, keeps the engine's only slot.
class WorldLimitsTest : public WorldTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(WorldLimitsTest, LimitsFromTheConfiguration) {
    const LimitCase& c = GetParam();
    ASSERT_TRUE(Start());
    AisNode config = AisNode::MakeElement("AIConfig");
    // OneMeter and Tpf are fixed here so that only the case's attributes decide the outcome.
    config.Attribute("OneMeter", "2").Attribute("Tpf", "10");
    for (const auto& [name, value] : c.attributes) config.Attribute(name, value);
    Load(config);
    CWorld* made = CreateWorld(root, nullptr);
    ASSERT_EQ(made != nullptr, c.created) << c.what;
    if (made == nullptr) {
        // A refused configuration leaves no world registered with the engine.
        EXPECT_EQ(GetWorld(), nullptr);
        return;
    }
    EXPECT_EQ(made->GetMaxEntity(), c.maxEntity) << c.what;
    EXPECT_EQ(made->GetMaxTeam(), c.maxTeam) << c.what;
    EXPECT_EQ(made->GetOneMeter(), 2.0f);
    // A team list exists only when MaxTeam is above zero.
    EXPECT_EQ(made->GetTeams() != nullptr, c.maxTeam > 0);
    // The entity list is sized to the limit after clamping, so 500 gives a capacity of 200.
    EXPECT_EQ(made->GetEntities()->GetCapacity(), static_cast<std::uint32_t>(c.maxEntity));
}

// MaxEntity is clamped to 200 rather than refused. A value of -1 read as unsigned is huge, so it
// is clamped too. Negative or oversized team and task counts make creation fail. The cases are
// named by index because their descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorldLimitsTest,
    ::testing::Values(
        LimitCase{"MaxEntity above the engine's maximum is lowered", {{"MaxEntity", "500"}}, true, 200, 0},
        LimitCase{"no MaxTeam, no team list", {{"MaxEntity", "8"}}, true, 8, 0},
        LimitCase{"MaxTeam 3", {{"MaxEntity", "8"}, {"MaxTeam", "3"}}, true, 8, 3},
        LimitCase{"negative MaxEntity is lowered too, compared unsigned", {{"MaxEntity", "-1"}}, true, 200, 0},
        LimitCase{"negative MaxTeam is refused", {{"MaxEntity", "8"}, {"MaxTeam", "-2"}}, false, 0, 0},
        LimitCase{"absurd MaxTeam is refused", {{"MaxEntity", "8"}, {"MaxTeam", "2000000000"}}, false, 0, 0},
        LimitCase{"negative MaxAperiodicTask is refused", {{"MaxEntity", "8"}, {"MaxAperiodicTask", "-5"}}, false, 0, 0},
        LimitCase{"absurd MaxPeriodicTask is refused", {{"MaxEntity", "8"}, {"MaxPeriodicTask", "99999999"}}, false, 0, 0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(WorldTest, RequiredSettingsAndTruncatedFilesGiveNoWorld) {
    ASSERT_TRUE(Start());
    // Each pass leaves out one of the three required attributes and sets the other two to 4.
    for (const char* missing : {"MaxEntity", "OneMeter", "Tpf"}) {
        AisNode config = AisNode::MakeElement("AIConfig");
        for (const char* name : {"MaxEntity", "OneMeter", "Tpf"}) {
            if (std::string(name) != missing) config.Attribute(name, "4");
        }
        Load(config);
        EXPECT_EQ(AiCreateWorld(root, 0), nullptr) << missing;
    }
    // A truncated file still gives a root; the world fails on what is missing.
    AiFreeConfig(root);
    file = qfais::WriteAisFile(BasicConfig());
    // Cutting 300 bytes off the end leaves a file that still parses to a root but lacks settings
    // the world needs.
    file.resize(file.size() - 300);
    stream = std::make_unique<CAisMemoryStream>(file.data(), file.size());
    root = AiLoadConfig(stream.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(AiCreateWorld(root, 0), nullptr);
    // A null stream still yields a node, just an empty one, which is then freed like any other
    // root.
    CXmlNode* empty = AiLoadConfig(static_cast<IAisStream*>(nullptr));
    EXPECT_EQ(empty->GetChildCount(), 0u);
    AiFreeConfig(empty);
}

TEST_F(WorldTest, TimeManagerSizesAndTasks) {
    AisNode config = BasicConfig();
    // This caps the aperiodic table at two entries, while the periodic table takes all its
    // children.
    config.Attribute("MaxAperiodicTask", "2");
    AisNode& timing = config.Element("TimeMgt");
    timing.Element("Aperiodic", "A").Attribute("MaxCall", "2").Attribute("Priority", "3").Attribute("Tpf", "5");
    timing.Element("Aperiodic", "B");
    timing.Element("Aperiodic", "C").Attribute("MaxCall", "9");
    timing.Element("Periodic", "P");
    timing.Element("Periodic", "Q").Attribute("Period", "500");
    ASSERT_NE(MakeWorld(config), nullptr);
    CTimeManager* time = GetTimeManager();
    // A budget of 0.01 s is a frame Tpf of 10 ms.
    EXPECT_FLOAT_EQ(time->GetBudget(), 0.01f);
    // Task lookup ignores case, so "a" finds A.
    EXPECT_EQ(time->FindAperiodicTask("a"), 0);
    EXPECT_EQ(time->FindAperiodicTask("B"), 1);
    EXPECT_EQ(time->FindAperiodicTask("C"), -1);  // no room: MaxAperiodicTask 2
    EXPECT_EQ(time->GetPeriodicCount(), 2);       // from the children

    aihost::HostBody body;
    body.label = "e";
    AisNode entityConfig = BasicConfig();
    CXmlNode tree;
    // The entity is built from a hand-made one-attribute tree rather than a merged definition.
    AddConfigChild(&tree, nullptr, "Class", "CTestEntity");
    CEntity* entity = AiCreateEntity("e", &tree, 0, &body);
    ASSERT_TRUE(AiAddEntity(world, entity));
    aihost::Clock().now = 1.0;
    time->StartFrame();
    // B has no MaxCall: always refused. A: twice.
    EXPECT_FALSE(time->BeginAperiodicTask(1, entity));
    EXPECT_TRUE(time->BeginAperiodicTask(0, entity));
    EXPECT_TRUE(time->BeginAperiodicTask(0, entity));
    EXPECT_FALSE(time->BeginAperiodicTask(0, entity));
    // Each refusal adds the task's Priority to the entity's waiting credit. A's single refusal so
    // far leaves 3.
    EXPECT_EQ(time->GetWaitingCredit(GetEntitySlot(entity), 0), 3.0f);
    // P has no period: 1000000 s. Q: 0.5 s.
    EXPECT_FALSE(time->IsEntityTaskDue(0, entity));
    EXPECT_TRUE(time->IsEntityTaskDue(1, entity));
    aihost::Clock().now = 999999.0;
    time->StartFrame();
    EXPECT_FALSE(time->IsEntityTaskDue(0, entity));
    aihost::Clock().now = 1000001.0;
    time->StartFrame();
    EXPECT_TRUE(time->IsEntityTaskDue(0, entity));
}

// Milliseconds of the configuration become seconds: the frame's "Tpf", a
// task's "Tpf" (its budget) and a periodic task's "Period".
TEST_F(WorldTest, TimeSettingsAreReadAsMilliseconds) {
    AisNode config = AisNode::MakeElement("AIConfig");
    config.Attribute("MaxEntity", "4").Attribute("OneMeter", "1").Attribute("Tpf", "500");
    AisNode& timing = config.Element("TimeMgt");
    timing.Element("Aperiodic", "Slice").Attribute("MaxCall", "5").Attribute("Tpf", "250")
        .Attribute("Priority", "1.5");
    timing.Element("Periodic", "Check").Attribute("Period", "250");
    ASSERT_NE(MakeWorld(config), nullptr);
    CTimeManager* time = GetTimeManager();
    EXPECT_EQ(time->GetAperiodicCount(), 1);
    // Tpf 500 becomes a budget of 0.5 s.
    EXPECT_FLOAT_EQ(time->GetBudget(), 0.5f);
    aihost::Clock().now = 10.0;
    time->StartFrame();
    // The remaining time is the smaller of the task's budget and what is left of the frame. At the
    // frame's start that is min(0.25, 0.5).
    EXPECT_FLOAT_EQ(time->GetRemainingTime(0), 0.25f);  // the task's own budget
    aihost::Clock().now = 10.375;
    // 0.375 s into a 0.5 s frame leaves 0.125, less than the task's 0.25.
    EXPECT_FLOAT_EQ(time->GetRemainingTime(0), 0.125f);  // what is left of the frame
    aihost::Clock().now = 11.0;  // over the frame budget: refused, credit 1.5
    time->StartFrame();
    aihost::Clock().now = 11.75;
    // At 0.75 s into the frame the budget is spent, so the call is refused even though MaxCall 5
    // would allow it. The fractional Priority becomes the credit.
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(0, 1));
    EXPECT_FLOAT_EQ(time->GetWaitingCredit(1, 0), 1.5f);

    // A period of 0.25 s counts from the frame in which the task last ran. At 12.25, exactly one
    // period after 12.0, it is not yet due. It runs at 12.2578125, so 12.5 is too early and
    // 12.515625 is due. All times are exact binary fractions, so rounding does not blur the
    // comparisons.
    const struct { double frame; bool due; } frames[] = {
        {12.0, true}, {12.25, false}, {12.2578125, true}, {12.5, false}, {12.515625, true}};
    for (const auto& f : frames) {
        aihost::Clock().now = f.frame;
        time->StartFrame();
        EXPECT_EQ(time->IsEntityTaskDueForSlot(0, 2), f.due) << f.frame;
    }
}

TEST_F(WorldTest, WorldServicesAreCreatedInOrderAndFoundByClass) {
    ASSERT_NE(MakeWorld(ConfigWithBrains()), nullptr);
    ASSERT_EQ(world->GetGlobalServiceCount(), 1);  // Missing, Broken and Unknown are left out
    auto* log = static_cast<aihost::CTestWorldService*>(world->GetGlobalService(0));
    EXPECT_EQ(log->name, "Log");
    // Lookup goes by the class descriptor, not by the service's configured name.
    EXPECT_EQ(world->FindGlobalService(&aihost::CTestWorldService::Descriptor()), log);
    // A descriptor of a class that no service in the world has finds nothing.
    static const CGlobalServiceDescriptor unrelated("CUnrelatedForTest", nullptr);
    EXPECT_EQ(world->FindGlobalService(&unrelated), nullptr);
}

// World services read their blocks in their own Init, in "GlobalServices"
// order; a file whose blocks come in another order loses the passed ones.
TEST_F(WorldTest, WorldServicesReadTheirBlocksWhileTheWorldIsMade) {
    // Each pass makes a fresh world from the same two service blocks; only the order in
    // GlobalServices changes.
    for (const bool inFileOrder : {true, false}) {
        AisNode config = BasicConfig();
        AisNode& global = config.Element("GlobalServices");
        if (inFileOrder) {
            global.Attribute("Service", "First").Attribute("Service", "Second");
        } else {
            global.Attribute("Service", "Second").Attribute("Service", "First");
        }
        AisNode& services = config.Element("Services");
        // The RawData payloads are what each service's Init is expected to copy into its data
        // member.
        services.Element("Service", "First").Attribute("Class", "CTestWorldService").RawData({1, 2});
        services.Element("Service", "Second").Attribute("Class", "CTestWorldService").RawData({3, 4, 5});
        ASSERT_NE(MakeWorld(config), nullptr);
        if (inFileOrder) {
            ASSERT_EQ(world->GetGlobalServiceCount(), 2);
            auto* first = static_cast<aihost::CTestWorldService*>(world->GetGlobalService(0));
            auto* second = static_cast<aihost::CTestWorldService*>(world->GetGlobalService(1));
            EXPECT_EQ(first->data, (std::vector<std::uint8_t>{1, 2}));
            EXPECT_EQ(second->data, (std::vector<std::uint8_t>{3, 4, 5}));
            // After creation the stream is the host's again: no block opens.
            const CXmlNode* raw = root->FindChild("Services")->GetChild(0)->FindChild("RawData");
            EXPECT_FALSE(world->GetDataSource()->OpenRawData(raw));
        } else {
            ASSERT_EQ(world->GetGlobalServiceCount(), 1);  // "First" found its block passed
            auto* second = static_cast<aihost::CTestWorldService*>(world->GetGlobalService(0));
            EXPECT_EQ(second->name, "Second");
            EXPECT_EQ(second->data, (std::vector<std::uint8_t>{3, 4, 5}));
        }
        // Shutting down frees the engine's single world slot, so the next pass can make another
        // world.
        ShutDown();
    }
}

// The exact order of one frame: entity updates, service updates, then in the
// time manager's order each brain thinks and its set applies when it said 1.
TEST_F(WorldTest, UpdateOrder) {
    ASSERT_NE(MakeWorld(ConfigWithBrains()), nullptr);
    aihost::HostBody walker, idler, plain;
    walker.label = "walker";
    idler.label = "idler";
    plain.label = "plain";
    // Entities are spawned in this order, and the frame's entity updates and brain steps follow
    // the same order.
    ASSERT_NE(Spawn(walker, "Walker"), nullptr);
    ASSERT_NE(Spawn(idler, "Idler"), nullptr);
    ASSERT_NE(Spawn(plain, "Plain"), nullptr);
    // The log is cleared here so that only the frame's own events are compared.
    aihost::EventLog().clear();
    AiUpdateWorld(world);
    const std::vector<std::string> expected = {
        "update:walker", "update:idler", "update:plain", "service:Log",
        "think:walker",  "prepare:walker", "apply:walker", "think:idler", "prepare:idler"};
    EXPECT_EQ(aihost::EventLog(), expected);
    EXPECT_EQ(idler.applies, 0);
}

TEST_F(WorldTest, AddRemoveAndFind) {
    AisNode config = ConfigWithBrains();
    ASSERT_NE(MakeWorld(config), nullptr);
    aihost::HostBody a, b;
    a.label = "Alpha";
    b.label = "Beta";
    CEntity* alpha = Spawn(a, "Plain");
    ASSERT_NE(alpha, nullptr);
    // An entity already in a world is refused a second add.
    EXPECT_FALSE(AiAddEntity(world, alpha));  // already in a world
    // Lookup by name ignores case, and a null name finds nothing.
    EXPECT_EQ(world->FindEntity("ALPHA"), alpha);
    EXPECT_EQ(world->FindEntity(nullptr), nullptr);
    CXmlNode* tree = AiGetEntityConfig(world, "Plain");
    CEntity* beta = AiCreateEntity("Beta", tree, 0, &b);
    // The merged tree is freed right after the entity is created, before beta is used.
    AiFreeConfig(tree);
    EXPECT_FALSE(AiRemoveEntity(world, beta));  // not in the world
    // A null world is refused even for an entity in no world.
    EXPECT_FALSE(AiAddEntity(nullptr, beta));
    EXPECT_TRUE(AiAddEntity(world, beta));
    // Alpha holds slot 0, so beta gets slot 1.
    EXPECT_EQ(GetEntitySlot(beta), 1);
    EXPECT_TRUE(AiRemoveEntity(world, alpha));
    // Removal clears both the slot and the entity's world.
    EXPECT_EQ(GetEntitySlot(alpha), -1);
    EXPECT_EQ(alpha->GetWorld(), nullptr);
    EXPECT_TRUE(AiAddEntity(world, alpha));
    // The lowest free slot is reused, so alpha gets 0 back while beta stays in 1.
    EXPECT_EQ(GetEntitySlot(alpha), 0);  // the freed slot is taken again
    // Destroying an entity that is in a world also takes it out of name lookup.
    EXPECT_TRUE(DestroyEntity(beta));
    EXPECT_EQ(world->FindEntity("beta"), nullptr);
}

TEST_F(WorldTest, FullWorldRefusesEntities) {
    AisNode config = AisNode::MakeElement("AIConfig");
    config.Attribute("MaxEntity", "2").Attribute("OneMeter", "1").Attribute("Tpf", "10");
    config.Element("Entities").Element("Entity", "E").Attribute("Class", "CTestEntity");
    ASSERT_NE(MakeWorld(config), nullptr);
    aihost::HostBody bodies[3];
    // One merged tree serves all three creations and is freed after the loop.
    CXmlNode* tree = AiGetEntityConfig(world, "E");
    std::vector<bool> added;
    // A null name is accepted. With MaxEntity 2, the third add finds no free slot.
    for (auto& body : bodies) added.push_back(AiAddEntity(world, AiCreateEntity(nullptr, tree, 0, &body)));
    AiFreeConfig(tree);
    EXPECT_EQ(added, (std::vector<bool>{true, true, false}));
}

// "MaxEntity" holds whatever its value: a world of 1 takes one entity, and a
// world of 0 none (and is refused: it could never hold a soldier).
TEST_F(WorldTest, TheSmallestEntityLimitsHoldToo) {
    ASSERT_TRUE(Start());
    for (const char* limit : {"0", "1"}) {
        SCOPED_TRACE(limit);
        AisNode config = AisNode::MakeElement("AIConfig");
        config.Attribute("MaxEntity", limit).Attribute("OneMeter", "1").Attribute("Tpf", "10");
        config.Element("Entities").Element("Entity", "E").Attribute("Class", "CTestEntity");
        Load(config);
        CWorld* made = AiCreateWorld(root, 0);
        if (std::string(limit) == "0") {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        // The world is kept in the fixture so that the entity configuration lookup below reads it.
        world = made;
        aihost::HostBody bodies[3];
        CXmlNode* tree = AiGetEntityConfig(world, "E");
        std::vector<bool> added;
        for (auto& body : bodies) added.push_back(AiAddEntity(world, AiCreateEntity(nullptr, tree, 0, &body)));
        AiFreeConfig(tree);
        // With MaxEntity 1, only the first of three entities fits, and the reported limit matches.
        EXPECT_EQ(added, (std::vector<bool>{true, false, false}));
        EXPECT_EQ(AiGetMaxEntity(world), 1);
    }
}

// One record collects the calls made for one data pointer, so separate counters can tell
// registrations apart.
struct CallbackCount {
    int added = 0, removed = 0;
};

void CountAdded(CEntity*, void* data) { ++static_cast<CallbackCount*>(data)->added; }
void CountRemoved(CEntity*, void* data) { ++static_cast<CallbackCount*>(data)->removed; }

TEST_F(WorldTest, EntityCallbacks) {
    ASSERT_NE(MakeWorld(ConfigWithBrains()), nullptr);
    CallbackCount count, other;
    // Each add returns the new number of registrations. The same function and data pointer may be
    // registered twice, and each copy is called.
    EXPECT_EQ(AddEntityAddedCallback(CountAdded, &count), 1);
    EXPECT_EQ(AddEntityAddedCallback(CountAdded, &count), 2);
    EXPECT_EQ(AddEntityAddedCallback(CountAdded, &other), 3);
    for (int i = 0; i < 20; ++i) AddEntityRemovedCallback(CountRemoved, &other);  // grows past 16
    AddEntityRemovedCallback(CountRemoved, &count);
    aihost::HostBody body;
    body.label = "e";
    CEntity* entity = Spawn(body, "Plain");
    // Count was registered twice for additions, so one spawn adds 2.
    EXPECT_EQ(count.added, 2);
    // This removes one of the two identical registrations, not both: the re-add below raises
    // count.added from 2 to 3.
    RemoveEntityAddedCallback(CountAdded, &count);
    AiRemoveEntity(world, entity);
    AiAddEntity(world, entity);
    EXPECT_EQ(count.added, 3);
    EXPECT_EQ(other.added, 2);
    EXPECT_EQ(count.removed, 1);
    // Each of the 20 copies fires once on the single removal.
    EXPECT_EQ(other.removed, 20);
    RemoveEntityRemovedCallback(CountRemoved, &count);
    RemoveEntityAddedCallback(CountAdded, &count);
    // Both copies for count are gone by now, so this call changes nothing and the next removal
    // leaves count.removed at 1.
    RemoveEntityAddedCallback(CountAdded, &count);  // nothing left to remove
    AiRemoveEntity(world, entity);
    EXPECT_EQ(count.removed, 1);
    // Other's 20 copies fire a second time, giving 40.
    EXPECT_EQ(other.removed, 40);
}

TEST_F(WorldTest, RemovingAnEntityLeavesAllItsTeams) {
    AisNode config = ConfigWithBrains();
    config.Element("Teams").Element("Team", "Red").Attribute("Class", "CTeam");
    ASSERT_NE(MakeWorld(config), nullptr);
    CXmlNode* teamTree = AiGetTeamConfig(world, "Red");
    // Both teams come from Red's configuration with room for four members; only the name given at
    // creation differs.
    CTeam* red = AiCreateTeam(teamTree, 4, "Red");
    CTeam* blue = AiCreateTeam(teamTree, 4, "Blue");
    AiFreeConfig(teamTree);
    aihost::HostBody body;
    body.label = "e";
    CEntity* entity = Spawn(body, "Plain");
    ASSERT_TRUE(AiAddTeamMember(red, entity));
    ASSERT_TRUE(AiAddTeamMember(blue, entity));
    EXPECT_EQ(entity->GetTeams()->GetCount(), 2u);
    // Leaving the world also clears membership on both sides: each team's member list and the
    // entity's own team list.
    EXPECT_TRUE(AiRemoveEntity(world, entity));
    EXPECT_EQ(red->GetMembers()->GetCount(), 0u);
    EXPECT_EQ(blue->GetMembers()->GetCount(), 0u);
    EXPECT_EQ(entity->GetTeams()->GetCount(), 0u);
    EXPECT_FALSE(AiAddTeamMember(red, entity));  // outside the world
}

TEST_F(WorldTest, EntityConfigurationIsMergedFromTheSections) {
    AisNode config = ConfigWithBrains();
    // The sections are picked by position, so adding a child ahead of them in the configuration
    // moves these indices.
    AisNode& brains = config.GetChildren()[5];
    brains.Element("Brain", "Full").Attribute("Class", "CTestBrain").Attribute("Agent", "Go")
        .Attribute("Service", "Log").Attribute("Mood", "calm");
    brains.Element("Brain", "Broken").Attribute("Class", "CTestBrain").Attribute("Agent", "Nobody");
    AisNode& entities = config.GetChildren()[4];
    entities.Element("Entity", "Soldier").Attribute("Class", "CTestEntity").Attribute("Brain", "Full")
        .Attribute("ActionClass", "CTestActionClass");
    entities.Element("Entity", "Lost").Attribute("Class", "CTestEntity").Attribute("Brain", "Broken");
    ASSERT_NE(MakeWorld(config), nullptr);

    // The definition name is matched ignoring case. The caller owns the merged tree and frees it.
    CXmlNode* merged = AiGetEntityConfig(world, "soldier");
    // The Brain attribute is replaced by a Brain element built from the brain definition. Each
    // reference inside it becomes a copy of the referenced definition whose name and value are the
    // definition's name. Plain attributes such as Mood are copied as they are.
    EXPECT_EQ(aihost::DumpTree(merged),
              "-\n"
              "  Class =CTestEntity\n"
              "  ActionClass =CTestActionClass\n"
              "  Brain\n"
              "    Class =CTestBrain\n"
              "    Agent name=Go =Go\n"
              "      Class =CTestAgent\n"
              "      Speed =1\n"
              "    Service name=Log =Log\n"
              "      Class =CTestWorldService\n"
              "    Mood =calm\n");
    AiFreeConfig(merged);
    CXmlNode* plain = AiGetEntityConfig(world, "Plain");
    EXPECT_EQ(aihost::DumpTree(plain), "-\n  Class =CTestEntity\n");
    AiFreeConfig(plain);
    // One reference that cannot be resolved anywhere in the brain, here agent Nobody, yields no
    // configuration at all.
    EXPECT_EQ(AiGetEntityConfig(world, "Lost"), nullptr);
    EXPECT_EQ(AiGetEntityConfig(world, "Nobody"), nullptr);
    EXPECT_EQ(AiGetEntityConfig(nullptr, "Soldier"), nullptr);
    // This configuration has no Teams section, so no team configuration is found.
    EXPECT_EQ(AiGetTeamConfig(world, "Red"), nullptr);
}

// How the sections are joined, case by case: names and tags match ignoring
// case, every reference of the brain must resolve, and a copied component
// carries its definition's name as value.
TEST_F(WorldTest, EntityConfigurationMergeCases) {
    AisNode config = ConfigWithBrains();
    AisNode& entities = config.GetChildren()[4];
    AisNode& brains = config.GetChildren()[5];
    // Both the attribute tag and the referenced name are matched ignoring case: "AGENT" and "go"
    // resolve to agent Go.
    brains.Element("Brain", "CaseBrain").Attribute("Class", "CTestBrain").Attribute("AGENT", "go");
    brains.Element("Brain", "EmptyRef").Attribute("Class", "CTestBrain").Attribute("Agent", "");
    brains.Element("Brain", "LostService").Attribute("Class", "CTestBrain").Attribute("Service", "Nowhere");
    brains.Element("Brain", "Bare");
    entities.Element("Entity", "LowerTag").Attribute("Class", "CTestEntity").Attribute("brain", "casebrain");
    entities.Element("Entity", "EmptyRef").Attribute("Class", "CTestEntity").Attribute("Brain", "EmptyRef");
    entities.Element("Entity", "LostService").Attribute("Class", "CTestEntity").Attribute("Brain", "LostService");
    entities.Element("Entity", "UnknownBrain").Attribute("Class", "CTestEntity").Attribute("Brain", "Nope");
    // Brain is written before Class here, and the dump still puts the Brain block after the
    // entity's other attributes.
    entities.Element("Entity", "Bare").Attribute("Brain", "Bare").Attribute("Class", "CTestEntity");
    ASSERT_NE(MakeWorld(config), nullptr);

    const struct { const char* entity; const char* dump; } cases[] = {
        {"LOWERTAG",
         "-\n  Class =CTestEntity\n  Brain\n    Class =CTestBrain\n    Agent name=Go =Go\n"
         "      Class =CTestAgent\n      Speed =1\n"},
        {"EmptyRef", nullptr},
        {"LostService", nullptr},
        {"UnknownBrain", nullptr},
        {"Bare", "-\n  Class =CTestEntity\n  Brain\n"},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CXmlNode* merged = AiGetEntityConfig(world, c.entity);
        if (c.dump == nullptr) {
            EXPECT_EQ(merged, nullptr) << (c.entity ? c.entity : "(null)");
        } else {
            EXPECT_EQ(aihost::DumpTree(merged), c.dump) << c.entity;
        }
        // Null results are passed to AiFreeConfig as well, the same as real trees.
        AiFreeConfig(merged);
    }
}

}  // namespace
}  // namespace Tavo
