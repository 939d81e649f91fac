/*
 * Exercises CSpatialGraph, which keeps vertices and edges in indexed slots where removals leave
 * gaps and the last index does not drop. The tests cover adding edges without duplicates, how the
 * slot arrays and each vertex's edge arrays grow, removal, Compact and Insert renumbering with
 * their move notifications, replacing objects by Set, the coverage radius, Reserve and visitors.
 * They then check that refused allocations and long random runs keep each vertex's in and out
 * arrays matching the edges that exist.
 */
#include "ai/graph/spatial_graph.h"

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/ai/core/ai_test_fixture.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/ai/graph/graph_builders.h"

namespace Tavo {
namespace {

class SpatialGraphTest : public AiMemoryTest {};

// Records the notifications it is given.
class CRecordingGraph : public CSpatialGraph {
public:
    // Both overrides record (old index, new index) pairs in call order, so the tests can check the
    // order in which objects are moved, not just that they were moved.
    void OnVertexMoved(std::int32_t o, std::int32_t n) override { vertexMoves.emplace_back(o, n); }
    void OnEdgeMoved(std::int32_t o, std::int32_t n) override { edgeMoves.emplace_back(o, n); }
    std::vector<std::pair<int, int>> vertexMoves;
    std::vector<std::pair<int, int>> edgeMoves;
};

TEST_F(SpatialGraphTest, AnEdgeInTheSameDirectionIsNotDuplicated) {
    CSpatialGraph graph;
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 0, 0));
    CGraphVertex* b = graph.AddVertexAt(CVec3(1, 0, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // With -1 as the index, AddEdge takes the next slot and gives back its index.
    EXPECT_EQ(graph.AddEdge(CEdgeData(1, 1), a, b, -1), 0);
    // Adding a second edge in the same direction gives back the index of the edge already there,
    // and its data keeps length 1 rather than the new 5.
    EXPECT_EQ(graph.AddEdge(CEdgeData(5, 5), a, b, -1), 0);  // the existing edge, unchanged
    EXPECT_EQ(graph.GetEdge(0)->GetData().length, 1.0f);
    EXPECT_EQ(graph.AddEdge(CEdgeData(1, 1), b, a, -1), 1);  // the other direction is new
    EXPECT_EQ(graph.GetEdgeCount(), 2);
    EXPECT_EQ(a->GetOutCount(), 1);
    EXPECT_EQ(a->GetInCount(), 1);
    EXPECT_EQ(graph.FindEdge(b, a), graph.GetEdge(1));
    // A missing end gives -1 and adds nothing, and a lookup with a null end finds nothing.
    EXPECT_EQ(graph.AddEdge(CEdgeData(), a, nullptr, -1), -1);
    EXPECT_EQ(graph.FindEdge(nullptr, a), nullptr);
}

TEST_F(SpatialGraphTest, SlotArraysGrowTo64ThenDoubleAndEdgeArraysTo4ThenDouble) {
    CSpatialGraph graph;
    EXPECT_EQ(graph.GetVertexCapacity(), 0);
    EXPECT_EQ(graph.GetLastVertexIndex(), -1);
    graph.AddVertexAt(CVec3());
    // The first vertex makes the slot array 64 long.
    EXPECT_EQ(graph.GetVertexCapacity(), 64);
    ASSERT_EQ(graph.AddVertex(CVertexData(CVec3(1, 1, 1)), 200), 200);
    // Slot 200 does not fit in 64, so the array doubles to 128 and then to 256.
    EXPECT_EQ(graph.GetVertexCapacity(), 256);
    EXPECT_EQ(graph.GetVertexCount(), 2);
    EXPECT_EQ(graph.GetLastVertexIndex(), 200);
    // Slot 100 lies within the capacity but is empty, 201 is past the last index and -1 is
    // negative: all three give null.
    EXPECT_EQ(graph.GetVertex(100), nullptr);
    EXPECT_EQ(graph.GetVertex(201), nullptr);
    EXPECT_EQ(graph.GetVertex(-1), nullptr);
    // AddVertex at -1 follows the last index.
    EXPECT_EQ(graph.AddVertex(CVertexData(), -1), 201);

    CGraphVertex* hub = graph.GetVertex(0);
    // The hub's out array starts at 4 and doubles when full: capacity 4 for edges 1 to 4, 8 for 5
    // to 8 and 16 for the ninth.
    const int expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        CGraphVertex* v = graph.AddVertexAt(CVec3(static_cast<float>(i), 0, 0));
        ASSERT_GE(graph.AddEdge(CEdgeData(), hub, v, -1), 0);
        EXPECT_EQ(hub->GetOutCapacity(), expected[i]) << i;
    }
    EXPECT_EQ(hub->GetOutEdge(9), nullptr);
    EXPECT_EQ(hub->GetOutEdge(-1), nullptr);
    // A count of zero or less is refused.
    EXPECT_FALSE(hub->ReserveInEdges(0));
    EXPECT_FALSE(hub->ReserveInEdges(-3));
    // A request below the current capacity succeeds without shrinking the array.
    EXPECT_TRUE(hub->ReserveOutEdges(3));  // already there
    EXPECT_EQ(hub->GetOutCapacity(), 16);
    // A request above the current capacity takes exactly the size asked for (20), not the next
    // doubling (32).
    EXPECT_TRUE(hub->ReserveOutEdges(20));
    EXPECT_EQ(hub->GetOutCapacity(), 20);
    EXPECT_EQ(hub->GetOutCount(), 9);
}

TEST_F(SpatialGraphTest, RemovingAVertexTakesItsEdgesAndLeavesAnEmptySlot) {
    CSpatialGraph graph;
    graphtest::BuildSparse(graph);  // a chain 0..5 with 1 and 4 removed
    EXPECT_EQ(graph.GetVertexCount(), 4);
    EXPECT_EQ(graph.GetLastVertexIndex(), 5);  // removals do not lower it
    EXPECT_EQ(graph.GetVertex(1), nullptr);
    EXPECT_EQ(graph.GetVertex(4), nullptr);
    // The edges touching vertices 1 and 4 went with those vertices, so vertex 0 has no out edges
    // left.
    EXPECT_EQ(graph.GetEdgeCount(), 2);  // only 2 <-> 3 is left
    EXPECT_EQ(graph.GetVertex(0)->GetOutCount(), 0);
    EXPECT_EQ(graph.GetVertex(2)->GetOutCount(), 1);
    // Removing a slot that is already empty, or one past the last index, fails.
    EXPECT_FALSE(graph.RemoveVertex(1));
    EXPECT_FALSE(graph.RemoveVertex(6));

    // A self-loop goes with its vertex too.
    CGraphVertex* loop = graph.GetVertex(5);
    ASSERT_GE(graph.AddEdge(CEdgeData(), loop, loop, -1), 0);
    EXPECT_TRUE(graph.RemoveVertex(5));
    // The self-loop is both an in and an out edge of vertex 5, yet it is destroyed once: the count
    // goes back to the 2 edges of 2 <-> 3.
    EXPECT_EQ(graph.GetEdgeCount(), 2);
}

TEST_F(SpatialGraphTest, CompactMakesIndicesDenseInOrderAndTellsEachMove) {
    CRecordingGraph graph;
    graphtest::BuildSparse(graph);
    const CGraphVertex* third = graph.GetVertex(3);
    // Compact moves vertices 0, 2, 3 and 5 into slots 0 to 3 in the same order. Vertex 0 does not
    // move, so only three moves are reported.
    graph.Compact();
    EXPECT_EQ(graph.GetLastVertexIndex(), 3);
    EXPECT_EQ(graph.GetLastEdgeIndex(), 1);
    EXPECT_EQ(graph.GetVertex(2), third);
    EXPECT_EQ(third->GetIndex(), 2);
    EXPECT_EQ(graph.vertexMoves, (std::vector<std::pair<int, int>>{{2, 1}, {3, 2}, {5, 3}}));
    // The two remaining edges, at indices 4 and 5 after BuildSparse, each move once to reach 0 and
    // 1.
    EXPECT_EQ(graph.edgeMoves.size(), 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(graph.GetVertex(i)->GetIndex(), i);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(graph.GetEdge(i)->GetIndex(), i);
}

TEST_F(SpatialGraphTest, InsertMovesTheLaterObjectsUp) {
    CRecordingGraph graph;
    for (int i = 0; i < 3; ++i) graph.AddVertexAt(CVec3(static_cast<float>(i), 0, 0));
    CGraphVertex* before = graph.GetVertex(1);
    auto* inserted = new CGraphVertex(CVertexData(CVec3(9, 9, 9)));
    // Inserting at slot 1 of three vertices shifts the later ones up, starting from the last (2 to
    // 3, then 1 to 2), so no slot is overwritten before its occupant has moved.
    ASSERT_TRUE(graph.InsertVertex(inserted, 1));
    EXPECT_EQ(graph.GetVertexCount(), 4);
    EXPECT_EQ(graph.GetVertex(1), inserted);
    EXPECT_EQ(graph.GetVertex(2), before);
    EXPECT_EQ(before->GetIndex(), 2);
    EXPECT_EQ(graph.vertexMoves, (std::vector<std::pair<int, int>>{{2, 3}, {1, 2}}));

    CGraphVertex* a = graph.GetVertex(0);
    ASSERT_GE(graph.AddEdge(CEdgeData(), a, before, -1), 0);
    auto* edge = new CGraphEdge(CEdgeData(2, 2));
    // The edge is inserted at slot 0 with ends b to a, and the edge that was there moves up to 1.
    ASSERT_TRUE(graph.InsertEdge(edge, before, a, 0));
    EXPECT_EQ(graph.GetEdge(0), edge);
    EXPECT_EQ(graph.GetEdge(1)->GetIndex(), 1);
    EXPECT_EQ(graph.edgeMoves, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(SpatialGraphTest, SettingAnEdgeOverAnotherUnlinksTheOldOne) {
    CSpatialGraph graph;
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 0, 0));
    CGraphVertex* b = graph.AddVertexAt(CVec3(1, 0, 0));
    ASSERT_EQ(graph.AddEdge(CEdgeData(), a, b, -1), 0);
    // The new b-to-a edge replaces the a-to-b edge in slot 0. The old edge is also taken out of
    // a's out array and b's in array.
    ASSERT_TRUE(graph.SetEdge(new CGraphEdge(), b, a, 0));
    EXPECT_EQ(graph.GetEdgeCount(), 1);
    EXPECT_EQ(a->GetOutCount(), 0);  // no pointer to the destroyed edge is left
    EXPECT_EQ(b->GetInCount(), 0);
    EXPECT_EQ(b->GetOutEdge(0), graph.GetEdge(0));
    // Removing a, an end of the new edge, takes that edge with it.
    EXPECT_TRUE(graph.RemoveVertex(0));
    EXPECT_EQ(graph.GetEdgeCount(), 0);
}

// Setting an object into the slot that already holds it replaces nothing:
// the object stays alive and placed (an edge takes the ends it is given).
TEST_F(SpatialGraphTest, SettingAnObjectIntoItsOwnSlotKeepsIt) {
    CSpatialGraph graph;
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 0, 0));
    CGraphVertex* b = graph.AddVertexAt(CVec3(1, 0, 0));
    CGraphVertex* c = graph.AddVertexAt(CVec3(2, 0, 0));
    // Setting a vertex into the slot it already holds keeps that same object and the count.
    ASSERT_TRUE(graph.SetVertex(a, 0));
    EXPECT_EQ(graph.GetVertex(0), a);
    EXPECT_EQ(graph.GetVertexCount(), 3);
    EXPECT_EQ(a->GetPosition().x, 0.0f);

