// The simplify-edges and create-arcs steps on hand-made graphs, and the
// seed flags restored for a graph read back from a file.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/core/entities/entity.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/generator/generator_fixture.h"
#include "tests/ai/graph/graph_builders.h"

namespace gentest {
namespace {

using namespace Tavo;

// Runs one agent starting at (2, 0.9, 2) on a prepared world, so the tests can build the graph
// themselves and call single steps.
class SimplifyArcsTest : public GeneratorTest {
protected:
    // The extra attributes and the seed file bytes go straight to BeginPrepared.
    bool BeginHand(Attributes extra = {}, std::vector<std::uint8_t> seeds = {}) {
        return BeginPrepared(extra, std::move(seeds), {{2.0f, 0.9f, 2.0f}});
    }
    // The vertex is looked up again by position to get a pointer to it, which assumes no other
    // vertex lies nearer that point.
    CGraphVertex* Add(float x, float z) {
        Agent()->AddGraphVertex(CVec3(x, 0.9f, z), false);
        return FindNearestVertex(&Graph(), CVec3(x, 0.9f, z), false, false);
    }
    // A square of side `side` at (4, 4), every pair linked both ways:
    // a b (along x), d c.
    void Square(float side) {
        // Six pairs, each linked both ways, give the square 12 edges.
        v[0] = Add(4.0f, 4.0f);
        v[1] = Add(4.0f + side, 4.0f);
        v[2] = Add(4.0f + side, 4.0f + side);
        v[3] = Add(4.0f, 4.0f + side);
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) Agent()->LinkVertices(v[i], v[j], true, false);
        }
    }
    CGraphEdge* Edge(CGraphVertex* a, CGraphVertex* b) { return Graph().FindEdge(a, b); }
    // Runs the create-arcs step on the graph in memory until the data step.
    bool RunArcs(int maxFrames = 20000) {
        // firstCall is set together with the step, so the next frame enters the create-arcs step
        // as a new step.
        State().step = kStepCreateArcs;
        State().firstCall = 1;
        return RunUntilStep(kStepAdditionalData, maxFrames);
    }
    // The square's corners a, b, c, d, filled by Square.
    CGraphVertex* v[4] = {};
};

TEST_F(SimplifyArcsTest, AnEdgeMergesOnlyWhenItGoesBothWaysAndBothEndsHaveOtherNeighbours) {
    AddRoom();
    ASSERT_TRUE(BeginHand());
    Square(2.0f);
    CGraphVertex* oneWay = Add(4.0f, 1.5f);
    Agent()->LinkVertices(v[0], oneWay, false, false);
    CGraphVertex* leaf = Add(1.5f, 4.0f);
    Agent()->LinkVertices(v[0], leaf, true, false);
    CVec3 mid;
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[0], oneWay), mid)) << "one way";
    // a -> b left alone in its direction, both ends still well linked.
    Graph().RemoveEdge(Edge(v[1], v[0])->GetIndex());
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[0], v[1]), mid)) << "one way between busy vertices";
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[0], leaf), mid)) << "the leaf has one out edge";
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(leaf, v[0]), mid));
    // b is (6, 4) and c is (6, 6), so the middle is (6, 0.9, 5). This successful check also marks
    // the edge as taken.
    ASSERT_TRUE(Agent()->IsCollapsible(Edge(v[1], v[2]), mid));
    EXPECT_FLOAT_EQ(mid.x, 6.0f);
    EXPECT_FLOAT_EQ(mid.y, 0.9f);
    EXPECT_FLOAT_EQ(mid.z, 5.0f);
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[1], v[2]), mid)) << "taken once tried";
    // A seed edge or a seed end is never merged.
    State().data->GetEdgeInfo(Edge(v[2], v[3])->GetIndex())->seed = 1;
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[2], v[3]), mid));
    State().data->GetVertexInfo(v[3]->GetIndex())->seed = 1;
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[0], v[3]), mid));
}

