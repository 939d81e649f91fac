// The engine's lifecycle as a host lives it: start, a world that fails or
// is made, entities that leave during a frame, a world destroyed, the engine
// shut down and started again.
#include <cstddef>
#include <string>
#include <vector>

#include "ai/core/config/ais_file_reader.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

// A team whose RemoveMember forgets to reach the base; after many calls it
// gives in, so that a walk that waits for it cannot hang the test.
class CDeafTeam : public CTeam {
public:
    using CTeam::CTeam;
    const CTeamDescriptor* GetClass() const override;
    void RemoveMember(CEntity* entity) override {
        if (++removeCalls > 100) CTeam::RemoveMember(entity);
    }
    int removeCalls = 0;
};
CTeam* MakeDeafTeam(int capacity, const char* name) { return new CDeafTeam(capacity, name); }
const CTeamDescriptor gDeafTeam("CDeafTeamForTest", MakeDeafTeam, &CTeam::Descriptor());
const CTeamDescriptor* CDeafTeam::GetClass() const { return &gDeafTeam; }

class EngineLifecycleTest : public aihost::AiHostTest {
protected:
    // Entities with and without brain, a team of each kind, a timed task,
    // a world service and a raw-data block.
    static AisNode FullConfig() {
        AisNode config = BasicConfig();
        AisNode& timing = config.Element("TimeMgt");
        timing.Element("Aperiodic", "CTestAgent::Plan").Attribute("MaxCall", "2").Attribute("Tpf", "5");
        timing.Element("Periodic", "Check").Attribute("Period", "100");
        config.Element("GlobalServices").Attribute("Service", "Log");
        config.Element("Services").Element("Service", "Log").Attribute("Class", "CTestWorldService");
        AisNode& entities = config.Element("Entities");
        entities.Element("Entity", "Walker").Attribute("Class", "CTestEntity").Attribute("Brain", "Walk")
            .Attribute("ActionClass", "CTestActionClass");
        entities.Element("Entity", "Plain").Attribute("Class", "CTestEntity");
        config.Element("Brains").Element("Brain", "Walk").Attribute("Class", "CTestBrain").Attribute("Agent", "Go");
        config.Element("Agents").Element("Agent", "Go").Attribute("Class", "CTestAgent").Attribute("Speed", "1")
            .Attribute("Task", "CTestAgent::Plan");
        AisNode& teams = config.Element("Teams");
        teams.Element("Team", "Red").Attribute("Class", "CTeam");
        teams.Element("Team", "Deaf").Attribute("Class", "CDeafTeamForTest");
        config.Element("Graph", "Level").RawData({1, 2, 3, 4});
        return config;
    }

    CEntity* Spawn(aihost::HostBody& body, const char* definition, bool add = true) {
        CEntity* entity = CreateFromDefinition(definition, body.label.c_str(), &body);
        if (entity != nullptr && add && !AiAddEntity(world, entity)) return nullptr;
        return entity;
    }

    CTeam* MakeTeam(const char* definition) {
        CXmlNode* tree = AiGetTeamConfig(world, definition);
        CTeam* team = AiCreateTeam(tree, 4, definition);
        AiFreeConfig(tree);
        return team;
    }
};

// Nothing makes a time manager but a world: asked for before the world
// exists there is none, and the world's own one has the world's sizes.
TEST_F(EngineLifecycleTest, TheWorldMakesAndOwnsItsTimeManager) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetTimeManager(), nullptr);
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    CTimeManager* time = GetTimeManager();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time, world->GetTimeManager());
    EXPECT_EQ(time->GetAperiodicCapacity(), 1);
    EXPECT_EQ(time->GetPeriodicCapacity(), 1);
    aihost::HostBody body;
    body.label = "w";
    ASSERT_NE(Spawn(body, "Walker"), nullptr);
    AiUpdateWorld(world);
    EXPECT_EQ(body.applies, 1);  // its brain thought
    EXPECT_EQ(GetEntitySlot(world->FindEntity("w")), 0);
}