    ASSERT_EQ(graph.AddEdge(CEdgeData(), a, b, -1), 0);
    CGraphEdge* edge = graph.GetEdge(0);
    ASSERT_TRUE(graph.SetEdge(edge, a, b, 0));
    EXPECT_EQ(graph.GetEdge(0), edge);
    EXPECT_EQ(graph.GetEdgeCount(), 1);
    EXPECT_EQ(a->GetOutCount(), 1);
    EXPECT_EQ(b->GetInCount(), 1);
    EXPECT_EQ(graph.FindEdge(a, b), edge);

    // Setting an edge into its own slot with other ends unlinks it from the old ends and links it
    // to c and a, without destroying it.
    ASSERT_TRUE(graph.SetEdge(edge, c, a, 0));  // the same edge between other ends
    EXPECT_EQ(graph.GetEdgeCount(), 1);
    EXPECT_EQ(a->GetOutCount(), 0);
    EXPECT_EQ(b->GetInCount(), 0);
    EXPECT_EQ(graph.FindEdge(c, a), edge);
    EXPECT_EQ(a->GetInEdge(0), edge);
    // Removing a also removes the edge that enters it, so c's out array is emptied as well.
    EXPECT_TRUE(graph.RemoveVertex(0));
    EXPECT_EQ(graph.GetEdgeCount(), 0);
    EXPECT_EQ(c->GetOutCount(), 0);
}

