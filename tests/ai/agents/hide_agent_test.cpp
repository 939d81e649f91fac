// The hide agent on the walled grid: a danger below the wall, the wall as
// cover, frame by frame; the sweep's scores, its suspension by the time
// manager and a danger leaving the world in the middle of a sweep.
#include "ai/agents/hide_agent.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/graph/cover_claims.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/agents/agent_world.h"

namespace Tavo {
namespace {



class HideAgentTest : public agentworld::AgentWorldTest {
protected:
    void SetUp() override { ASSERT_TRUE(MakeAgentWorld(extras)); }

    CSpatialGraph* Grid() const { return GetWorldGraphManager()->FindGraph("Grid"); }

    // Whether the segment between the eyes is blocked, as the host sees it.
    static bool Blocked(const CEntity* a, const CEntity* b) {
        return !IsSegmentClear(EyePositionOf(a), EyePositionOf(b), const_cast<CEntity*>(a), 1);
    }

    bool InWall(const CVec3& p) const {
        return p.x > wall.min.x && p.x < wall.max.x && p.z > wall.min.z && p.z < wall.max.z;
    }

    // Frames until the agent reports arrival at a hidden place (or the
    // limit), checking that the entity never enters the wall.
    int RunUntilReached(CHideAgent& agent, int limit) {
        for (int frame = 0; frame < limit; ++frame) {
            Frame(agent);
            const CVec3& p = Body(agent.GetBrain()->GetEntity()).position;
            EXPECT_FALSE(InWall(p)) << p.x << " " << p.z;
            if (agent.IsReached() && agent.IsSearchIdle()) return frame;
        }
        return -1;
    }

    gridworld::Extras extras;
};

TEST_F(HideAgentTest, TheAgentTakesCoverBehindTheWallAndMovesWhenTheDangerComesAround) {
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* hider = Spawn("hider", CVec3(2, 0, 1));
    auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->Prepare());
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    EXPECT_FALSE(Blocked(danger, hider));
    ASSERT_GE(RunUntilReached(*agent, 600), 0);
    // Nearest hidden vertex from (2, 1): (2, 2), behind the wall, reached
    // around it through the gap.
    EXPECT_EQ(agent->GetDestinationIndex(), 12);
    EXPECT_TRUE(Blocked(danger, hider));
    EXPECT_LT(agentworld::FlatDistance(Body(hider).position, CVec3(2, 0, 2)), 0.75f);
    // Hidden and arrived: it stays, and no new sweep looks at other
    // vertices (only the destination's line is tested).
    int otherLines = 0;
    const CVec3 destinationEye(2.0f, 1.62f, 2.0f);
    aihost::World().onSegment = [&](const CHostPoint& from, const CHostPoint& to) {
        // The agent's tests start at the danger's eye (the entity manager's
        // at the hider's).
        if (from.x != 1.0f || from.z != 0.0f) return;
        const bool atVertex = std::fabs(to.y - 1.62f) < 1e-3f && std::fabs(to.x - std::round(to.x)) < 1e-4f &&
                              std::fabs(to.z - std::round(to.z)) < 1e-4f;
        if (atVertex && (to.x != destinationEye.x || to.z != destinationEye.z)) ++otherLines;
    };
    const CVec3 rest = Body(hider).position;
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(Frame(*agent));
        EXPECT_TRUE(agent->IsHidden()) << frame;
    }
    EXPECT_EQ(otherLines, 0);
    EXPECT_LT(agentworld::FlatDistance(Body(hider).position, rest), 0.05f);
    // Pushed while in cover, it brakes rather than coast out of it.
    Body(hider).speed = 1.0f;
    ASSERT_TRUE(Frame(*agent));
    EXPECT_EQ(Body(hider).speed, 0.0f);
    aihost::World().onSegment = nullptr;
    // The danger walks round the wall: the place is seen, the agent leaves
    // it for a vertex the wall hides again.
    Body(danger).position = CVec3(3, 0, 2.5f);
    StartFrame();
    EXPECT_FALSE(Blocked(danger, hider));
    int frames = 0;
    for (; frames < 600 && agent->GetDestinationIndex() == 12; ++frames) Frame(*agent);
    EXPECT_NE(agent->GetDestinationIndex(), 12);
    ASSERT_GE(RunUntilReached(*agent, 600), 0);
    EXPECT_TRUE(Blocked(danger, hider));
    EXPECT_LT(Body(hider).position.z, 1.5f);
}

