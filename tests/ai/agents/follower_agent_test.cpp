// The follower agent: its place beside or behind the leader, pulled in
// before the wall by the ray cast, and a leader walked along the open rows
// of the walled grid, followed frame by frame until it stops.
#include "ai/agents/follower_agent.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/core/brains/action.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/world.h"
#include "tests/ai/agents/agent_world.h"

namespace Tavo {
namespace {

class FollowerAgentTest : public agentworld::AgentWorldTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeAgentWorld());
        leader = Spawn("leader", CVec3(2, 0, 3));
        follower = Spawn("follower", CVec3(0, 0, 3));
    }

    CFollowerAgent* MakeFollower(agentworld::Keys keys) {
        keys.insert(keys.begin(), {"EntityToFollow", "leader"});
        return Make<CFollowerAgent>(follower, "CFollowerAgent", keys);
    }

    CEntity* leader = nullptr;
    CEntity* follower = nullptr;
};

TEST_F(FollowerAgentTest, ThePlaceIsPulledInBeforeTheWallByHalfTheWidth) {
    struct Case {
        const char* name;
        CVec3 leaderAt;
        float heading;
        float width;
        const char* distance;
        const char* angle;
        float real;
        CVec3 goal;
    };
    const Case cases[] = {
        // Facing +z, the place behind is towards the wall at z = 1.6.
        {"wall 0.5 behind", CVec3(2, 0, 2.1f), 0, 0.6f, "3", "180", 0.2f, CVec3(2, 0, 1.9f)},
        {"wall nearer than half the width", CVec3(2, 0, 1.8f), 0, 0.6f, "3", "180", 0.0f, CVec3(2, 0, 1.8f)},
        {"nothing behind", CVec3(2, 0, 4), 180, 0.5f, "3", "180", 3.0f, CVec3(2, 0, 7)},
        {"beside", CVec3(2, 0, 3), 0, 0.5f, "1", "90", 1.0f, CVec3(3, 0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body(leader).position = c.leaderAt;
        Body(leader).heading = c.heading;
        AttributeOf<CEntityWidth>(follower)->value = c.width;
        auto* agent = MakeFollower({{"DistFromEntity", c.distance}, {"AngleFromEntity", c.angle}});
        ASSERT_NE(agent, nullptr);
        ASSERT_TRUE(agent->Prepare());
        StartFrame();
        agent->UpdateGoal();
        EXPECT_TRUE(agent->IsDistanceMeasured());
        EXPECT_NEAR(agent->GetRealDistance(), c.real, 1e-5f);
        EXPECT_NEAR(agent->GetGoal().x, c.goal.x, 1e-5f);
        EXPECT_NEAR(agent->GetGoal().z, c.goal.z, 1e-5f);
        if (c.real == 3.0f) {
            EXPECT_EQ(agent->GetRealDistance(), 3.0f);
        }
    }
}

TEST_F(FollowerAgentTest, DistanceZeroTakesTheLeadersPositionWithoutACast) {
    auto* agent = MakeFollower({{"DistFromEntity", "0"}});
    ASSERT_NE(agent, nullptr);
    const int casts = aihost::World().rayCasts;
    StartFrame();
    agent->UpdateGoal();
    EXPECT_EQ(aihost::World().rayCasts, casts);
    EXPECT_EQ(agent->GetGoal().x, 2.0f);
    EXPECT_EQ(agent->GetGoal().z, 3.0f);
}

TEST_F(FollowerAgentTest, CastsComeAtMostEveryTenthOfASecondAndNotForAStillLeader) {
    auto* agent = MakeFollower({});
    ASSERT_NE(agent, nullptr);
    const int before = aihost::World().rayCasts;
    StartFrame();
    agent->UpdateGoal();
    EXPECT_EQ(aihost::World().rayCasts, before + 1);
    // The leader stands: no new cast, however long.
    for (int i = 0; i < 10; ++i) StartFrame(), agent->UpdateGoal();
    EXPECT_EQ(aihost::World().rayCasts, before + 1);
    // The leader moves every frame: a cast only once 0.1 s has passed, the
    // goal follows the leader every frame with the last measured distance.
    int casts = aihost::World().rayCasts;
    int measured = 0;
    for (int i = 0; i < 9; ++i) {
        Body(leader).position.x += 0.01f;
        StartFrame();
        agent->UpdateGoal();
        EXPECT_NEAR(agent->GetGoal().x, Body(leader).position.x, 1e-4f);
        measured += agent->IsDistanceMeasured() ? 1 : 0;
    }
    EXPECT_EQ(aihost::World().rayCasts - casts, measured);
    EXPECT_GE(measured, 2);
    EXPECT_LE(measured, 3);
}

TEST_F(FollowerAgentTest, TheFollowerKeepsItsDistanceBehindAWalkingLeaderAndStopsWithIt) {
    Body(leader).position = CVec3(0.5f, 0, 3);
    Body(leader).heading = 90;  // along +x
    Body(follower).position = CVec3(0, 0, 4);
    auto* agent = MakeFollower({{"DistFromEntity", "1"}});
    ASSERT_NE(agent, nullptr);
    float farthest = 0;
    for (int frame = 0; frame < 300; ++frame) {
        // The leader walks at 0.6 m/s for 5 s, then stands.
        if (frame < 150) Body(leader).position.x += 0.6f * agentworld::kFrame;
        ASSERT_TRUE(Frame(*agent)) << frame;
        if (frame > 60) farthest = std::fmax(farthest, agentworld::FlatDistance(Body(leader).position, Body(follower).position));
    }
    EXPECT_LT(farthest, 2.0f);
    // Stopped where the leader wants it, 1 m behind, within what the path
    // finder allows: a goal is asked again only once it moved 0.5 m from the
    // last one asked, and arrival is 0.3 m from that.
    const CVec3 place(Body(leader).position.x - 1.0f, 0, 3);
    EXPECT_LT(agentworld::FlatDistance(Body(follower).position, place), 0.8f);
    EXPECT_LT(Body(follower).position.x, place.x);
    EXPECT_EQ(Body(follower).speed, 0.0f);
    const CVec3 rest = Body(follower).position;
    for (int frame = 0; frame < 30; ++frame) ASSERT_TRUE(Frame(*agent));
    EXPECT_LT(agentworld::FlatDistance(Body(follower).position, rest), 0.01f);
}

TEST_F(FollowerAgentTest, ALeaderThatLeavesTheWorldLeavesTheFollowerInactive) {
    auto* agent = MakeFollower({});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(Frame(*agent));
    ASSERT_TRUE(world->RemoveEntity(leader));
    EXPECT_EQ(agent->GetLeader(), nullptr);
    EXPECT_FALSE(agent->Prepare());
    EXPECT_FALSE(Frame(*agent));
}

TEST_F(FollowerAgentTest, Configuration) {
    auto* nobody = Make<CFollowerAgent>(follower, "CFollowerAgent", {{"EntityToFollow", "nobody"}});
    ASSERT_NE(nobody, nullptr);  // accepted, with no leader
    EXPECT_FALSE(nobody->Prepare());
    EXPECT_FALSE(nobody->ThinkStep());
    EXPECT_EQ(MakeAgent(follower, "CFollowerAgent", {{"Graph", "Grid"}}), nullptr);
    EXPECT_EQ(MakeAgent(follower, "CFollowerAgent", {{"DistFromEntity", "inf"}}), nullptr);
    EXPECT_EQ(MakeAgent(follower, "CFollowerAgent", {}, nullptr, false, true), nullptr);
    auto* agent = MakeFollower({{"DistFromEntity", "-1"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_FALSE(agent->Prepare());
    auto* defaults = MakeFollower({});
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->GetDistFromEntity(), 1.0f);
    EXPECT_EQ(defaults->GetAngleFromEntity(), 180.0f);
    EXPECT_EQ(defaults->GetRealDistance(), 1.0f);
    EXPECT_TRUE(defaults->HasTask());
}

}  // namespace
}  // namespace Tavo