// A world that fails after making its time manager takes it along; nothing
// can reach a manager built on the failed world's entity list afterwards.
TEST_F(EngineLifecycleTest, AFailedWorldLeavesNoTimeManagerBehind) {
    ASSERT_TRUE(Start());
    AisNode config = FullConfig();
    AisNode noTpf = AisNode::MakeElement("AIConfig");
    noTpf.Attribute("MaxEntity", "4").Attribute("OneMeter", "1");
    noTpf.Element("TimeMgt").Element("Aperiodic", "A").Attribute("MaxCall", "1");
    Load(noTpf);
    EXPECT_EQ(AiCreateWorld(root, 0), nullptr);
    CTimeManager* time = GetTimeManager();
    EXPECT_EQ(time, nullptr);
    if (time != nullptr) {  // reading through the freed list is what must never happen
        time->StartFrame();
        time->NextEntity();
    }
    // A world made afterwards has a manager of its own sizes.
    ASSERT_NE(MakeWorld(config), nullptr);
    ASSERT_NE(GetTimeManager(), nullptr);
    EXPECT_EQ(GetTimeManager()->GetAperiodicCapacity(), 1);
}

// Entities that leave the world in their own Update: the frame goes on with
// the next entity.
TEST_F(EngineLifecycleTest, AnEntityLeavingInItsOwnUpdateDoesNotStopTheFrame) {
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    aihost::HostBody bodies[4];
    const char* labels[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        bodies[i].label = labels[i];
        ASSERT_NE(Spawn(bodies[i], "Plain"), nullptr);
    }
    bodies[1].leaveOnUpdate = true;  // in the middle
    bodies[3].leaveOnUpdate = true;  // the last one
    aihost::EventLog().clear();
    AiUpdateWorld(world);
    const std::vector<std::string> expected = {"update:a", "update:b", "update:c", "update:d",
                                               "service:Log"};
    EXPECT_EQ(aihost::EventLog(), expected);
    EXPECT_EQ(world->GetEntities()->GetCount(), 2u);
    EXPECT_EQ(world->FindEntity("b"), nullptr);
    bodies[0].leaveOnUpdate = true;  // the first one
    AiUpdateWorld(world);
    EXPECT_EQ(bodies[2].updates, 2);
    EXPECT_EQ(world->GetEntities()->GetCount(), 1u);
}

// An entity that takes others out of the world in its Update: the frame
// goes on with the entities still in the world, in list order.
TEST_F(EngineLifecycleTest, EntitiesTakenOutByAnotherUpdateAreSkipped) {
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    aihost::HostBody bodies[5];
    CEntity* entities[5] = {};
    const char* labels[5] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        bodies[i].label = labels[i];
        entities[i] = Spawn(bodies[i], "Plain");
        ASSERT_NE(entities[i], nullptr);
    }
    bodies[0].removeOnUpdate = entities[1];  // the next one
    bodies[2].removeOnUpdate = entities[0];  // an earlier one
    aihost::EventLog().clear();
    AiUpdateWorld(world);
    std::vector<std::string> expected = {"update:a", "update:c", "update:d", "update:e",
                                         "service:Log"};
    EXPECT_EQ(aihost::EventLog(), expected);
    EXPECT_EQ(world->GetEntities()->GetCount(), 3u);
    // Taking itself and the next one out leaves nothing of the walk to follow.
    bodies[2].removeOnUpdate = entities[3];
    bodies[2].leaveOnUpdate = true;
    aihost::EventLog().clear();
    AiUpdateWorld(world);
    expected = {"update:c", "service:Log"};
    EXPECT_EQ(aihost::EventLog(), expected);
    EXPECT_EQ(world->GetEntities()->GetCount(), 1u);
    AiUpdateWorld(world);
    EXPECT_EQ(bodies[4].updates, 2);
}

// A second start is refused while the engine runs: the world keeps its only
// slot and stays current.
TEST_F(EngineLifecycleTest, ASecondStartIsRefusedWhileTheEngineRuns) {
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    EXPECT_FALSE(AiInit(aihost::MakeHostInterface()));
    EXPECT_TRUE(IsAiEngineInitialised());
    EXPECT_EQ(CreateWorld(root, nullptr), nullptr);
    EXPECT_EQ(GetWorld(), world);
    EXPECT_EQ(GetWorldCount(), 1);
    // After a shutdown the engine starts again, with a fresh world slot.
    ShutDown();
    EXPECT_FALSE(IsAiEngineInitialised());
    EXPECT_EQ(GetWorld(), nullptr);
    EXPECT_EQ(GetWorldCount(), 0);
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    EXPECT_EQ(world->GetIndex(), 0);
}