TEST_F(HideAgentTest, ACrateTheGraphDoesNotKnowMakesTheAgentGiveUpThatCoverForAnother) {
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* hider = Spawn("hider", CVec3(2, 0, 1));
    // Across the last edge to (2, 2), the nearest cover: the path finder's
    // re-plans keep the same way, which only gets the entity stuck.
    AddCrate(CVec3(2.35f, -1, 1.7f), CVec3(2.65f, 3, 2.3f));
    auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    bool tried = false;
    int frame = 0;
    for (; frame < 900 && !(agent->IsReached() && agent->IsSearchIdle()); ++frame) {
        Frame(*agent);
        tried = tried || agent->GetDestinationIndex() == 12;
        ASSERT_FALSE(InWall(Body(hider).position));
    }
    ASSERT_LT(frame, 900) << Body(hider).position.x << " " << Body(hider).position.z;
    EXPECT_TRUE(tried);
    // Given up: the next nearest cover, (3, 2), on this side of the crate.
    EXPECT_EQ(agent->GetDestinationIndex(), 13);
    EXPECT_TRUE(Blocked(danger, hider));
    EXPECT_LT(agentworld::FlatDistance(Body(hider).position, CVec3(3, 0, 2)), 0.3f);
    // It stays there, and the given-up cover is not taken again.
    for (int more = 0; more < 90; ++more) {
        ASSERT_TRUE(Frame(*agent));
        EXPECT_EQ(agent->GetDestinationIndex(), 13) << more;
    }
    // Without a danger every step sweeps again: beside the given-up cover,
    // now the nearest vertex, the agent still leaves it out for (3, 2).
    Body(hider).position = CVec3(2.3f, 0, 2.0f);
    ASSERT_TRUE(world->RemoveEntity(danger));
    for (int more = 0; more < 30; ++more) {
        Frame(*agent);
        EXPECT_NE(agent->GetDestinationIndex(), 12) << more;
    }
    EXPECT_EQ(agent->GetDestinationIndex(), 13);
    EXPECT_EQ(agent->GetGivenUpIndex(), 12);
}

TEST_F(HideAgentTest, TwoBlockedCoversAreBothGivenUpAndNeitherIsTakenAgain) {
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* hider = Spawn("hider", CVec3(2, 0, 1));
    // The nearest cover, (2, 2), behind a crate across its last edge; the
    // next, (3, 2), walled in by four the graph does not know either.
    AddCrate(CVec3(2.35f, -1, 1.7f), CVec3(2.65f, 3, 2.3f));
    AddCrate(CVec3(2.7f, -1, 1.5f), CVec3(3.3f, 3, 1.65f));
    AddCrate(CVec3(2.7f, -1, 2.35f), CVec3(3.3f, 3, 2.5f));
    AddCrate(CVec3(2.7f, -1, 1.5f), CVec3(2.8f, 3, 2.5f));
    AddCrate(CVec3(3.2f, -1, 1.5f), CVec3(3.3f, 3, 2.5f));
    auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    int takenAfterGivingUp = 0;
    for (int frame = 0; frame < 2400; ++frame) {
        Frame(*agent);
        const std::int32_t destination = agent->GetDestinationIndex();
        if (destination != -1 && agent->IsGivenUp(destination)) ++takenAfterGivingUp;
        ASSERT_FALSE(InWall(Body(hider).position));
    }
    EXPECT_TRUE(agent->IsGivenUp(12));
    EXPECT_TRUE(agent->IsGivenUp(13));
    EXPECT_EQ(takenAfterGivingUp, 0) << "a given-up cover was taken again";
    // A reset forgets them.
    agent->Update();
    EXPECT_FALSE(agent->IsGivenUp(12));
    EXPECT_FALSE(agent->IsGivenUp(13));
}