TEST_F(SimplifyArcsTest, AMergeIsRefusedOverEmptinessOrWithANeighbourOutOfReach) {
    // Two floors with a gap between x = 5 and x = 5.5.
    aihost::World().boxes.push_back({{0.0f, -1.0f, 0.0f}, {5.0f, 0.0f, 12.0f}});
    aihost::World().boxes.push_back({{5.5f, -1.0f, 0.0f}, {12.0f, 0.0f, 12.0f}});
    // With a side of 2.5, the middle of a-b is (5.25, 4), over the gap. From (4, 5.25), corners b
    // and c are sqrt(2.5² + 1.25²) ≈ 2.8 m away, over the 2.1 m limit.
    ASSERT_TRUE(BeginHand({{"MAX_LENGTH_VALID_EDGE", "2.1"}}));
    Square(2.5f);
    CVec3 mid;
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[0], v[1]), mid)) << "the middle is over the gap";
    // From the middle of d-a (4, 5.25) the far corners are 2.8 m away.
    EXPECT_FALSE(Agent()->IsCollapsible(Edge(v[3], v[0]), mid)) << "a neighbour too far";
    generators.clear();
    ShutDown();
    aihost::World().boxes.clear();
    AddRoom();
    // On one floor and with a 3 m limit, the same two edges pass.
    ASSERT_TRUE(BeginHand({{"MAX_LENGTH_VALID_EDGE", "3"}}));
    Square(2.5f);
    EXPECT_TRUE(Agent()->IsCollapsible(Edge(v[0], v[1]), mid));
    EXPECT_TRUE(Agent()->IsCollapsible(Edge(v[3], v[0]), mid));
}

TEST_F(SimplifyArcsTest, OneMergeReplacesBothEndsByTheirMiddleLinkedToEveryNeighbour) {
    AddRoom();
    ASSERT_TRUE(BeginHand());
    Square(2.0f);
    // The first mergeable edge is a-b, so its ends become one vertex at (5, 4). The three vertices
    // left are linked both ways, which makes 6 edges.
    ASSERT_TRUE(Agent()->CollapseOneEdge());
    ASSERT_EQ(Graph().GetVertexCount(), 3);
    CGraphVertex* m = FindNearestVertex(&Graph(), CVec3(5.0f, 0.9f, 4.0f), false, false);
    EXPECT_FLOAT_EQ(m->GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(m->GetPosition().z, 4.0f);
    EXPECT_EQ(Graph().GetEdgeCount(), 6);
    for (CGraphVertex* n : {v[2], v[3]}) {
        ASSERT_NE(Edge(m, n), nullptr);
        ASSERT_NE(Edge(n, m), nullptr);
        // Each new edge costs the distance between its ends.
        EXPECT_FLOAT_EQ(Edge(m, n)->GetData().cost, VertexDistance(*m, *n));
    }
    EXPECT_EQ(State().data->GetVertexInfo(m->GetIndex())->seed, 0);
    // An agent of another slot leaves the merging to the lead.
    Agent()->SetSlot(1);
    const std::int32_t before = Graph().GetVertexCount();
    EXPECT_TRUE(Agent()->CollapseOneEdge());
    EXPECT_EQ(Graph().GetVertexCount(), before);
    Agent()->SetSlot(0);
    // The step merges until nothing passes, one edge per frame.
    State().step = kStepSimplifyEdges;
    State().firstCall = 1;
    int frames = 0;
    while (State().step == kStepSimplifyEdges && frames < 100) Frame(), ++frames;
    EXPECT_EQ(State().step, kStepCreateArcs);
    EXPECT_EQ(frames, 2) << "one merge, then none left";
    // The triangle became a pair, each with a single out edge.
    ASSERT_EQ(Graph().GetVertexCount(), 2);
    EXPECT_EQ(Graph().GetEdgeCount(), 2);
}

// dt is the body's time step, distStop is the text given as DistStop, and kept says whether the
// a-b edges survive.
struct ArcCase {
    const char* what;
    float dt;
    const char* distStop;
    bool kept;
};

void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.what; }