// Destroying the world gives back everything it owns: teams, entities in
// the world and outside it, services, the time manager and the callback
// tables; the engine forgets it.
TEST_F(EngineLifecycleTest, DestroyingTheWorldReleasesAllItOwns) {
    ASSERT_TRUE(Start());
    Load(FullConfig());
    const std::size_t liveBeforeWorld = aihost::Memory().liveBlocks;
    world = AiCreateWorld(root, 0);
    ASSERT_NE(world, nullptr);
    CTeam* red = MakeTeam("Red");
    CTeam* deaf = MakeTeam("Deaf");
    ASSERT_TRUE(red && deaf);
    aihost::HostBody inside, outside, member;
    inside.label = "inside";
    outside.label = "outside";
    member.label = "member";
    CEntity* walker = Spawn(inside, "Walker");
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(Spawn(outside, "Plain", false), nullptr);
    CEntity* both = Spawn(member, "Plain");
    ASSERT_TRUE(AiAddTeamMember(red, both));
    ASSERT_TRUE(AiAddTeamMember(deaf, both));
    ASSERT_TRUE(AiAddTeamMember(red, walker));
    int removed = 0;
    AddEntityRemovedCallback([](CEntity*, void* count) { ++*static_cast<int*>(count); }, &removed);
    AddEntityAddedCallback([](CEntity*, void*) {}, nullptr);
    AiUpdateWorld(world);
    EXPECT_GT(aihost::Memory().liveBlocks, liveBeforeWorld);

    delete world;
    world = nullptr;
    EXPECT_EQ(aihost::Memory().liveBlocks, liveBeforeWorld);
    EXPECT_EQ(removed, 2);  // the two entities that were in the world
    EXPECT_EQ(GetWorld(), nullptr);
    EXPECT_EQ(GetTimeManager(), nullptr);
    EXPECT_EQ(GetGlobalEntityPool()->GetCount(), 0u);
    EXPECT_EQ(AddEntityAddedCallback([](CEntity*, void*) {}, nullptr), 1);  // tables were emptied
    ReleaseEntityCallbacks();
    // The slot is free again.
    world = AiCreateWorld(root, 0);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(GetWorld(), world);
}

// A team class whose RemoveMember does not reach the base still loses the
// entity when the entity leaves the world or is destroyed, on both sides.
TEST_F(EngineLifecycleTest, ATeamThatIgnoresRemovalStillLosesTheEntity) {
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    auto* deaf = static_cast<CDeafTeam*>(MakeTeam("Deaf"));
    CTeam* red = MakeTeam("Red");
    ASSERT_TRUE(deaf && red);
    aihost::HostBody a, b;
    a.label = "a";
    b.label = "b";
    CEntity* leaving = Spawn(a, "Plain");
    CEntity* destroyed = Spawn(b, "Plain");
    for (CEntity* entity : {leaving, destroyed}) {
        ASSERT_TRUE(AiAddTeamMember(deaf, entity));
        ASSERT_TRUE(AiAddTeamMember(red, entity));
    }
    EXPECT_TRUE(AiRemoveEntity(world, leaving));
    EXPECT_EQ(deaf->removeCalls, 1);
    EXPECT_EQ(leaving->GetTeams()->GetCount(), 0u);
    EXPECT_EQ(deaf->GetMembers()->Find(leaving), nullptr);
    EXPECT_EQ(red->GetMembers()->Find(leaving), nullptr);
    EXPECT_TRUE(DestroyEntity(destroyed));
    EXPECT_EQ(deaf->removeCalls, 2);
    EXPECT_EQ(deaf->GetMembers()->GetCount(), 0u);
    EXPECT_EQ(red->GetMembers()->GetCount(), 0u);
}