// One soldier to a cover point: the nearest cover, (2, 2), is taken by a
// soldier who got there first, by another soldier's claim (an attack
// team's cover), or by nobody; the second hider runs for the next cover,
// (3, 2), while it is taken, and may take (2, 2) once it is given back
// (the first hider's reset, the claiming soldier leaving the world).
TEST_F(HideAgentTest, ACoverAnotherSoldierTookIsLeftToHim) {
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* first = Spawn("first", CVec3(2, 0, 1));
    CEntity* second = Spawn("second", CVec3(2.1f, 0, 1));
    CEntity* holder = Spawn("holder", CVec3(-3, 0, -3));
    auto* firstAgent = Make<CHideAgent>(first, "CHideAgent", {{"Graph", "Grid"}});
    auto* secondAgent = Make<CHideAgent>(second, "CHideAgent", {{"Graph", "Grid"}});
    ASSERT_NE(firstAgent, nullptr);
    ASSERT_NE(secondAgent, nullptr);
    ASSERT_TRUE(firstAgent->AddDangerousEntity(danger));
    ASSERT_TRUE(secondAgent->AddDangerousEntity(danger));
    // The first hider alone finds (2, 2) and holds it.
    ASSERT_GE(RunUntilReached(*firstAgent, 600), 0);
    ASSERT_EQ(firstAgent->GetDestinationIndex(), 12);
    EXPECT_EQ(CoverHolder(Grid(), 12), first);
    // The second, from nearly the same place, takes the next cover.
    ASSERT_GE(RunUntilReached(*secondAgent, 600), 0);
    EXPECT_EQ(secondAgent->GetDestinationIndex(), 13);
    EXPECT_EQ(CoverHolder(Grid(), 13), second);
    // The first hider's reset gives (2, 2) back; a claim made for another
    // soldier (as his team's cover) keeps it from the second all the same.
    firstAgent->Update();
    EXPECT_EQ(CoverHolder(Grid(), 12), nullptr);
    const int team = 0;  // any holder
    ASSERT_TRUE(ClaimCover(&team, holder, Grid(), 12));
    EXPECT_FALSE(ClaimCover(&team, first, Grid(), 12)) << "held by another";
    secondAgent->Update();
    ASSERT_TRUE(secondAgent->AddDangerousEntity(danger));
    Body(second).position = CVec3(2.1f, 0, 1);
    ASSERT_GE(RunUntilReached(*secondAgent, 600), 0);
    EXPECT_EQ(secondAgent->GetDestinationIndex(), 13);
    // The holder leaves the world: its cover is free, and taken.
    ASSERT_TRUE(world->RemoveEntity(holder));
    EXPECT_EQ(CoverHolder(Grid(), 12), nullptr);
    secondAgent->Update();
    ASSERT_TRUE(secondAgent->AddDangerousEntity(danger));
    Body(second).position = CVec3(2.1f, 0, 1);
    ASSERT_GE(RunUntilReached(*secondAgent, 600), 0);
    EXPECT_EQ(secondAgent->GetDestinationIndex(), 12);
}

// A hider lets his cover go on every way he stops hiding there: his agent
// reset, his agent gone with its brain, he himself leaving the world. After
// each, nobody holds (2, 2) and another soldier may take it.
TEST_F(HideAgentTest, ACoverIsGivenBackOnEveryWayTheHiderLetsItGo) {
    enum class Way { kReset, kAgentDestroyed, kLeavesTheWorld };
    const struct {
        const char* what;
        Way way;
    } cases[] = {
        {"agent reset", Way::kReset},
        {"agent destroyed with its brain", Way::kAgentDestroyed},
        {"hider leaves the world", Way::kLeavesTheWorld},
    };
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* other = Spawn("other", CVec3(-3, 0, -3));
    const int otherHolder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEntity* hider = Spawn(c.what, CVec3(2, 0, 1));
        auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}});
        ASSERT_NE(agent, nullptr);
        ASSERT_TRUE(agent->AddDangerousEntity(danger));
        ASSERT_GE(RunUntilReached(*agent, 600), 0);
        ASSERT_EQ(agent->GetDestinationIndex(), 12);
        ASSERT_EQ(CoverHolder(Grid(), 12), hider);
        switch (c.way) {
            case Way::kReset:
                agent->Update();
                break;
            case Way::kAgentDestroyed:
                hider->SetBrain(nullptr);
                brains.back().reset();
                break;
            case Way::kLeavesTheWorld:
                ASSERT_TRUE(world->RemoveEntity(hider));
                break;
        }
        EXPECT_EQ(CoverHolder(Grid(), 12), nullptr);
        EXPECT_TRUE(ClaimCover(&otherHolder, other, Grid(), 12));
        ReleaseCover(&otherHolder, other);
        // Out of the way of the next case's hider.
        if (c.way != Way::kLeavesTheWorld) {
            hider->SetBrain(nullptr);
            if (brains.back() != nullptr) brains.back().reset();
            ASSERT_TRUE(world->RemoveEntity(hider));
        }
    }
}