class ArcWalkTest : public SimplifyArcsTest, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(ArcWalkTest, AnEdgeIsKeptWhenWalkedInTimeAndRemovedOtherwiseButALoopStays) {
    const ArcCase& c = GetParam();
    AddRoom();
    ASSERT_TRUE(BeginHand({{"DistStop", c.distStop}}));
    generators[0]->body.dt = c.dt;
    // a and b are 4 m apart, and a also gets a one-way loop onto itself.
    CGraphVertex* a = Add(4.0f, 4.0f);
    CGraphVertex* b = Add(8.0f, 4.0f);
    Agent()->LinkVertices(a, b, true, false);
    Agent()->LinkVertices(a, a, false, false);
    int frames = 0;
    std::int32_t edges = Graph().GetEdgeCount();
    int firstRemoval = -1;
    State().step = kStepCreateArcs;
    State().firstCall = 1;
    while (State().step == kStepCreateArcs && frames < 2000) {
        Frame();
        ++frames;
        // Records the first frame on which an edge disappears while the step is still create arcs.
        if (firstRemoval < 0 && State().step == kStepCreateArcs && Graph().GetEdgeCount() < edges) firstRemoval = frames;
    }
    // The step must have moved past create arcs within 2000 frames.
    ASSERT_GT(State().step, kStepCreateArcs);
    CSpatialGraph final;
    ASSERT_TRUE(final.ReadFile("gen/final.gph"));
    if (c.kept) {
        // Kept means both a-b directions plus the loop, so 3 edges.
        EXPECT_EQ(final.GetVertexCount(), 2);
        EXPECT_EQ(final.GetEdgeCount(), 3);
    } else {
        // Only the loop's vertex is left, with its loop.
        ASSERT_EQ(final.GetVertexCount(), 1);
        ASSERT_EQ(final.GetEdgeCount(), 1);
        EXPECT_EQ(final.GetEdge(0)->GetFrom(), final.GetEdge(0)->GetTo());
        // The allowance: 3 x 4.4 m at 8 m/s, about 50 frames.
        EXPECT_GE(firstRemoval, 49);
        EXPECT_LE(firstRemoval, 53);
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, ArcWalkTest,
                         ::testing::Values(ArcCase{"walked", kFrame, "0.5", true},
                                           ArcCase{"stuck", 0.0f, "0.5", false},
                                           ArcCase{"stuck within the stop distance", 0.0f, "4.5", true}));

TEST_F(SimplifyArcsTest, NoEdgeToWalkEndsTheStepAtOnce) {
    AddRoom();
    ASSERT_TRUE(BeginHand());
    Add(4.0f, 4.0f);
    Add(8.0f, 4.0f);
    State().step = kStepCreateArcs;
    State().firstCall = 1;
    // With no edges, one frame ends the run, and the written final graph holds no vertex, not even
    // the two unlinked ones.
    Frame();
    EXPECT_EQ(State().step, kStepFinished);
    CSpatialGraph final;
    ASSERT_TRUE(final.ReadFile("gen/final.gph"));
    EXPECT_EQ(final.GetVertexCount(), 0);
}

TEST_F(SimplifyArcsTest, SeedsReadBackFromAFileAreMarkedAgainAndNeverMerged) {
    AddRoom();
    ASSERT_TRUE(Start());
    {
        // The dense graph of an earlier run: a square whose a-b side is a
        // seed.
        CSpatialGraph dense;
        // This square is written as gen/dense_edges.gph, the dense file that a start at the
        // simplify step reads.
        CGraphVertex* s[4] = {dense.AddVertexAt(CVec3(4, 0.9f, 4)), dense.AddVertexAt(CVec3(6, 0.9f, 4)),
                              dense.AddVertexAt(CVec3(6, 0.9f, 6)), dense.AddVertexAt(CVec3(4, 0.9f, 6))};
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) graphtest::Link(dense, s[i], s[j]);
        }
        aihost::World().files["gen/dense_edges.gph"] = graphtest::BlockOf(dense);
    }
    CSpatialGraph seeds;
    // The seed graph holds only the a-b link, at the same positions as the square's a and b.
    graphtest::Link(seeds, seeds.AddVertexAt(CVec3(4, 0.9f, 4)), seeds.AddVertexAt(CVec3(6, 0.9f, 4)));
    ASSERT_TRUE(BeginHand({{"FIRST_STEP", "SIMPLIFY_EDGES"}}, graphtest::BlockOf(seeds)));
    // The first frame loads the dense graph and marks the vertices and edges that match the seeds.
    Frame();
    CGraphVertex* a = FindNearestVertex(&Graph(), CVec3(4, 0.9f, 4), false, false);
    CGraphVertex* b = FindNearestVertex(&Graph(), CVec3(6, 0.9f, 4), false, false);
    EXPECT_EQ(State().data->GetVertexInfo(a->GetIndex())->seed, 1);
    EXPECT_EQ(State().data->GetEdgeInfo(Edge(a, b)->GetIndex())->seed, 1);
    EXPECT_EQ(State().data->GetEdgeInfo(Edge(b, a)->GetIndex())->seed, 1);
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    CSpatialGraph final;
    ASSERT_TRUE(final.ReadFile("gen/final.gph"));
    // The seed ends a and b survive the merging as the first two vertices of the final graph.
    EXPECT_EQ(final.GetVertex(0)->GetPosition().x, 4.0f);
    EXPECT_EQ(final.GetVertex(1)->GetPosition().x, 6.0f);
}

}  // namespace
}  // namespace gentest