// Shutdown returns every engine-wide value to its first state.
TEST_F(EngineLifecycleTest, ShutdownReturnsTheEngineToItsFirstState) {
    ASSERT_NE(MakeWorld(FullConfig(), aihost::kGamePoolSize), nullptr);
    CXmlNode* tree = AiGetEntityConfig(world, "Plain");
    ASSERT_NE(AiCreateEntity(nullptr, tree, 0, nullptr), nullptr);  // "_0"
    AiFreeConfig(tree);
    AddEntityAddedCallback([](CEntity*, void*) {}, nullptr);
    ShutDown();
    EXPECT_FALSE(IsAiEngineInitialised());
    EXPECT_EQ(GetWorld(), nullptr);
    EXPECT_EQ(GetGlobalEntityPool(), nullptr);
    EXPECT_EQ(GetPoolAllocator(), nullptr);
    EXPECT_EQ(PeekSharedAisReader(), nullptr);
    EXPECT_EQ(GetEngineParams().maxEntities, CEngineParams{}.maxEntities);
    EXPECT_EQ(aihost::Memory().liveBlocks, liveAtStart);
    // Started again, it behaves as the first time.
    ASSERT_NE(MakeWorld(FullConfig(), aihost::kGamePoolSize), nullptr);
    EXPECT_NE(GetPoolAllocator(), nullptr);
    tree = AiGetEntityConfig(world, "Plain");
    CEntity* entity = AiCreateEntity(nullptr, tree, 0, nullptr);
    AiFreeConfig(tree);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetName(), "_0");
    EXPECT_EQ(AddEntityAddedCallback([](CEntity*, void*) {}, nullptr), 1);
}

// Every allocation of starting, loading and world creation refused in turn,
// with and without the pool, either from that allocation on or that one
// alone: each failure gives back all it took, only a refused allocation makes
// the world fail, and a world made from a completely loaded file is complete.
TEST_F(EngineLifecycleTest, AllocationFailuresLeaveNothingBehind) {
    const AisNode config = FullConfig();
    for (const bool once : {false, true}) {
        for (const std::size_t poolSize : {std::size_t{0}, aihost::kGamePoolSize}) {
            for (std::size_t k = 0;; ++k) {
                ASSERT_LT(k, 5000u) << "the sweep does not end";
                SCOPED_TRACE(testing::Message() << "once " << once << ", pool " << poolSize << ", k " << k);
                const std::size_t liveBefore = aihost::Memory().liveBlocks;
                aihost::Memory().refusals = 0;
                aihost::Memory().failOnce = once;
                aihost::Memory().failAfter = aihost::Memory().allocations + k;
                if (Start()) {
                    Load(config);
                    const bool loaded = aihost::Memory().refusals == 0;
                    const std::size_t liveBeforeCreate = aihost::Memory().liveBlocks;
                    world = AiCreateWorld(root, poolSize);
                    if (world == nullptr) {
                        EXPECT_GT(aihost::Memory().refusals, 0u);
                        EXPECT_EQ(aihost::Memory().liveBlocks, liveBeforeCreate);
                    } else if (loaded) {
                        EXPECT_EQ(world->GetEntities()->GetCapacity(), 16u);
                        ASSERT_NE(world->GetTeams(), nullptr);
                        EXPECT_EQ(world->GetTeams()->GetCapacity(), 4u);
                        ASSERT_NE(GetTimeManager(), nullptr);
                        EXPECT_EQ(GetTimeManager()->GetAperiodicCount(), 1);
                        EXPECT_EQ(GetTimeManager()->GetPeriodicCount(), 1);
                    }
                }
                const bool refused = aihost::Memory().refusals > 0;
                aihost::Memory().failAfter = static_cast<std::size_t>(-1);
                aihost::Memory().failOnce = false;
                ShutDown();
                ASSERT_EQ(aihost::Memory().liveBlocks, liveBefore);
                ASSERT_EQ(aihost::Memory().unknownFrees, 0u);
                if (!refused) break;
            }
        }
    }
}

// Shutting down an engine that never started, or twice, changes nothing and
// leaves the engine able to start again.
TEST_F(EngineLifecycleTest, ShutdownInAnyOrderIsHarmless) {
    ShutDown();
    ShutDown();
    EXPECT_FALSE(IsAiEngineInitialised());
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    delete world;
    world = nullptr;
    EXPECT_EQ(GetWorld(), nullptr);
    ShutDown();
    ShutDown();
    ASSERT_NE(MakeWorld(FullConfig()), nullptr);
    EXPECT_EQ(GetWorldCount(), 1);
}

}  // namespace
}  // namespace Tavo