TEST_F(HideAgentTest, WithoutDangersTheNearestVertexWinsAndTiesKeepTheFirst) {
    struct Case {
        const char* name;
        CVec3 start;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"nearest", CVec3(2.2f, 0, 0.9f), 7},
        // (2, 1) and (3, 1) are as near: the first swept stays.
        {"tie", CVec3(2.5f, 0, 1.0f), 7},
        {"tie, far row", CVec3(0.5f, 0, 4.0f), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEntity* hider = Spawn(c.name, c.start);
        auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}, {"ResearchType", "close_to_me"}});
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->GetResearchType(), CHideAgent::kCloseToMe);
        Frame(*agent);
        EXPECT_TRUE(agent->IsDestinationKnown());
        EXPECT_TRUE(agent->IsSearchIdle());
        EXPECT_EQ(agent->GetDestinationIndex(), c.expected);
        world->RemoveEntity(hider);
    }
}

TEST_F(HideAgentTest, FarModeTakesTheHiddenVertexFarthestFromTheDangers) {
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* hider = Spawn("hider", CVec3(0, 0, 1));
    auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}, {"ResearchType", "FAR_FROM_ENEMY"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    Frame(*agent);
    // Straight distances (no point mapper): (4, 4) is farthest and hidden.
    EXPECT_EQ(agent->GetContainer(), 0xFFFF);
    EXPECT_EQ(agent->GetDestinationIndex(), 24);
    EXPECT_TRUE(agent->IsSearchIdle());
    // A sweep that ended reset its scores.
    EXPECT_EQ(agent->GetBestSum(), 0.0f);
}

class HideAgentGrantTest : public HideAgentTest {
protected:
    void SetUp() override {
        extras.aperiodic.push_back({"CHideAgent::CheckPositionVisible", 1});
        HideAgentTest::SetUp();
    }
};

TEST_F(HideAgentGrantTest, ARefusedCheckSuspendsTheSweepWhichResumesAtTheSameVertex) {
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* hider = Spawn("hider", CVec3(0, 0, 1));
    auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}, {"ResearchType", "FAR_FROM_ENEMY"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    std::vector<CVec3> checked;
    aihost::World().onSegment = [&](const CHostPoint& from, const CHostPoint& to) {
        if (from.x == 1.0f && from.z == 0.0f && std::fabs(to.y - 1.62f) < 1e-3f) checked.push_back({to.x, to.y, to.z});
    };
    // Vertex 0 scores 1 and is tested (seen); vertex 1 scores 0 and uses no
    // grant; vertex 2 would need a second test this frame: refused.
    Frame(*agent);
    EXPECT_FALSE(agent->IsSearchIdle());
    EXPECT_EQ(agent->GetResumeIndex(), 1);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].x, 0.0f);
    // While suspended the agent answers true with no action set.
    EXPECT_FALSE(Body(hider).speed != 0.0f);
    // The next step comes on the first frame more than 0.1 s later and
    // starts with vertex 2.
    const float first = world->GetTimeManager()->GetFrameStart();
    checked.clear();
    float previous = first;
    for (int frames = 0; checked.empty() && frames < 10; ++frames) {
        previous = world->GetTimeManager()->GetFrameStart();
        Frame(*agent);
    }
    ASSERT_FALSE(checked.empty());
    EXPECT_LE(previous, first + 0.1f);
    EXPECT_GT(world->GetTimeManager()->GetFrameStart(), first + 0.1f);
    EXPECT_EQ(checked[0].x, 2.0f);
    EXPECT_EQ(checked[0].z, 0.0f);
    aihost::World().onSegment = nullptr;
}