TEST_F(SpatialGraphTest, RadiusIsComputedFromEdgesWithoutPathObjects) {
    CSpatialGraph graph;
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 0, 0));
    CGraphVertex* b = graph.AddVertexAt(CVec3(0, 0, 4));
    CGraphVertex* c = graph.AddVertexAt(CVec3(0, 3, 4));
    ASSERT_EQ(graph.AddEdge(CEdgeData(), a, b, -1), 0);
    CBaseObject pathObject;
    graph.GetEdge(0)->GetData().linkedPathObject = &pathObject;
    // Edges linked to a path object are not counted, so a graph with only such an edge has radius
    // 0.
    EXPECT_EQ(graph.GetRadius(), 0.0f);  // only a path-object edge
    ASSERT_EQ(graph.AddEdge(CEdgeData(), b, c, -1), 1);
    // The radius is 1.5 times the longest counted edge. Here that is b to c, length 3, which gives
    // 4.5, and the value is then stored.
    EXPECT_EQ(graph.GetRadius(), 4.5f);  // computed again: 1.5 x 3
    graph.GetEdge(0)->GetData().linkedPathObject = nullptr;
    // A stored radius is not worked out again when the edges change.
    EXPECT_EQ(graph.GetRadius(), 4.5f);  // stored
    graph.SetRadius(-2.0f);
    // A negative value is stored as 0, so the radius is computed again. Now both edges count: a to
    // b has length 4, giving 1.5 × 4 = 6. A NaN is handled the same way.
    EXPECT_EQ(graph.GetRadius(), 6.0f);  // 0 stored, so computed from the edges
    graph.SetRadius(std::nanf(""));
    EXPECT_EQ(graph.GetRadius(), 6.0f);
    graph.SetRadius(2.5f);
    EXPECT_EQ(graph.GetRadius(), 2.5f);
    graph.Clear();
    EXPECT_EQ(graph.GetRadius(), 2.5f);  // Clear keeps the radius
    EXPECT_EQ(graph.GetVertexCount(), 0);
    EXPECT_EQ(graph.GetLastEdgeIndex(), -1);
}

