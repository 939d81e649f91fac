// The flee agent on the walled grid: path scores, the exploration's worked
// cases, fleeing a danger frame by frame until it cannot see the entity, a
// graph without any vertex to flee to, and dangers that leave the world.
#include "ai/agents/flee_agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/core/brains/action.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/engine/world.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/agents/agent_world.h"

namespace Tavo {
namespace {

class FleeAgentTest : public agentworld::AgentWorldTest {
protected:
    void SetUp() override { ASSERT_TRUE(MakeAgentWorld()); }

    CSpatialGraph* Grid() const { return GetWorldGraphManager()->FindGraph("Grid"); }
    CGraphVertex* At(int x, int z) const { return Grid()->GetVertex(5 * z + x); }

    CFleeAgent* MakeFleer(CEntity* entity, agentworld::Keys keys = {}) {
        keys.insert(keys.begin(), {"Graph", "Grid"});
        return Make<CFleeAgent>(entity, "CFleeAgent", keys);
    }
};

TEST_F(FleeAgentTest, PathScoresAndTheWorkedExplorations) {
    CEntity* fleer = Spawn("fleer", CVec3(2, 0, 3));
    auto* agent = MakeFleer(fleer, {{"PathLength", "1"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_FLOAT_EQ(agent->ScorePath(0, 6.0f, 2), 2.0f);
    EXPECT_FLOAT_EQ(agent->ScorePath(1, 6.0f, 2), 2.0f / 11.0f);
    EXPECT_FLOAT_EQ(agent->ScorePath(2, 6.0f, 0), 6.0f / 21.0f);
    // One point at (2, 4): from (2, 3), s0 = 1. (2, 2) scores (1 + 2) / 2;
    // (1, 3) would score (1 + 1.414) / 2 but its edge passes beside the
    // point: / 11.
    ASSERT_TRUE(agent->AddPointToFlee(CVec3(2, 0, 4)));
    CGraphVertex* best = nullptr;
    EXPECT_FLOAT_EQ(agent->Explore(At(2, 3), 0, 0, 1.0f, best), 1.5f);
    EXPECT_EQ(best, At(2, 2));
    // A point the start is already farthest from: the start itself wins.
    agent->ClearDangers();
    ASSERT_TRUE(agent->AddPointToFlee(CVec3(4, 0, 0)));
    const float s0 = std::sqrt(32.0f);
    best = nullptr;
    CGraphVertex* start = At(0, 4);
    EXPECT_FLOAT_EQ(agent->Explore(start, 0, 0, s0, best), s0);
    EXPECT_EQ(best, start);
}

TEST_F(FleeAgentTest, PathLengthZeroStaysAtTheStartVertex) {
    // A negative length explores no edge either.
    for (const char* length : {"0", "-1"}) {
        CEntity* fleer = Spawn(std::string("fleer") + length, CVec3(2.1f, 0, 3.1f));
        auto* agent = MakeFleer(fleer, {{"PathLength", length}});
        ASSERT_NE(agent, nullptr);
        ASSERT_TRUE(agent->AddPointToFlee(CVec3(2, 0, 4)));
        ASSERT_TRUE(agent->Prepare());
        ASSERT_TRUE(Frame(*agent));
        EXPECT_EQ(agent->GetStartVertex(), At(2, 3));
        EXPECT_EQ(agent->GetDestinationVertex(), At(2, 3));
        world->RemoveEntity(fleer);
    }
}

TEST_F(FleeAgentTest, TheStartVertexIsKeptUntilTheEntityMovedMoreThanAMetre) {
    CEntity* fleer = Spawn("fleer", CVec3(2.1f, 0, 3.1f));
    auto* agent = MakeFleer(fleer, {{"PathLength", "0"}, {"ComputeDestInterval", "0"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddPointToFlee(CVec3(2, 0, 0)));
    ASSERT_TRUE(Frame(*agent));
    ASSERT_EQ(agent->GetStartVertex(), At(2, 3));
    // 0.9 m on, (3, 3) is nearer, but the start vertex stays.
    Body(fleer).position = CVec3(3.0f, 0, 3.1f);
    ASSERT_TRUE(Frame(*agent));
    EXPECT_EQ(agent->GetStartVertex(), At(2, 3));
    // Beyond a metre from where it was chosen: chosen again.
    Body(fleer).position = CVec3(3.2f, 0, 3.1f);
    ASSERT_TRUE(Frame(*agent));
    EXPECT_EQ(agent->GetStartVertex(), At(3, 3));
}

TEST_F(FleeAgentTest, PassesNearIsBesideTheSegmentNotBeyondItsEnds) {
    CEntity* fleer = Spawn("fleer", CVec3(0, 0, 3));
    auto* agent = MakeFleer(fleer);
    ASSERT_NE(agent, nullptr);
    struct Case {
        CVec3 a, b, x;
        bool near;
    };
    const Case cases[] = {
        {CVec3(0, 0, 0), CVec3(4, 0, 0), CVec3(2, 0, 1.9f), true},
        {CVec3(0, 0, 0), CVec3(4, 0, 0), CVec3(2, 0, 2.1f), false},
        {CVec3(0, 0, 0), CVec3(4, 0, 0), CVec3(-0.5f, 0, 0), false},  // before the start
        {CVec3(0, 0, 0), CVec3(4, 0, 0), CVec3(4.5f, 0, 0), false},   // past the end
        {CVec3(0, 0, 0), CVec3(4, 0, 0), CVec3(3, 0, 0), true},       // on it
        {CVec3(1, 0, 1), CVec3(1, 0, 1), CVec3(1, 0, 2), true},       // an edge of no length
        {CVec3(1, 0, 1), CVec3(1, 0, 1), CVec3(1, 0, 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(agent->PassesNear(c.a, c.b, c.x), c.near) << c.x.x << " " << c.x.z;
}

TEST_F(FleeAgentTest, TheFleerRunsAroundTheWallAndStopsWhereTheDangerCannotSeeIt) {
    CEntity* fleer = Spawn("fleer", CVec3(1, 0, 1));
    auto* agent = MakeFleer(fleer, {{"StopWhenHidden", "yes"}, {"ComputeDestInterval", "0.5"}});
    ASSERT_NE(agent, nullptr);
    // Far enough that the edges out of (1, 1) do not pass beside it.
    const CVec3 danger(0, 1.6f, -1);
    ASSERT_TRUE(agent->AddPointToFlee(danger));
    ASSERT_TRUE(agent->Prepare());
    ASSERT_TRUE(IsSegmentClear(Body(fleer).position, danger, fleer, 1));
    int hiddenAt = -1;
    for (int frame = 0; frame < 900 && hiddenAt < 0; ++frame) {
        ASSERT_TRUE(Frame(*agent)) << frame;
        const CVec3& p = Body(fleer).position;
        EXPECT_FALSE(p.x > wall.min.x && p.x < wall.max.x && p.z > wall.min.z && p.z < wall.max.z);
        if (!agent->IsSeen()) hiddenAt = frame;
    }
    ASSERT_GE(hiddenAt, 0);
    for (int frame = 0; frame < 30; ++frame) ASSERT_TRUE(Frame(*agent));
    EXPECT_FALSE(agent->IsSeen());
    EXPECT_FALSE(IsSegmentClear(Body(fleer).position, danger, fleer, 1));
    EXPECT_EQ(Body(fleer).speed, 0.0f);
    EXPECT_GT(Body(fleer).position.z, 1.5f);  // behind the wall
}

TEST_F(FleeAgentTest, WithoutStoppingItKeepsTheFarthestPlaceByGraphDistance) {
    // Two metres away: no edge out of the start passes beside it.
    CEntity* fleer = Spawn("fleer", CVec3(2, 0, 4));
    CEntity* chaser = Spawn("chaser", CVec3(0, 0, 4));
    auto* agent = MakeFleer(fleer, {{"StopWhenHidden", "No"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddEntityToFlee(chaser));
    const float before = agentworld::FlatDistance(Body(fleer).position, Body(chaser).position);
    for (int frame = 0; frame < 600; ++frame) ASSERT_TRUE(Frame(*agent));
    EXPECT_GT(agentworld::FlatDistance(Body(fleer).position, Body(chaser).position), before + 1.5f);
    EXPECT_TRUE(agent->IsDestinationValid());
    // The entity to flee leaves the world: forgotten, and no danger is left.
    ASSERT_TRUE(world->RemoveEntity(chaser));
    EXPECT_EQ(agent->GetEntitiesToFlee().GetCount(), 0);
    EXPECT_FALSE(agent->Prepare());
}

TEST_F(FleeAgentTest, AGraphWithoutAVertexToFleeToLeavesTheEntityStanding) {
    CEntity* fleer = Spawn("fleer", CVec3(1, 0, 3));
    Body(fleer).speed = 1.0f;
    auto* agent = MakeFleer(fleer);
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddPointToFlee(CVec3(0, 0, 3)));
    CSpatialGraph empty;
    agent->SetGraph(&empty);
    ASSERT_TRUE(Frame(*agent));
    EXPECT_FALSE(agent->IsDestinationValid());
    EXPECT_EQ(agent->GetStartVertex(), nullptr);
    EXPECT_EQ(Body(fleer).speed, 0.0f);
    // One vertex and no edge out of it: nothing to start from either.
    CSpatialGraph lone;
    ASSERT_NE(lone.AddVertexAt(CVec3(1, 0, 3)), nullptr);
    agent->SetGraph(&lone);
    for (int frame = 0; frame < 40; ++frame) ASSERT_TRUE(Frame(*agent));
    EXPECT_FALSE(agent->IsDestinationValid());
}

TEST_F(FleeAgentTest, ALongPathLengthExploresABoundedNumberOfPathEnds) {
    // (out-degree)^PathLength paths: without a bound, 1000 would never end
    // and 12 would take seconds each time.
    for (const char* length : {"12", "1000", "2147483647"}) {
        CEntity* fleer = Spawn(std::string("fleer") + length, CVec3(2.1f, 0, 3.1f));
        auto* agent = MakeFleer(fleer, {{"PathLength", length}, {"ComputeDestInterval", "0"}});
        ASSERT_NE(agent, nullptr);
        ASSERT_TRUE(agent->AddPointToFlee(CVec3(2, 0, 4)));
        ASSERT_TRUE(agent->Prepare());
        ASSERT_TRUE(Frame(*agent));
        EXPECT_EQ(agent->GetExploredCount(), CFleeAgent::kMaxExploredVertices) << length;
        EXPECT_TRUE(agent->IsDestinationValid()) << length;
        world->RemoveEntity(fleer);
    }
}

TEST_F(FleeAgentTest, TheDestinationIsExploredAtMostOncePerInterval) {
    CEntity* fleer = Spawn("fleer", CVec3(2.1f, 0, 3.1f));
    auto* agent = MakeFleer(fleer, {{"ComputeDestInterval", "0.5"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddPointToFlee(CVec3(2, 0, 4)));
    ASSERT_TRUE(agent->Prepare());
    // 90 frames of 1/30 s: 3 s, so at most 6 explorations after the first.
    for (int frame = 0; frame < 90; ++frame) Frame(*agent);
    EXPECT_GE(agent->GetExplorationCount(), 5);
    EXPECT_LE(agent->GetExplorationCount(), 7);
}

TEST_F(FleeAgentTest, Configuration) {
    CEntity* fleer = Spawn("fleer", CVec3(1, 0, 3));
    for (const auto& [text, stops] : {std::pair{"No", false}, std::pair{"nO", false}, std::pair{"NO", false},
                                      std::pair{"yes", true}, std::pair{"0", true}}) {
        auto* agent = MakeFleer(fleer, {{"StopWhenHidden", text}});
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->GetStopWhenHidden(), stops) << text;
    }
    EXPECT_EQ(MakeAgent(fleer, "CFleeAgent", {{"Graph", "nosuchgraph"}}), nullptr);
    EXPECT_EQ(MakeAgent(fleer, "CFleeAgent", {{"ComputeDestInterval", "nan"}}), nullptr);
    EXPECT_EQ(MakeAgent(fleer, "CFleeAgent", {{"Colour", "red"}}), nullptr);
    EXPECT_EQ(MakeAgent(fleer, "CFleeAgent", {}, nullptr, true, false), nullptr);
    auto* small = MakeFleer(fleer, {{"MaxPointsToFlee", "1"}, {"MaxEntitiesToFlee", "0"}, {"PathLength", "3"}});
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetPathLength(), 3);
    EXPECT_FALSE(small->Prepare());  // nothing to flee
    EXPECT_TRUE(small->AddPointToFlee(CVec3()));
    EXPECT_FALSE(small->AddPointToFlee(CVec3()));
    EXPECT_FALSE(small->AddEntityToFlee(fleer));
    EXPECT_TRUE(small->Prepare());
    auto* noGraph = Make<CFleeAgent>(fleer, "CFleeAgent");
    ASSERT_NE(noGraph, nullptr);
    EXPECT_TRUE(noGraph->AddPointToFlee(CVec3()));
    EXPECT_FALSE(noGraph->Prepare());
    EXPECT_EQ(noGraph->GetComputeInterval(), 1.0f);
    EXPECT_EQ(noGraph->GetPathLength(), 2);
}

}  // namespace
}  // namespace Tavo