TEST_F(HideAgentGrantTest, ADangerLeavingTheWorldDuringASuspendedSweepIsForgotten) {
    CEntity* danger = Spawn("danger", CVec3(1, 0, 0));
    CEntity* other = Spawn("other", CVec3(4, 0, 0));
    CEntity* hider = Spawn("hider", CVec3(0, 0, 1));
    auto* agent = Make<CHideAgent>(hider, "CHideAgent", {{"Graph", "Grid"}, {"ResearchType", "FAR_FROM_ENEMY"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    ASSERT_TRUE(agent->AddDangerousEntity(other));
    // One test per step: run until a candidate was taken mid-sweep, its
    // score counting both dangers.
    for (int frame = 0; frame < 400 && !(agent->GetBestSum() > 0.0f && !agent->IsSearchIdle()); ++frame) {
        Frame(*agent);
    }
    ASSERT_FALSE(agent->IsSearchIdle());
    ASSERT_GT(agent->GetBestSum(), 0.0f);
    ASSERT_TRUE(world->RemoveEntity(danger));
    EXPECT_EQ(agent->GetDangers().GetCount(), 1);
    EXPECT_EQ(agent->GetDangers().Get(0), other);
    // The sweep starts again for the one danger left: the hidden vertex
    // farthest from it is (0, 4), which a score still counting the removed
    // danger would never reach.
    for (int frame = 0; frame < 600 && !agent->IsSearchIdle(); ++frame) Frame(*agent);
    EXPECT_TRUE(agent->IsSearchIdle());
    EXPECT_TRUE(agent->IsDestinationKnown());
    EXPECT_EQ(agent->GetDestinationIndex(), 20);
    const CGraphVertex* chosen = Grid()->GetVertex(agent->GetDestinationIndex());
    ASSERT_NE(chosen, nullptr);
    EXPECT_FALSE(IsSegmentClear(EyePositionOf(other), Vec3Add(chosen->GetPosition(), CVec3(0, 1.62f, 0)), other, 1));
}

TEST_F(HideAgentTest, ConfigurationDangerListAndReset) {
    CEntity* hider = Spawn("hider", CVec3(0, 0, 1));
    CEntity* a = Spawn("a", CVec3(1, 0, 0));
    CEntity* b = Spawn("b", CVec3(2, 0, 0));
    CEntity* c = Spawn("c", CVec3(3, 0, 0));
    EXPECT_EQ(MakeAgent(hider, "CHideAgent", {{"Graph", "NoSuchGraph"}}), nullptr);
    EXPECT_EQ(MakeAgent(hider, "CHideAgent", {{"ResearchType", "FARTHEST"}}), nullptr);
    EXPECT_EQ(MakeAgent(hider, "CHideAgent", {{"Unknown", "1"}}), nullptr);
    EXPECT_EQ(MakeAgent(hider, "CHideAgent", {}, nullptr, true, false), nullptr);  // no entity manager
    EXPECT_EQ(MakeAgent(hider, "CHideAgent", {}, nullptr, false, true), nullptr);  // no path finder

    auto* none = Make<CHideAgent>(hider, "CHideAgent", {{"MaxDangerousEntities", "0"}});
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->Prepare());  // no graph
    EXPECT_FALSE(none->AddDangerousEntity(a));
    EXPECT_EQ(none->GetDangers().GetCount(), 0);

    auto* two = Make<CHideAgent>(hider, "CHideAgent", {{"MaxDangerousEntities", "2"}, {"MaxDeltaHeight", "2"}});
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetMaxDeltaHeight(), 2.0f);
    EXPECT_TRUE(two->AddDangerousEntity(a));
    EXPECT_TRUE(two->AddDangerousEntity(b));
    EXPECT_FALSE(two->AddDangerousEntity(c));
    EXPECT_EQ(two->GetDangers().GetCount(), 2);
    EXPECT_EQ(two->GetDangers().Get(1), b);
    // Without a graph no destination is found: the destination is the
    // entity's own position and the think answers false.
    EXPECT_FALSE(Frame(*two));
    EXPECT_EQ(two->GetDestination().x, Body(hider).position.x);
    EXPECT_FALSE(two->Update());
    EXPECT_EQ(two->GetDangers().GetCount(), 0);
    EXPECT_EQ(two->GetDestinationIndex(), -1);
    EXPECT_FALSE(two->IsDestinationKnown());
    EXPECT_TRUE(two->IsSearchIdle());
}

}  // namespace
}  // namespace Tavo