TEST_F(SpatialGraphTest, ReserveTakesExactlyTheSizeAndKeepsTheSlots) {
    CSpatialGraph graph;
    graphtest::BuildSparse(graph);
    // Slot 5 holds a vertex, so a capacity of 5 would lose it and is refused. A capacity of 6 is
    // taken exactly, with no rounding up.
    EXPECT_FALSE(graph.ReserveVertices(5));  // would drop slot 5
    EXPECT_TRUE(graph.ReserveVertices(6));
    EXPECT_EQ(graph.GetVertexCapacity(), 6);
    EXPECT_EQ(graph.GetVertex(5)->GetIndex(), 5);
    // The edge array also takes exactly the size asked for, and the existing edges are kept.
    EXPECT_TRUE(graph.ReserveEdges(300));
    EXPECT_EQ(graph.GetEdgeCapacity(), 300);
    EXPECT_EQ(graph.GetEdgeCount(), 2);
}

// Visitors see present objects in index order; a false answer stops.
TEST_F(SpatialGraphTest, VisitsWalkPresentObjectsInOrder) {
    struct Counter : CGraphVisitor {
        void BeginVertices(CSpatialGraph*) override { ++begins; }
        void BeginEdges(CSpatialGraph*) override { ++begins; }
        bool VisitVertex(CGraphVertex* v) override {
            seen.push_back(v->GetIndex());
            // Answers false at vertex stopAt. The default of -1 matches no vertex, so the first
            // walk runs to the end.
            return v->GetIndex() != stopAt;
        }
        bool VisitEdge(CGraphEdge* e) override {
            seen.push_back(100 + e->GetIndex());
            return true;
        }
        int begins = 0;
        int stopAt = -1;
        std::vector<int> seen;
    } counter;
    CSpatialGraph graph;
    graphtest::BuildSparse(graph);
    EXPECT_TRUE(graph.VisitVertices(counter));
    EXPECT_TRUE(graph.VisitEdges(counter));
    EXPECT_EQ(counter.begins, 2);
    // The Begin call comes once for each walk. Empty slots are skipped, and edges 4 and 5 are the
    // ones left after BuildSparse.
    EXPECT_EQ(counter.seen, (std::vector<int>{0, 2, 3, 5, 104, 105}));
    counter.stopAt = 2;
    counter.seen.clear();
    // The walk stops at vertex 2, the vertex that answered false, and the visit gives back false.
    EXPECT_FALSE(graph.VisitVertices(counter));
    EXPECT_EQ(counter.seen, (std::vector<int>{0, 2}));
}

