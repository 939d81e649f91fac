// The go-to and wander agents driving a test entity through the walled grid
// with the brain's path finder, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/agents/goto_agent.h"
#include "ai/agents/wander_agent.h"
#include "ai/core/brains/action.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/path_finder/path_finder.h"
#include "platform/crt/rand.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/pathfinding/grid_world.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

// One frame lasts 1/30 s; both the body's integration step and the clock's advance use it, so 400
// frames come to about 13.3 s of movement.
constexpr float kAgentFrame = 1.0f / 30.0f;

// The fixture builds the grid world with its wall, a test entity bound to a host body, and a brain
// configuration holding a path-finder service on the grid; each test then adds one agent to that
// configuration through MakeBrain.
class RoamingAgentTest : public aihost::AiHostTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        qfais::AisNode root = BasicConfig();
        ASSERT_TRUE(gridworld::AddGridWorld(root, false));
        world = MakeWorld(root);
        ASSERT_NE(world, nullptr);
        wall = gridworld::AddGridWall();
        body.dt = kAgentFrame;
        entity = std::make_unique<aihost::CTestEntity>("walker", &body);
        ASSERT_TRUE(world->AddEntity(entity.get()));
        entity->Update();
        // At 2 m/s the body covers about 0.067 m per frame; the casts assume these attributes
        // exist on the entity once it is added.
        static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityMaxSpeed::Descriptor()))->value = 2.0f;
        static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityWidth::Descriptor()))->value = 0.3f;
        node = std::make_unique<CXmlNode>();
        AddConfigChild(node.get(), nullptr, "Class", "CTestBrain");
        CXmlNode* finder = AddConfigChild(node.get(), "Finder", "Service", "Finder");
        AddConfigChild(finder, nullptr, "Class", "CPathFinder");
        AddConfigChild(finder, nullptr, "Graph", "Grid");
        // The path finder counts arrival within 0.3 m of its goal, which is why the tests below
        // allow 0.75 m around the destination.
        AddConfigChild(finder, nullptr, "DistStop", "0.3");
        // The wanderer's random draws depend on this seed, so every run picks the same
        // destinations.
        qfcrt::srand(7);
    }
    void TearDown() override {
        // The brain was built on the entity, so it is destroyed before the entity leaves the world
        // and is freed.
        brain.reset();
        if (world != nullptr && entity != nullptr) world->RemoveEntity(entity.get());
        entity.reset();
        node.reset();
    }

    // The brain with one agent of the class and its configuration.
    template <class Agent>
    Agent* MakeBrain(const char* agentClass, std::vector<std::pair<const char*, const char*>> keys = {}) {
        // Each call appends another agent child to the same node, so a second call on it would
        // make two agents and fail the count check below.
        CXmlNode* agent = AddConfigChild(node.get(), "Agent", "Agent", "Agent");
        AddConfigChild(agent, nullptr, "Class", agentClass);
        for (const auto& [key, value] : keys) AddConfigChild(agent, nullptr, key, value);
        brain = std::make_unique<aihost::CTestBrain>(entity.get(), &aihost::CTestActionClass::Descriptor());
        // A failed init or any agent count other than one gives nullptr, which the configuration
        // tests rely on.
        if (!brain->Init(node.get()) || brain->GetAgentCount() != 1) return nullptr;
        return static_cast<Agent*>(brain->FindAgent(&Agent::Descriptor()));
    }

    // One frame: the clock moves on, the entity refreshes, the agent
    // thinks and its actions move the body.
    template <class Agent>
    bool AgentFrame(Agent& agent) {
        // The clock moves before the frame starts so the time manager reads the new time, and the
        // entity refreshes before thinking so the agent sees its current position; the actions are
        // applied only after the think.
        aihost::Clock().now += kAgentFrame;
        world->GetTimeManager()->StartFrame();
        entity->Update();
        const bool answer = agent.ThinkStep();
        agent.GetActionClass()->Apply(entity.get());
        return answer;
    }

    bool InWall(const CVec3& p) const {
        // The bounds are strict, so a point lying exactly on the wall's edge counts as outside.
        return p.x > wall.min.x && p.x < wall.max.x && p.z > wall.min.z && p.z < wall.max.z;
    }

    CWorld* world = nullptr;
    aihost::HostBody body;
    aihost::Box wall;
    std::unique_ptr<aihost::CTestEntity> entity;
    std::unique_ptr<aihost::CTestBrain> brain;
    std::unique_ptr<CXmlNode> node;
};

