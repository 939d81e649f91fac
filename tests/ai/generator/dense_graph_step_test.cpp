// The dense exploration step and the geometric tests the later steps share:
// seeds from path objects, the start vertex, sector sampling and rating,
// ledges and holes.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/brains/action.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/generator/generator_fixture.h"
#include "tests/ai/graph/graph_builders.h"

namespace gentest {
namespace {

using namespace Tavo;

// A seed graph of two vertices joined both ways.
std::vector<std::uint8_t> TwoSeeds(const CVec3& a, const CVec3& b) {
    CSpatialGraph seeds;
    graphtest::Link(seeds, seeds.AddVertexAt(a), seeds.AddVertexAt(b));
    return graphtest::BlockOf(seeds);
}

class DenseStepTest : public GeneratorTest {
protected:
    // One generator in the room (or on whatever boxes the test added),
    // standing at (4, 0.9, 4) unless told.
    bool BeginPrepared(Attributes extra = {}, std::vector<std::uint8_t> seeds = {},
                       std::vector<CVec3> starts = {{4.0f, 0.9f, 4.0f}}) {
        return GeneratorTest::BeginPrepared(extra, std::move(seeds), std::move(starts));
    }
    CGenVertexInfo& Record(const CGraphVertex* v) { return *State().data->GetVertexInfo(v->GetIndex()); }
    CGenEdgeInfo& EdgeRecord(const CGraphEdge* e) { return *State().data->GetEdgeInfo(e->GetIndex()); }
};

TEST_F(DenseStepTest, ASeedSegmentInsideTheBoxGivesTwoSeedVerticesJoinedBothWaysBeforeAnyWalk) {
    AddRoom();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(BeginPrepared({{"BB_MIN", "0 -5 0"}, {"BB_MAX", "20 5 20"}},
                              TwoSeeds({2.0f, 0.9f, 2.0f}, {2.0f, 0.9f, 6.0f})));
    ASSERT_NE(State().seed, nullptr);
    Frame();
    CGraphVertex* a = FindNearestVertex(&Graph(), CVec3(2.0f, 0.9f, 2.0f), false, false);
    CGraphVertex* b = FindNearestVertex(&Graph(), CVec3(2.0f, 0.9f, 6.0f), false, false);
    ASSERT_EQ(a->GetPosition().z, 2.0f);
    ASSERT_EQ(b->GetPosition().z, 6.0f);
    EXPECT_EQ(Record(a).seed, 1);
    EXPECT_EQ(Record(b).seed, 1);
    ASSERT_NE(Graph().FindEdge(a, b), nullptr);
    ASSERT_NE(Graph().FindEdge(b, a), nullptr);
    EXPECT_EQ(EdgeRecord(Graph().FindEdge(a, b)).seed, 1);
    EXPECT_EQ(EdgeRecord(Graph().FindEdge(b, a)).seed, 1);
    // Each vertex segment (both ends on the vertex) links it to itself.
    EXPECT_EQ(Graph().GetEdgeCount(), 4);
    ASSERT_NE(Graph().FindEdge(a, a), nullptr);
    EXPECT_EQ(EdgeRecord(Graph().FindEdge(a, a)).seed, 1);
    ASSERT_NE(Graph().FindEdge(b, b), nullptr);
    // The start (4, 0.9, 4) is farther than a third of the radius from
    // both: a vertex of its own, not a seed.
    EXPECT_EQ(Graph().GetVertexCount(), 3);
    const CGraphVertex* start = FindNearestVertex(&Graph(), CVec3(4.0f, 0.9f, 4.0f), false, false);
    EXPECT_EQ(start->GetPosition().x, 4.0f);
    EXPECT_EQ(Record(start).seed, 0);
    // Seeds stay seeds through the whole run and in the final graph.
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    CGraphVertex* finalA = FindNearestVertex(&Graph(), CVec3(2.0f, 0.9f, 2.0f), false, false);
    EXPECT_EQ(finalA->GetPosition().z, 2.0f) << "a seed is never merged";
}

TEST_F(DenseStepTest, ASegmentEndOutsideTheBoxAddsNothingAndAStartNearAVertexAddsNoVertex) {
    AddRoom();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(BeginPrepared({{"BB_MIN", "0 -5 0"}, {"BB_MAX", "20 5 20"}},
                              TwoSeeds({4.5f, 0.9f, 4.0f}, {30.0f, 0.9f, 4.0f})));
    Frame();
    // Only the inside end; the start (0.5 m away) adds nothing.
    ASSERT_EQ(Graph().GetVertexCount(), 1);
    EXPECT_EQ(Graph().GetVertex(0)->GetPosition().x, 4.5f);
    // Its own vertex segment's loop; no edge towards the outside end.
    ASSERT_EQ(Graph().GetEdgeCount(), 1);
    EXPECT_EQ(Graph().GetEdge(0)->GetFrom(), Graph().GetEdge(0)->GetTo());
}

TEST_F(DenseStepTest, WithoutABoxNothingIsClamped) {
    ASSERT_TRUE(BeginPrepared());
    CVec3 far(300.0f, -40.0f, 12.0f);
    Agent()->ClampToBox(far);
    EXPECT_EQ(far.x, 300.0f);
    EXPECT_EQ(far.y, -40.0f);
    generators.clear();
    ShutDown();
    ASSERT_TRUE(BeginPrepared({{"BB_MIN", "0 -5 0"}, {"BB_MAX", "20 5 20"}}));
    Agent()->ClampToBox(far);
    EXPECT_EQ(far.x, 20.0f);
    EXPECT_EQ(far.y, -5.0f);
    EXPECT_EQ(far.z, 12.0f);
}

// A host ray cast whose floor normal is tilted by the test.
CHostPoint gTilt{0.0f, 1.0f, 0.0f};
float TiltedFloor(const CHostPoint* from, const CHostPoint* to, CEntity* entity, int flags, float length,
                  CHostPoint* normal) {
    const float distance = aihost::HostRayCast(from, to, entity, flags, length, normal);
    if (distance < length && normal != nullptr && normal->y > 0.0f) *normal = gTilt;
    return distance;
}

TEST_F(DenseStepTest, ASteepFloorIsSampledOnTheHorizontalPlaneAndAGentleOneAlongIt) {
    AddRoom();
    ASSERT_TRUE(BeginPrepared());
    CHostInterface host = GetHostInterface();
    host.rayCast = TiltedFloor;
    SetHostInterface(host);
    CGraphVertex* v = Graph().AddVertexAt(CVec3(10.0f, 0.9f, 4.0f));
    ASSERT_NE(v, nullptr);
    Record(v) = CGenVertexInfo();
    gTilt = {0.98f, 0.19f, 0.0f};  // steeper than y = 0.2
    ASSERT_TRUE(Agent()->SampleSectors(v));
    for (std::int32_t i = 0; i < Agent()->GetSectorCount(); ++i) {
        EXPECT_FLOAT_EQ(Record(v).sectorPoints[i].y, 0.9f) << i;
        EXPECT_NEAR(std::hypot(Record(v).sectorPoints[i].x - 10.0f, Record(v).sectorPoints[i].z - 4.0f), 4.0f, 1e-3f);
    }
    gTilt = {0.6f, 0.8f, 0.0f};
    ASSERT_TRUE(Agent()->SampleSectors(v));
    float lowest = 0.9f;
    for (std::int32_t i = 0; i < Agent()->GetSectorCount(); ++i) lowest = std::min(lowest, Record(v).sectorPoints[i].y);
    EXPECT_LT(lowest, 0.5f) << "the fan follows the slope";
    gTilt = {0.0f, 1.0f, 0.0f};
}

TEST_F(DenseStepTest, ASectorWhoseThreeRaysHitAtOnceIsNeverChosen) {
    AddRoom();
    ASSERT_TRUE(BeginPrepared());
    // From inside the pillar every ray hits at its start.
    EXPECT_TRUE(std::isinf(Agent()->EvaluateSector(CVec3(10.0f, 1.0f, 11.0f), CVec3(10.0f, 1.0f, 10.0f), 8.0f)));
    // A point on the origin has no direction: closed as well.
    EXPECT_TRUE(std::isinf(Agent()->EvaluateSector(CVec3(4.0f, 1.0f, 4.0f), CVec3(4.0f, 1.0f, 4.0f), 8.0f)));
    // In the open, the three rays of 8 m reach 1/8 each.
    EXPECT_NEAR(Agent()->EvaluateSector(CVec3(6.0f, 0.9f, 2.0f), CVec3(4.0f, 0.9f, 2.0f), 8.0f), 3.0f / 8.0f, 1e-4f);
    CGraphVertex* inside = Graph().AddVertexAt(CVec3(10.0f, 1.0f, 10.0f));
    Record(inside) = CGenVertexInfo();
    ASSERT_TRUE(Agent()->SampleSectors(inside));
    for (std::int32_t i = 0; i < Agent()->GetSectorCount(); ++i) EXPECT_TRUE(std::isinf(Record(inside).sectorValues[i]));
    // Only the closed-in vertex is left to explore: nothing is chosen.
    for (std::int32_t i = 0; i < Graph().GetLastVertexIndex(); ++i) Record(Graph().GetVertex(i)).explored = 1;
    EXPECT_FALSE(Agent()->ChooseNextVertex());
    EXPECT_EQ(Record(inside).explored, 1);
    EXPECT_FALSE(Agent()->IsMoving());
}

TEST_F(DenseStepTest, TheMostOpenSectorIsWalkedFirstAndClosedOnceChosen) {
    AddRoom();
    ASSERT_TRUE(BeginPrepared());
    // 1.5 m from the west wall: the sectors towards it are the least open.
    CGraphVertex* v = Graph().AddVertexAt(CVec3(1.5f, 0.9f, 3.0f));
    Record(v) = CGenVertexInfo();
    ASSERT_TRUE(Agent()->SampleSectors(v));
    for (std::int32_t i = 0; i < Graph().GetLastVertexIndex(); ++i) Record(Graph().GetVertex(i)).explored = 1;
    ASSERT_TRUE(Agent()->ChooseNextVertex());
    ASSERT_EQ(Agent()->GetCurrentVertex(), v);
    float lowest = INFINITY;
    std::int32_t chosen = -1;
    for (std::int32_t i = 0; i < Agent()->GetSectorCount(); ++i) {
        if (!Record(v).sectorOpen[i]) chosen = i;
        if (Record(v).sectorOpen[i]) lowest = std::min(lowest, Record(v).sectorValues[i]);
    }
    ASSERT_GE(chosen, 0);
    EXPECT_LE(Record(v).sectorValues[chosen], lowest);
    EXPECT_GE(Agent()->GetTarget().x, 1.5f) << "not towards the wall";
    EXPECT_TRUE(Agent()->IsMoving());
    // The entity stands on the vertex, facing its target.
    EXPECT_FLOAT_EQ(generators[0]->body.position.x, 1.5f);
    EXPECT_FLOAT_EQ(generators[0]->body.position.z, 3.0f);
}

TEST_F(DenseStepTest, AFilteredSectorPointIsClosedWithoutAWalk) {
    AddRoom();
    ASSERT_TRUE(BeginPrepared());
    aihost::World().rejectPoint = [](const CHostPoint& p) { return p.x > 10.0f; };
    CGraphVertex* v = Graph().AddVertexAt(CVec3(10.0f, 0.9f, 4.0f));
    Record(v) = CGenVertexInfo();
    ASSERT_TRUE(Agent()->SampleSectors(v));
    int open = 0;
    for (std::int32_t i = 0; i < Agent()->GetSectorCount(); ++i) {
        EXPECT_EQ(Record(v).sectorOpen[i] != 0, Record(v).sectorPoints[i].x <= 10.0f) << i;
        open += Record(v).sectorOpen[i];
    }
    EXPECT_GT(open, 0);
    aihost::World().rejectPoint = [](const CHostPoint&) { return true; };
    CGraphVertex* w = Graph().AddVertexAt(CVec3(4.0f, 0.9f, 10.0f));
    Record(w) = CGenVertexInfo();
    EXPECT_FALSE(Agent()->SampleSectors(w));
}

TEST_F(DenseStepTest, WalksOffAPlatformAddNoVertexOverTheEmptinessOrBelowTheLedge) {
    // A 6 m platform, and 1.2 m below it a lower floor to the east: walks
    // end beyond the edges, over nothing or too far down.
    aihost::World().boxes.push_back({{0.0f, -1.0f, 0.0f}, {6.0f, 0.0f, 6.0f}});
    aihost::World().boxes.push_back({{6.0f, -2.2f, 0.0f}, {12.0f, -1.2f, 6.0f}});
    ASSERT_TRUE(BeginPrepared({{"RADIUS_AVERAGE", "3"}}, {}, {{3.0f, 0.9f, 3.0f}}));
    ASSERT_TRUE(RunUntilStep(kStepSimplifyEdges, 20000));
    CSpatialGraph dense;
    ASSERT_TRUE(dense.ReadFile("gen/dense.gph"));
    ASSERT_GE(dense.GetVertexCount(), 2);
    for (std::int32_t i = 0; i < dense.GetVertexCount(); ++i) {
        const CVec3& p = dense.GetVertex(i)->GetPosition();
        EXPECT_TRUE(p.x >= 0.0f && p.x <= 6.0f && p.z >= 0.0f && p.z <= 6.0f) << p.x << " " << p.z;
        EXPECT_FLOAT_EQ(p.y, 0.9f);
    }
}

TEST_F(DenseStepTest, HolesAreFoundAlongTheSegmentButTwoCheckpointsTestOnlyTheFirstPoint) {
    // Two floors with a 1 m gap between x = 5 and x = 6.
    aihost::World().boxes.push_back({{0.0f, -1.0f, 0.0f}, {5.0f, 0.0f, 10.0f}});
    aihost::World().boxes.push_back({{6.0f, -1.0f, 0.0f}, {12.0f, 0.0f, 10.0f}});
    // And a 1 m step up on the far side.
    aihost::World().boxes.push_back({{9.0f, 0.0f, 0.0f}, {12.0f, 1.0f, 10.0f}});
    struct HoleCase {
        const char* checkpoints;
        bool acrossGap, onFloor, upTheStep;
        int rays;
    };
    for (const HoleCase& c : {HoleCase{"10", true, false, true, 9}, HoleCase{"2", false, false, false, 1},
                              HoleCase{"1", false, false, false, 1}, HoleCase{"0", false, false, false, 0},
                              HoleCase{"-3", false, false, false, 0}}) {
        SCOPED_TRACE(c.checkpoints);
        generators.clear();
        ShutDown();
        ASSERT_TRUE(BeginPrepared({{"HOLE_NB_CHECKPOINTS", c.checkpoints}}, {}, {{1.0f, 0.9f, 1.0f}}));
        EXPECT_EQ(Agent()->HasHole(CVec3(1.0f, 0.9f, 5.0f), CVec3(11.0f, 0.9f, 5.0f)), c.acrossGap);
        // From high above the floor a missing floor is within a step of
        // it: only the ray that meets nothing finds the gap.
        EXPECT_EQ(Agent()->HasHole(CVec3(1.0f, 1.7f, 5.0f), CVec3(8.5f, 1.7f, 5.0f)), c.acrossGap);
        EXPECT_EQ(Agent()->HasHole(CVec3(1.0f, 0.9f, 2.0f), CVec3(4.5f, 0.9f, 8.0f)), c.onFloor);
        EXPECT_EQ(Agent()->HasHole(CVec3(6.5f, 0.9f, 5.0f), CVec3(11.5f, 1.9f, 5.0f)), c.upTheStep);
        const int before = aihost::World().rayCasts;
        Agent()->HasHole(CVec3(1.0f, 0.9f, 2.0f), CVec3(4.5f, 0.9f, 2.0f));
        EXPECT_EQ(aihost::World().rayCasts - before, c.rays);
    }
}

TEST_F(DenseStepTest, EmptinessIsFoundUnderThePointOrBesideItWithinTheOffset) {
    aihost::World().boxes.push_back({{0.0f, -1.0f, 0.0f}, {5.0f, 0.0f, 5.0f}});
    ASSERT_TRUE(BeginPrepared({{"RATIO_DECAL_HORI_TEST_EMPTY", "1"}}, {}, {{1.0f, 0.9f, 1.0f}}));
    // The offset is the width (0.5 m).
    EXPECT_FALSE(Agent()->IsOverEmptiness(CVec3(2.0f, 0.9f, 2.0f)));
    EXPECT_TRUE(Agent()->IsOverEmptiness(CVec3(7.0f, 0.9f, 2.0f)));
    EXPECT_TRUE(Agent()->IsOverEmptiness(CVec3(4.7f, 0.9f, 2.0f))) << "the +x ray falls off";
    EXPECT_TRUE(Agent()->IsOverEmptiness(CVec3(2.0f, 0.9f, 0.3f))) << "the -z ray falls off";
    // Deeper than the emptiness depth (2.7 m) is emptiness too.
    EXPECT_TRUE(Agent()->IsOverEmptiness(CVec3(2.0f, 3.0f, 2.0f)));
}

TEST_F(DenseStepTest, TheNearestReachableVertexIsSeenInAStraightLineAndNoneIsFarAway) {
    AddRoom();
    ASSERT_TRUE(BeginPrepared());
    EXPECT_EQ(Agent()->DistanceToNearestReachableVertex(CVec3(4.0f, 0.9f, 4.0f)), 1.0e9f);
    ASSERT_TRUE(Agent()->AddGraphVertex(CVec3(7.0f, 0.9f, 10.0f), false));
    ASSERT_TRUE(Agent()->AddGraphVertex(CVec3(16.0f, 0.9f, 10.0f), false));
    // Behind the pillar the nearer vertex is hidden.
    EXPECT_FLOAT_EQ(Agent()->DistanceToNearestReachableVertex(CVec3(13.0f, 0.9f, 10.0f)), 3.0f);
    EXPECT_FLOAT_EQ(Agent()->DistanceToNearestReachableVertex(CVec3(4.0f, 0.9f, 10.0f)), 3.0f);
    // The same point again is no new vertex, but takes the seed flag given.
    EXPECT_FALSE(Agent()->AddGraphVertex(CVec3(7.0f, 0.9f, 10.0f), true));
    EXPECT_EQ(Record(Graph().GetVertex(0)).seed, 1);
    EXPECT_EQ(Graph().GetVertexCount(), 2);
}

TEST_F(DenseStepTest, NeighboursAreLinkedBothWaysExceptThroughTheWall) {
    AddRoom();
    ASSERT_TRUE(BeginPrepared());
    for (const CVec3& p : {CVec3(6.0f, 0.9f, 10.0f), CVec3(6.0f, 0.9f, 6.0f), CVec3(13.0f, 0.9f, 10.0f),
                           CVec3(2.0f, 0.9f, 2.0f)}) {
        ASSERT_TRUE(Agent()->AddGraphVertex(p, false));
    }
    Agent()->LinkNeighbours();
    // Within 1.2 x 4 m: 0-1 (4 m) and 1-3 (5.66 m > 4.8: no). 0-2 is 7 m.
    EXPECT_EQ(Graph().GetEdgeCount(), 2);
    EXPECT_NE(Graph().FindEdge(Graph().GetVertex(0), Graph().GetVertex(1)), nullptr);
    EXPECT_NE(Graph().FindEdge(Graph().GetVertex(1), Graph().GetVertex(0)), nullptr);
    EXPECT_FLOAT_EQ(Graph().FindEdge(Graph().GetVertex(0), Graph().GetVertex(1))->GetData().cost, 4.0f);
    EXPECT_EQ(EdgeRecord(Graph().GetEdge(0)).seed, 0);
    // Two vertices whose line passes 7 cm off the pillar's corner: clear
    // for a thin segment, not for a body.
    generators.clear();
    ShutDown();
    ASSERT_TRUE(BeginPrepared());
    const CVec3 p(7.0f, 0.9f, 8.9f), q(8.9f, 0.9f, 7.0f);
    ASSERT_TRUE(Agent()->AddGraphVertex(p, false));
    ASSERT_TRUE(Agent()->AddGraphVertex(q, false));
    ASSERT_TRUE(Agent()->IsSegmentClear(p, q, true));
    EXPECT_FALSE(Agent()->IsSegmentClear(p, q, false));
    Agent()->LinkNeighbours();
    EXPECT_EQ(Graph().GetEdgeCount(), 0);
}

TEST_F(DenseStepTest, SteeringSlowsDownNearTheTarget) {
    AddRoom();
    ASSERT_TRUE(BeginPrepared());
    CEntity* entity = generators[0]->entity;
    auto speedAt = [&](float distance) {
        Agent()->Steer(Vec3Add(entity->GetPosition(), CVec3(distance, 0.0f, 0.0f)), 8.0f);
        return static_cast<CActionSpeed*>(Agent()->GetActionClass()->GetAction(&CActionSpeed::Descriptor()))->speed;
    };
    EXPECT_FLOAT_EQ(speedAt(3.0f), 8.0f);
    EXPECT_FLOAT_EQ(speedAt(1.5f), 4.0f);
    EXPECT_FLOAT_EQ(speedAt(0.5f), 1.6f);
    auto* rotate = static_cast<CActionRotate*>(Agent()->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
    EXPECT_TRUE(rotate->IsSet());
    EXPECT_FLOAT_EQ(rotate->heading, 90.0f);
    speedAt(0.0f);
    EXPECT_FLOAT_EQ(rotate->heading, 0.0f);
}

}  // namespace
}  // namespace gentest