// Building a graph while any one allocation is refused: what failed is left
// out whole (no edge half linked, nothing freed twice) and all is given back.
TEST_F(SpatialGraphTest, EditsUnderAllocationFailureLoseNothing) {
    aihost::SweepAllocationFailures(true, [](std::size_t) {
        // The graph itself may be refused, and then the attempt does nothing.
        if (auto* graph = new CSpatialGraph()) {
            graphtest::BuildWalledGrid(*graph);
            std::int32_t outs = 0;
            std::int32_t ins = 0;
            for (std::int32_t i = 0; i <= graph->GetLastVertexIndex(); ++i) {
                if (const CGraphVertex* v = graph->GetVertex(i)) outs += v->GetOutCount(), ins += v->GetInCount();
            }
            // Each edge is counted once in its start's out array and once in its end's in array.
            // Both sums equal the edge count only if no edge was left linked at one end alone.
            EXPECT_EQ(outs, graph->GetEdgeCount());
            EXPECT_EQ(ins, graph->GetEdgeCount());
            delete graph;
        }
    });
}

// Random additions and removals against a model of the adjacency.
TEST_F(SpatialGraphTest, RandomEditsMatchAReferenceModel) {
    std::mt19937 random(7);
    CSpatialGraph graph;
    std::set<int> vertices;
    std::map<std::pair<int, int>, int> edges;  // (from, to) -> edge index
    for (int step = 0; step < 3000; ++step) {
        // Out of ten: 0-2 add a vertex (also forced while there are fewer than two), 3-7 add an
        // edge, 8 removes an edge, and 9, or 8 when there are no edges, removes a vertex.
        const int what = static_cast<int>(random() % 10);
        if (what < 3 || vertices.size() < 2) {
            const std::int32_t index = graph.AddVertex(CVertexData(CVec3(float(step), 0, 0)), -1);
            ASSERT_GE(index, 0);
            vertices.insert(index);
        } else if (what < 8) {
            // Both ends are picked independently, so self-loops happen too.
            auto pick = [&] { return *std::next(vertices.begin(), random() % vertices.size()); };
            const int from = pick();
            const int to = pick();
            const std::int32_t index = graph.AddEdge(CEdgeData(), graph.GetVertex(from), graph.GetVertex(to), -1);
            ASSERT_GE(index, 0);
            auto known = edges.find({from, to});
            if (known != edges.end()) {
                EXPECT_EQ(index, known->second);
            } else {
                edges[{from, to}] = index;
            }
        } else if (what == 8 && !edges.empty()) {
            auto it = std::next(edges.begin(), random() % edges.size());
            ASSERT_TRUE(graph.RemoveEdge(it->second));
            edges.erase(it);
        } else {
            const int v = *std::next(vertices.begin(), random() % vertices.size());
            ASSERT_TRUE(graph.RemoveVertex(v));
            vertices.erase(v);
            // The model drops every edge that starts or ends at the removed vertex, just as the
            // graph does.
            for (auto it = edges.begin(); it != edges.end();) {
                it = (it->first.first == v || it->first.second == v) ? edges.erase(it) : std::next(it);
            }
        }
        // Compact runs at step 0 and every 97 steps after. It renumbers everything, so the model
        // is cleared and then rebuilt from the dense slots 0 to last.
        if (step % 97 == 0) graph.Compact(), vertices.clear(), edges.clear();
        if (step % 97 == 0) {
            for (int i = 0; i <= graph.GetLastVertexIndex(); ++i) vertices.insert(i);
            for (int i = 0; i <= graph.GetLastEdgeIndex(); ++i) {
                const CGraphEdge* e = graph.GetEdge(i);
                edges[{e->GetFrom()->GetIndex(), e->GetTo()->GetIndex()}] = i;
            }
        }
        // The counts are compared after every step, so a mismatch is caught at the step that
        // caused it.
        ASSERT_EQ(graph.GetVertexCount(), static_cast<std::int32_t>(vertices.size()));
        ASSERT_EQ(graph.GetEdgeCount(), static_cast<std::int32_t>(edges.size()));
    }
    // Every vertex's arrays hold exactly its edges of the model.
    std::map<int, int> outs, ins;
    for (const auto& [ends, index] : edges) {
        const CGraphEdge* e = graph.GetEdge(index);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetFrom()->GetIndex(), ends.first);
        EXPECT_EQ(e->GetTo()->GetIndex(), ends.second);
        ++outs[ends.first];
        ++ins[ends.second];
    }
    // Vertices with no edges in the model read 0 from the maps, so every vertex is checked, not
    // just those with edges.
    for (int v : vertices) {
        EXPECT_EQ(graph.GetVertex(v)->GetOutCount(), outs[v]);
        EXPECT_EQ(graph.GetVertex(v)->GetInCount(), ins[v]);
    }
}

}  // namespace
}  // namespace Tavo