// Height is ignored: (3, 5, 4) and (0, 0, 0) are 5 apart.
float FlatDistance(const CVec3& a, const CVec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST_F(RoamingAgentTest, TheGotoAgentArrivesStopsAtItsGoalAndFollowsAMovedGoal) {
    auto* agent = MakeBrain<CGotoAgent>("CGotoAgent");
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->Prepare());
    EXPECT_TRUE(agent->HasPathFinder());
    const CVec3 goal(0, 0, 4);
    agent->SetDestination(goal);
    int arrival = -1;
    for (int frame = 0; frame < 400 && arrival < 0; ++frame) {
        ASSERT_TRUE(AgentFrame(*agent));
        EXPECT_FALSE(InWall(body.position)) << body.position.x << " " << body.position.z;
        if (agent->IsReached()) arrival = frame;
    }
    ASSERT_GE(arrival, 0);
    EXPECT_LT(FlatDistance(body.position, goal), 0.75f);
    // Arrived, it stays: no coasting past the goal.
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(AgentFrame(*agent));
        // Speed must be exactly zero on every frame after arrival, not merely small.
        EXPECT_EQ(body.speed, 0.0f) << frame;
        EXPECT_LT(FlatDistance(body.position, goal), 0.75f) << frame;
    }
    // The goal moves back below the wall: a new path, a new arrival.
    const CVec3 moved(2, 0, 0);
    agent->SetDestination(moved);
    // Right after the new destination, IsReached may still report the old arrival; a frame with it
    // false must come first, and only then does a reached frame count as the new arrival.
    bool left = false;
    arrival = -1;
    for (int frame = 0; frame < 400 && arrival < 0; ++frame) {
        ASSERT_TRUE(AgentFrame(*agent));
        EXPECT_FALSE(InWall(body.position));
        left = left || !agent->IsReached();
        if (left && agent->IsReached()) arrival = frame;
    }
    ASSERT_GE(arrival, 0);
    EXPECT_LT(FlatDistance(body.position, moved), 0.75f);
}

TEST_F(RoamingAgentTest, TheGotoAgentRefusesAnyParameterAndNeedsAPathFinder) {
    // Any key in the agent's configuration, even a valid graph name, makes its init fail.
    EXPECT_EQ(MakeBrain<CGotoAgent>("CGotoAgent", {{"Graph", "Grid"}}), nullptr);
    // Without a path finder in the brain.
    aihost::CTestBrain bare(entity.get(), &aihost::CTestActionClass::Descriptor());
    CGotoAgent alone(&bare);
    CXmlNode none;
    EXPECT_FALSE(alone.Init(&none));
    EXPECT_FALSE(alone.ThinkStep());
}

TEST_F(RoamingAgentTest, TheWandererStaysOnTheGraphAndNeverEntersTheWall) {
    auto* agent = MakeBrain<CWanderAgent>("CWanderAgent", {{"Graph", "Grid"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->Prepare());
    int picks = 0;
    // Each change of the destination index counts as one new pick.
    std::int32_t last = agent->GetDestinationIndex();
    for (int frame = 0; frame < 1500; ++frame) {
        ASSERT_TRUE(AgentFrame(*agent));
        EXPECT_FALSE(InWall(body.position)) << frame;
        // The grid spans 0..4 in x and z; the radius of the roam.
        EXPECT_GT(body.position.x, -0.75f);
        EXPECT_LT(body.position.x, 4.75f);
        EXPECT_GT(body.position.z, -0.75f);
        EXPECT_LT(body.position.z, 4.75f);
        if (agent->GetDestinationIndex() != last) ++picks, last = agent->GetDestinationIndex();
    }
    // Over 1500 frames, or 50 s, at least three changes prove the wanderer arrived and drew again.
    EXPECT_GE(picks, 3);  // it arrived and chose again
}

TEST_F(RoamingAgentTest, TheWandererConfigurationAndDraws) {
    EXPECT_EQ(MakeBrain<CWanderAgent>("CWanderAgent", {{"Graph", "NoSuchGraph"}}), nullptr);
    // The old node still holds the failed agent child, so a fresh configuration without DistStop
    // is built.
    node = std::make_unique<CXmlNode>();
    AddConfigChild(node.get(), nullptr, "Class", "CTestBrain");
    CXmlNode* finder = AddConfigChild(node.get(), "Finder", "Service", "Finder");
    AddConfigChild(finder, nullptr, "Class", "CPathFinder");
    AddConfigChild(finder, nullptr, "Graph", "Grid");
    auto* agent = MakeBrain<CWanderAgent>("CWanderAgent");
    ASSERT_NE(agent, nullptr);  // made without a graph, but never prepared
    EXPECT_FALSE(agent->Prepare());
    EXPECT_FALSE(agent->ThinkStep());
    // One vertex: always index 0.
    CSpatialGraph one;
    ASSERT_NE(one.AddVertexAt(CVec3(1, 0, 1)), nullptr);
    agent->SetGraph(&one);
    // A graph set directly leaves the container at 0xFFFF.
    EXPECT_EQ(agent->GetContainer(), 0xFFFF);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(agent->PickDestination());
        EXPECT_EQ(agent->GetDestinationIndex(), 0);
        EXPECT_EQ(agent->GetDestination().x, 1.0f);
    }
    // Empty slots are drawn again; the last slot is reachable.
    CSpatialGraph sparse;
    graphtest::BuildSparse(sparse);
    agent->SetGraph(&sparse);
    // The counts are indexed by vertex index, so the vector needs one slot per index up to the
    // last.
    std::vector<int> seen(static_cast<std::size_t>(sparse.GetLastVertexIndex() + 1), 0);
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(agent->PickDestination());
        ++seen[static_cast<std::size_t>(agent->GetDestinationIndex())];
    }
    // Slots 1 and 4 of the sparse graph hold no vertex: a draw landing there is redrawn, so they
    // are never chosen.
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(seen[4], 0);
    EXPECT_GT(seen[5], 0);
    // Empty: nothing drawn, no division by zero.
    const std::int32_t kept = agent->GetDestinationIndex();
    CSpatialGraph empty;
    agent->SetGraph(&empty);
    EXPECT_FALSE(agent->PickDestination());
    EXPECT_EQ(agent->GetDestinationIndex(), kept);
}

}  // namespace
}  // namespace Tavo
