// The A* search, whole and in time slices, against hand-made graphs with
// known paths and against a plain Dijkstra on random graphs.
#include "ai/pathfinding/search/path_search.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ai/core/entities/entity.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/constraints/constraint_point_to_flee_path.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/constraint_stealth_path.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/search/search_stats.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/pathfinding/path_reference.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"

namespace Tavo {
namespace {

using pathtest::VerticesOf;
using Path = std::vector<std::int32_t>;

// 0 (0,0,0) joins 1 (1,0,1) and 2 (1,0,-1), both join 3 (2,0,0), which
// joins 4 (3,0,0); 5 stands alone. 0 -> 3 has two paths of equal cost.
void BuildDiamond(CSpatialGraph& graph) {
    const CVec3 at[] = {{0, 0, 0}, {1, 0, 1}, {1, 0, -1}, {2, 0, 0}, {3, 0, 0}, {10, 0, 10}};
    for (const CVec3& p : at) graph.AddVertexAt(p);
    const int links[][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}};
    for (const auto& l : links) graphtest::Link(graph, graph.GetVertex(l[0]), graph.GetVertex(l[1]));
}

// Admissible but not consistent: the straight-line distance from even
// vertices, 0 from odd ones. Closed vertices then get cheaper paths later
// and must be opened again.
class CAlternatingHeuristic : public CHeuristicEuclidianDistance {
public:
    bool Estimate(CEntity* entity, const CGraphVertex& from, const CGraphVertex& to, float& value) override {
        CHeuristicEuclidianDistance::Estimate(entity, from, to, value);
        if (from.GetIndex() % 2 != 0) value = 0.0f;
        return true;
    }
};

class PathSearchTest : public aihost::AiHostTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(InitPathSearch(256));
        ASSERT_TRUE(buffer.Resize(64));
    }
    void Install(CSpatialGraph& graph) {
        graph.SetConstraint(&shortest);
        graph.SetHeuristic(&euclid);
    }
    bool Whole(CSpatialGraph& graph, int from, int to) {
        return graph.FindPath(buffer, graph.GetVertex(from), graph.GetVertex(to), nullptr);
    }
    // Slices until the search ends; the number of calls goes to `calls`.
    int Sliced(CSpatialGraph& graph, int from, int to, CSearchStats& stats, float budget, int& calls) {
        int answer = kPathSuspended;
        for (calls = 0; answer == kPathSuspended && calls < 100000; ++calls) {
            answer = graph.FindPathSliced(buffer, graph.GetVertex(from), graph.GetVertex(to), nullptr, stats, budget,
                                          false);
        }
        return answer;
    }
    std::uint64_t ExpansionsOfWhole(CSpatialGraph& graph, int from, int to) {
        const std::uint64_t before = GetPathSearchExpansions();
        Whole(graph, from, to);
        return GetPathSearchExpansions() - before;
    }

    CPathBuffer buffer;
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    CZeroHeuristic zero;
};

TEST_F(PathSearchTest, KnownPathsOfAHandMadeGraph) {
    CSpatialGraph graph;
    BuildDiamond(graph);
    Install(graph);
    const float r2 = std::sqrt(2.0f);
    struct Case {
        int from, to;
        bool found;
        Path path;
        float cost;
    };
    // Ties in f are expanded first in, first out: 0 -> 3 goes through 1,
    // which was reached first.
    const Case cases[] = {
        {3, 3, true, {3}, 0.0f},          {0, 3, true, {0, 1, 3}, 2 * r2},   {0, 4, true, {0, 1, 3, 4}, 2 * r2 + 1},
        {4, 0, true, {4, 3, 1, 0}, 2 * r2 + 1}, {2, 4, true, {2, 3, 4}, r2 + 1}, {0, 5, false, {}, 0.0f},
        {5, 0, false, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ASSERT_EQ(Whole(graph, c.from, c.to), c.found);
        if (!c.found) continue;
        EXPECT_EQ(VerticesOf(buffer), c.path);
        EXPECT_TRUE(pathtest::IsConnected(graph, buffer));
        EXPECT_NEAR(pathtest::CostOf(graph, buffer), c.cost, 1e-5);
        EXPECT_EQ(buffer.truncated, 0);
        EXPECT_EQ(buffer.tailLength, 0.0f);
        EXPECT_EQ(buffer.graph, &graph);
        EXPECT_EQ(buffer.positions[buffer.count - 1].x, graph.GetVertex(c.to)->GetPosition().x);
        // No start marker is left behind.
        for (int v = 0; v < 6; ++v) EXPECT_EQ(graph.GetVertex(v)->GetData().start, 0) << v;
    }
}

TEST_F(PathSearchTest, ALongPathKeepsItsFirstVerticesAndSumsTheTail) {
    CSpatialGraph graph;
    BuildDiamond(graph);
    Install(graph);
    for (int capacity = 1; capacity <= 4; ++capacity) {
        SCOPED_TRACE(capacity);
        ASSERT_TRUE(buffer.Resize(capacity));
        ASSERT_TRUE(Whole(graph, 0, 4));
        const Path full = {0, 1, 3, 4};
        EXPECT_EQ(VerticesOf(buffer), Path(full.begin(), full.begin() + capacity));
        EXPECT_EQ(buffer.truncated, capacity < 4 ? 1 : 0);
        const float lengths[] = {std::sqrt(2.0f), std::sqrt(2.0f), 1.0f};
        float tail = 0.0f;
        for (int e = capacity - 1; e < 3; ++e) tail += lengths[e];
        EXPECT_NEAR(buffer.tailLength, tail, 1e-5);
        // The last entry still names the edge towards the first vertex left
        // out.
        if (capacity < 4) {
            const CGraphEdge* edge = graph.GetEdge(buffer.edges[capacity - 1]);
            ASSERT_NE(edge, nullptr);
            EXPECT_EQ(edge->GetTo()->GetIndex(), full[capacity]);
        } else {
            EXPECT_EQ(buffer.edges[3], -1);
        }
    }
    ASSERT_TRUE(buffer.Resize(0));
    EXPECT_FALSE(Whole(graph, 0, 4));
}

TEST_F(PathSearchTest, AGraphWithoutConstraintOrHeuristicOrBeyondTheStateIsRefused) {
    CSpatialGraph graph;
    BuildDiamond(graph);
    CSearchStats stats;
    EXPECT_FALSE(Whole(graph, 0, 4));
    graph.SetConstraint(&shortest);
    EXPECT_FALSE(Whole(graph, 0, 4));
    graph.SetHeuristic(&euclid);
    EXPECT_TRUE(Whole(graph, 0, 4));
    // The state covers indices below 4: vertex 5 would be written past it.
    ASSERT_TRUE(InitPathSearch(4));
    EXPECT_FALSE(Whole(graph, 0, 4));
    EXPECT_EQ(graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(4), nullptr, stats, 1.0f, true),
              kPathNone);
    ASSERT_TRUE(InitPathSearch(0));
    EXPECT_FALSE(Whole(graph, 0, 4));
    EXPECT_FALSE(InitPathSearch(-1));
    EXPECT_EQ(GetPathSearchCapacity(), 0);
    ASSERT_TRUE(InitPathSearch(6));
    EXPECT_TRUE(Whole(graph, 0, 4));
    // A vertex of another graph is refused too.
    CSpatialGraph other;
    BuildDiamond(other);
    EXPECT_FALSE(graph.FindPath(buffer, graph.GetVertex(0), other.GetVertex(4), nullptr));
}

// Every refused allocation of the state leaves none: no capacity, nothing
// held, and searches answer no path; a served one searches.
TEST_F(PathSearchTest, TheStateIsMadeWholeOrNotAtAll) {
    CSpatialGraph graph;
    BuildDiamond(graph);
    Install(graph);
    FreePathSearch();
    for (const bool once : {true, false}) aihost::SweepAllocationFailures(
        once,
        [&](std::size_t) {
            if (InitPathSearch(6)) {
                EXPECT_EQ(GetPathSearchCapacity(), 6);
                EXPECT_TRUE(Whole(graph, 0, 4));
            } else {
                EXPECT_EQ(GetPathSearchCapacity(), 0);
                EXPECT_FALSE(Whole(graph, 0, 4));
            }
        },
        [] { FreePathSearch(); });
}

TEST_F(PathSearchTest, TheStatisticsFollowTheirFormulas) {
    CSearchStats stats;
    EXPECT_EQ(stats.expansions, 0u);
    EXPECT_FLOAT_EQ(stats.average, 0.0005f);
    EXPECT_EQ(stats.deviation, 0.0f);
    EXPECT_FLOAT_EQ(stats.prudence, 0.2f);
    EXPECT_EQ(stats.BatchSize(0.0011), 2u);
    EXPECT_EQ(stats.BatchSize(0.0), 1u);
    stats.Update(4, 0.002);
    EXPECT_EQ(stats.expansions, 4u);
    EXPECT_FLOAT_EQ(stats.average, 0.0005f);
    EXPECT_FLOAT_EQ(stats.deviation, 0.0f);
    stats.Update(2, 0.003);
    EXPECT_EQ(stats.expansions, 6u);
    const double average = (4 * 0.0005 + 0.003) / 6;
    EXPECT_FLOAT_EQ(stats.average, static_cast<float>(average));
    EXPECT_FLOAT_EQ(stats.deviation, static_cast<float>(std::fabs(average * 2 - 0.003) / 6));
    EXPECT_EQ(stats.BatchSize(0.01), static_cast<std::uint32_t>(0.01 / (stats.average + 0.2 * stats.deviation)));
    CSearchStats zero;
    zero.average = 0.0f;
    EXPECT_EQ(zero.BatchSize(1.0), 1u);
    // A wide deviation shrinks the batch by its prudence multiple.
    CSearchStats wide;
    wide.average = 0.001f;
    wide.deviation = 0.01f;
    wide.prudence = 0.5f;
    EXPECT_EQ(wide.BatchSize(0.061), 10u);
    wide.prudence = 0.0f;
    EXPECT_EQ(wide.BatchSize(0.0615), 61u);
}

TEST_F(PathSearchTest, ASlicedSearchResumesOnlyForTheSameSearch) {
    CSpatialGraph graph;
    pathtest::BuildGrid(graph, 12);
    Install(graph);
    const std::uint64_t wholeA = ExpansionsOfWhole(graph, 0, 143);
    ASSERT_TRUE(Whole(graph, 0, 143));
    const Path pathA = VerticesOf(buffer);
    const std::uint64_t wholeB = ExpansionsOfWhole(graph, 0, 11);
    ASSERT_TRUE(Whole(graph, 0, 11));
    const Path pathB = VerticesOf(buffer);
    ASSERT_GT(wholeA, 10u);

    // Every clock read moves one second on: each call's first batch
    // overruns the budget, so each call makes one batch (2 expansions).
    aihost::ResetClock(0.0, 1.0);
    CSearchStats stats;
    std::uint64_t before = GetPathSearchExpansions();
    auto slice = [&](int to, bool afresh = false) {
        CSearchStats fixed;  // the same batch every call
        return graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(to), nullptr, fixed, 0.001f, afresh);
    };
    ASSERT_EQ(slice(143), kPathSuspended);
    EXPECT_EQ(GetPathSearchExpansions() - before, 2u);
    ASSERT_EQ(slice(143), kPathSuspended);
    EXPECT_EQ(GetPathSearchExpansions() - before, 4u);

    // Another goal from the same start starts afresh, and so does the first
    // goal afterwards.
    before = GetPathSearchExpansions();
    int answer = kPathSuspended;
    while (answer == kPathSuspended) answer = slice(11);
    ASSERT_EQ(answer, kPathFound);
    EXPECT_EQ(VerticesOf(buffer), pathB);
    EXPECT_EQ(GetPathSearchExpansions() - before, wholeB);

    ASSERT_EQ(slice(143), kPathSuspended);
    // A whole search in between abandons the suspended one.
    ASSERT_TRUE(Whole(graph, 0, 11));
    before = GetPathSearchExpansions();
    answer = kPathSuspended;
    int calls = 0;
    while (answer == kPathSuspended) {
        answer = slice(143);
        ++calls;
    }
    ASSERT_EQ(answer, kPathFound);
    EXPECT_EQ(VerticesOf(buffer), pathA);
    EXPECT_EQ(GetPathSearchExpansions() - before, wholeA);
    EXPECT_GT(calls, 2);

    // The start-afresh flag restarts a suspended search with the same
    // identity.
    ASSERT_EQ(slice(143), kPathSuspended);
    before = GetPathSearchExpansions();
    answer = kPathSuspended;
    for (bool first = true; answer == kPathSuspended; first = false) answer = slice(143, first);
    EXPECT_EQ(GetPathSearchExpansions() - before, wholeA);

    // Another entity, heuristic object or constraint object on the same
    // start and goal starts afresh (the objects here price alike, so the
    // restarted search makes exactly the whole search's expansions).
    class CBystander : public CEntity {
    public:
        CBystander() : CEntity("bystander", nullptr) {}
        const CEntityDescriptor* GetClass() const override { return nullptr; }
        bool Update() override { return true; }
    } bystander;
    CHeuristicEuclidianDistance otherEuclid;
    CConstraintShortestPath otherShortest;
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(change);
        ASSERT_EQ(slice(143, true), kPathSuspended);
        CEntity* entity = change == 0 ? &bystander : nullptr;
        if (change == 1) graph.SetHeuristic(&otherEuclid);
        if (change == 2) graph.SetConstraint(&otherShortest);
        before = GetPathSearchExpansions();
        answer = kPathSuspended;
        while (answer == kPathSuspended) {
            CSearchStats fixed;
            answer = graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(143), entity, fixed, 0.001f,
                                          false);
        }
        EXPECT_EQ(answer, kPathFound);
        EXPECT_EQ(GetPathSearchExpansions() - before, wholeA);
        Install(graph);
    }

    // Another start discards the suspended search and clears its marker.
    ASSERT_EQ(slice(143), kPathSuspended);
    EXPECT_EQ(graph.GetVertex(0)->GetData().start, 1);
    answer = kPathSuspended;
    while (answer == kPathSuspended) {
        answer = graph.FindPathSliced(buffer, graph.GetVertex(1), graph.GetVertex(143), nullptr, stats, 0.001f, false);
    }
    EXPECT_EQ(answer, kPathFound);
    EXPECT_EQ(graph.GetVertex(0)->GetData().start, 0);
    EXPECT_EQ(graph.GetVertex(1)->GetData().start, 0);
    EXPECT_GT(stats.expansions, 0u);
}

TEST_F(PathSearchTest, AZeroBudgetStillExpandsOneVertexPerCall) {
    CSpatialGraph graph;
    pathtest::BuildGrid(graph, 6);
    Install(graph);
    const std::uint64_t whole = ExpansionsOfWhole(graph, 0, 35);
    aihost::ResetClock(0.0, 0.0);
    CSearchStats stats;
    std::uint64_t before = GetPathSearchExpansions();
    int answer = kPathSuspended;
    std::uint64_t calls = 0;
    while (answer == kPathSuspended && calls < 10000) {
        const std::uint64_t start = GetPathSearchExpansions();
        answer = graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(35), nullptr, stats, 0.0f, false);
        if (answer == kPathSuspended) {
            EXPECT_EQ(GetPathSearchExpansions() - start, 1u);
        }
        ++calls;
    }
    EXPECT_EQ(answer, kPathFound);
    EXPECT_EQ(GetPathSearchExpansions() - before, whole);
    EXPECT_EQ(calls, whole + 1);
    // With time to spare the whole search fits in one call.
    before = GetPathSearchExpansions();
    EXPECT_EQ(graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(35), nullptr, stats, 1.0f, false),
              kPathFound);
    EXPECT_EQ(GetPathSearchExpansions() - before, whole);
    EXPECT_EQ(graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(0), nullptr, stats, 0.0f, false),
              kPathFound);
    EXPECT_EQ(buffer.count, 1);
}

TEST_F(PathSearchTest, ASlicedSearchOnAnUnreachableGoalEndsWithNoPath) {
    CSpatialGraph graph;
    BuildDiamond(graph);
    Install(graph);
    aihost::ResetClock(0.0, 1.0);
    CSearchStats stats;
    int calls = 0;
    EXPECT_EQ(Sliced(graph, 0, 5, stats, 0.0f, calls), kPathNone);
    EXPECT_EQ(graph.GetVertex(0)->GetData().start, 0);
}

TEST_F(PathSearchTest, DestroyingTheGraphOfASuspendedSearchLeavesNothingBehind) {
    auto graph = std::make_unique<CSpatialGraph>();
    pathtest::BuildGrid(*graph, 8);
    Install(*graph);
    aihost::ResetClock(0.0, 1.0);
    CSearchStats stats;
    ASSERT_EQ(graph->FindPathSliced(buffer, graph->GetVertex(0), graph->GetVertex(63), nullptr, stats, 0.0f, false),
              kPathSuspended);
    graph.reset();
    // Any later search would clear the old start marker: it must not reach
    // the freed vertex (the sanitizer watches).
    CSpatialGraph other;
    pathtest::BuildGrid(other, 4);
    Install(other);
    aihost::ResetClock(0.0, 0.0);
    EXPECT_TRUE(Whole(other, 0, 15));
    EXPECT_EQ(other.FindPathSliced(buffer, other.GetVertex(0), other.GetVertex(15), nullptr, stats, 1.0f, false),
              kPathFound);
    // Removing a vertex of a suspended search abandons it as well.
    ASSERT_EQ(other.FindPathSliced(buffer, other.GetVertex(0), other.GetVertex(15), nullptr, stats, 0.0f, false),
              kPathSuspended);
    ASSERT_TRUE(other.RemoveVertex(5));
    aihost::ResetClock(0.0, 0.0);
    EXPECT_EQ(other.FindPathSliced(buffer, other.GetVertex(0), other.GetVertex(15), nullptr, stats, 1.0f, false),
              kPathFound);
    EXPECT_TRUE(pathtest::IsConnected(other, buffer));
}

// The state being released or sized again while a sliced search is
// suspended must not leave the start marker on its vertex: a later path
// through that vertex would end its walk there.
TEST_F(PathSearchTest, ReleasingTheStateClearsTheMarkerOfASuspendedSearch) {
    CSpatialGraph graph;
    std::vector<bool> blocked(25, true);
    for (int i = 0; i < 5; ++i) blocked[static_cast<std::size_t>(i)] = false;
    pathtest::BuildGrid(graph, 5, blocked);
    Install(graph);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "sized again" : "released, then sized");
        aihost::ResetClock(0.0, 0.0);
        CSearchStats stats;
        ASSERT_EQ(graph.FindPathSliced(buffer, graph.GetVertex(2), graph.GetVertex(4), nullptr, stats, 0.0f, false),
                  kPathSuspended);
        if (pass == 1) FreePathSearch();
        ASSERT_TRUE(InitPathSearch(256));
        ASSERT_TRUE(Whole(graph, 0, 4));
        EXPECT_EQ(VerticesOf(buffer), (Path{0, 1, 2, 3, 4}));
        for (int v = 0; v < 25; ++v) EXPECT_EQ(graph.GetVertex(v)->GetData().start, 0) << v;
    }
}

// Random graphs, with edges taken out (so that some pairs are unreachable)
// and some disabled, under several constraints and heuristics: every
// answer matches the reference Dijkstra's cost, and the sliced search's
// path is the whole search's.
TEST_F(PathSearchTest, CostsMatchAReferenceDijkstraOnRandomGraphs) {
    MakeWorld(BasicConfig());
    std::mt19937 random(2024);
    CConstraintStealthPath stealth;
    CConstraintPointToFleePath flee;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(stealth.GetDangerPoints().Add(CVec3(static_cast<float>(3 * i), 0.5f, 4.0f)));
        ASSERT_TRUE(flee.GetDangerPoints().Add(CVec3(4.0f, 0.5f, static_cast<float>(3 * i))));
    }
    CConstraint* constraints[] = {&shortest, &stealth, &flee};
    CAlternatingHeuristic alternating;
    CHeuristic* heuristics[] = {&euclid, &zero, &alternating};
    int compared = 0;
    int unreachable = 0;
    for (int round = 0; round < 24; ++round) {
        CSpatialGraph graph;
        graphtest::BuildRandom(graph, 40 + static_cast<int>(random() % 100), random);
        const bool connected = round % 3 == 0;
        if (!connected) {
            for (std::int32_t e = 0; e <= graph.GetLastEdgeIndex(); ++e) {
                if (graph.GetEdge(e) == nullptr) continue;
                const unsigned roll = random() % 10;
                if (roll < 3) graph.RemoveEdge(e);
                else if (roll < 4) graph.GetEdge(e)->GetData().disabled = 1;
            }
        }
        graph.SetConstraint(constraints[round % 3]);
        graph.SetHeuristic(heuristics[(round / 3) % 3]);
        const int n = graph.GetVertexCount();
        for (int pair = 0; pair < 12; ++pair) {
            const int from = static_cast<int>(random() % n);
            const int to = static_cast<int>(random() % n);
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << from << " -> " << to);
            const std::vector<double> reference = pathtest::Dijkstra(graph, from);
            const bool found = Whole(graph, from, to);
            ASSERT_EQ(found, reference[to] >= 0.0);
            if (!found) {
                ++unreachable;
                continue;
            }
            ++compared;
            EXPECT_EQ(buffer.vertices[0], from);
            EXPECT_EQ(buffer.vertices[buffer.count - 1], to);
            EXPECT_TRUE(pathtest::IsConnected(graph, buffer));
            EXPECT_NEAR(pathtest::CostOf(graph, buffer), reference[to], 1e-4 * (1.0 + reference[to]));
            const Path whole = VerticesOf(buffer);
            aihost::ResetClock(0.0, 1.0);
            CSearchStats stats;
            int calls = 0;
            ASSERT_EQ(Sliced(graph, from, to, stats, 0.0f, calls), kPathFound);
            EXPECT_EQ(VerticesOf(buffer), whole);
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(unreachable, 5);
}

// Prices by length and counts its calls; the first call hands the graph
// over to another constraint and heuristic (when given).
class CHandingOverConstraint : public CConstraintShortestPath {
public:
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override {
        ++calls;
        if (graph != nullptr) {
            graph->SetConstraint(nextConstraint);
            graph->SetHeuristic(nextHeuristic);
            graph = nullptr;
        }
        return CConstraintShortestPath::EdgeCost(entity, edge, cost);
    }
    int calls = 0;
    CSpatialGraph* graph = nullptr;
    CConstraint* nextConstraint = nullptr;
    CHeuristic* nextHeuristic = nullptr;
};

class CCountingHeuristic : public CHeuristicEuclidianDistance {
public:
    bool Estimate(CEntity* entity, const CGraphVertex& from, const CGraphVertex& to, float& value) override {
        ++calls;
        return CHeuristicEuclidianDistance::Estimate(entity, from, to, value);
    }
    int calls = 0;
};

// A whole search chooses how it prices and estimates once, but a callback
// that changes the graph's constraint or heuristic is followed from the
// next expansion on, as when every expansion asked the graph.
TEST_F(PathSearchTest, AConstraintOrHeuristicChangedDuringASearchTakesOver) {
    for (const bool constraintChanges : {true, false}) {
        SCOPED_TRACE(constraintChanges);
        CSpatialGraph graph;
        pathtest::BuildGrid(graph, 6);
        CHandingOverConstraint first;
        CHandingOverConstraint second;
        CCountingHeuristic counting;
        first.graph = &graph;
        first.nextConstraint = constraintChanges ? &second : &first;
        first.nextHeuristic = constraintChanges ? static_cast<CHeuristic*>(&euclid) : &counting;
        graph.SetConstraint(&first);
        graph.SetHeuristic(&euclid);
        ASSERT_TRUE(Whole(graph, 0, 35));
        EXPECT_EQ(pathtest::CostOf(graph, buffer), 10.0);
        if (constraintChanges) {
            // The first expansion (the start's two edges) was the first
            // constraint's.
            EXPECT_EQ(first.calls, 2);
            EXPECT_GT(second.calls, 20);
        } else {
            EXPECT_GT(counting.calls, 20);
        }
    }
}

// One-way edges 0 -> 2 (length 5), 0 -> 1 (1), 1 -> 2 (5.1), 2 -> 3 (11.2),
// with 3 at (10,0,0): 0 -> 1 is cheap but heads away from 2, so under the
// straight-line estimate 2, reached directly at g 5 and f 16.2, stays
// behind 1 (f 10), and the longer way 0 -> 1 -> 2 (g 6.1) does not lower
// its f. Under a smaller estimate of 2 it does.
void BuildDetour(CSpatialGraph& graph) {
    const CVec3 at[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {10, 0, 0}};
    for (const CVec3& p : at) graph.AddVertexAt(p);
    const int edges[][2] = {{0, 2}, {0, 1}, {1, 2}, {2, 3}};
    for (const auto& e : edges) {
        CGraphVertex* from = graph.GetVertex(e[0]);
        CGraphVertex* to = graph.GetVertex(e[1]);
        const float d = VertexDistance(*from, *to);
        graph.AddEdge(CEdgeData(d, d), from, to, -1);
    }
}

// A change of estimate during a whole search leaves the known vertices'
// f made with the old one: a later edge must still be weighed by f, not
// judged by g alone. Once the zero estimate takes over, 0 -> 1 -> 2 has the
// lower f.
TEST_F(PathSearchTest, AVertexKnownBeforeTheEstimateChangedIsWeighedByF) {
    CSpatialGraph graph;
    BuildDetour(graph);
    ASSERT_EQ(graph.GetEdgeCount(), 4);
    CHandingOverConstraint first;
    first.graph = &graph;
    first.nextConstraint = &first;
    first.nextHeuristic = &zero;
    graph.SetConstraint(&first);
    graph.SetHeuristic(&euclid);
    ASSERT_TRUE(Whole(graph, 0, 3));
    EXPECT_EQ(VerticesOf(buffer), (Path{0, 1, 2, 3}));
}

// A vertex moved between two slices has a new estimate: a known vertex's f
// still holds the old one, so the resumed search weighs edges by f. Moved
// next to the goal, 2 gets the lower f by way of 1.
TEST_F(PathSearchTest, AVertexMovedBetweenSlicesIsWeighedByItsNewEstimate) {
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved);
        CSpatialGraph graph;
        BuildDetour(graph);
        Install(graph);
        CSearchStats stats;
        // A zero budget expands one vertex per call: here the start.
        ASSERT_EQ(graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(3), nullptr, stats, 0.0f, true),
                  kPathSuspended);
        if (moved) graph.GetVertex(2)->GetData().position = CVec3(9, 0, 0);
        int calls = 0;
        ASSERT_EQ(Sliced(graph, 0, 3, stats, 0.0f, calls), kPathFound);
        EXPECT_EQ(VerticesOf(buffer), moved ? (Path{0, 1, 2, 3}) : (Path{0, 2, 3}));
    }
}

// Prices an edge back to its own vertex at -1, every other by its length.
class CSelfLoopCredit : public CConstraintShortestPath {
public:
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override {
        if (edge.GetFrom() == edge.GetTo()) {
            cost = -1.0f;
            return true;
        }
        return CConstraintShortestPath::EdgeCost(entity, edge, cost);
    }
};

// An edge back to the vertex being expanded that lowers its f updates it in
// place: the vertex is closed after its expansion, not listed again (which
// would expand it over and over, each time cheaper).
TEST_F(PathSearchTest, AnEdgeBackToTheExpandedVertexDoesNotListItAgain) {
    CSpatialGraph graph;
    pathtest::BuildGrid(graph, 4);
    CSelfLoopCredit credit;
    graph.SetConstraint(&credit);
    graph.SetHeuristic(&euclid);
    const std::uint64_t plain = ExpansionsOfWhole(graph, 0, 15);
    // On the start, whose parent is never walked.
    CGraphVertex* start = graph.GetVertex(0);
    ASSERT_GE(graph.AddEdge(CEdgeData(0.0f, 0.0f), start, start, -1), 0);
    EXPECT_EQ(ExpansionsOfWhole(graph, 0, 15), plain);
    ASSERT_TRUE(Whole(graph, 0, 15));
    EXPECT_EQ(buffer.count, 7);
    EXPECT_EQ(buffer.vertices[0], 0);
}

// Removes a vertex of the graph the first time it is asked to price an
// edge leaving `when`.
class CRemovingConstraint : public CConstraintShortestPath {
public:
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override {
        if (graph != nullptr && edge.GetFrom()->GetIndex() == when) {
            graph->RemoveVertex(removed);
            graph = nullptr;
            // The edge (and the cost it holds) may have gone with the vertex.
            return false;
        }
        return CConstraintShortestPath::EdgeCost(entity, edge, cost);
    }
    CSpatialGraph* graph = nullptr;
    std::int32_t when = 0;
    std::int32_t removed = 0;
};

// A pricing callback that removes a vertex (the one being expanded, the
// goal, one further on) ends the search without a path: the lists the
// search was working from are gone with it, whole or sliced.
TEST_F(PathSearchTest, AVertexRemovedByAPricingCallbackEndsTheSearch) {
    const struct {
        const char* what;
        std::int32_t when;
        std::int32_t removed;
    } cases[] = {
        {"the vertex being expanded", 5, 5},
        {"the goal", 5, 15},
        {"a vertex not yet reached", 0, 10},
        {"the start", 0, 0},
    };
    for (const bool sliced : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (sliced ? ", sliced" : ", whole"));
            CSpatialGraph graph;
            pathtest::BuildGrid(graph, 4);
            CRemovingConstraint removing;
            removing.graph = &graph;
            removing.when = c.when;
            removing.removed = c.removed;
            graph.SetConstraint(&removing);
            graph.SetHeuristic(&euclid);
            if (sliced) {
                CSearchStats stats;
                int result = kPathSuspended;
                for (int call = 0; call < 100 && result == kPathSuspended; ++call) {
                    result = graph.FindPathSliced(buffer, graph.GetVertex(0), graph.GetVertex(15), nullptr, stats, 0.0f,
                                                  call == 0);
                    // The suspended search is not resumed on a graph that
                    // lost a vertex: a fresh one starts (and may succeed).
                    if (graph.GetVertex(0) == nullptr || graph.GetVertex(15) == nullptr) break;
                }
                EXPECT_NE(result, kPathSuspended);
            } else {
                EXPECT_FALSE(graph.FindPath(buffer, graph.GetVertex(0), graph.GetVertex(15), nullptr));
            }
            EXPECT_EQ(removing.graph, nullptr) << "the callback ran";
        }
    }
}

// Records are told apart by their search's number: when the numbers wrap,
// the records of searches long past must not pass for the current one's.
// A flood without estimate (number 2) closes the grid; two searches in the
// opposite corner take numbers 2^30 - 1 and, at the wrap, 1; number 2 again,
// back the flood's way, must not read its closed records, which would stop
// it short of its goal. The second case sizes the state to the grid: the
// goal is then the last index, whose record the wrap must clear too.
TEST_F(PathSearchTest, SearchNumbersWrapWithoutReadingOldRecords) {
    struct Case {
        std::int32_t capacity;
        int flood[2];
        int nearWrap[2][2];
    };
    const Case cases[] = {{256, {0, 63}, {{63, 62}, {63, 55}}}, {64, {63, 0}, {{0, 1}, {0, 8}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        CSpatialGraph graph;
        pathtest::BuildGrid(graph, 8);
        Install(graph);
        ASSERT_TRUE(InitPathSearch(c.capacity));
        graph.SetHeuristic(&zero);
        ASSERT_TRUE(Whole(graph, c.flood[0], c.flood[1]));
        EXPECT_EQ(GetPathSearchNumber(), 2u);
        graph.SetHeuristic(&euclid);
        SetPathSearchNumber(0);
        SetPathSearchNumber(1u << 30);
        EXPECT_EQ(GetPathSearchNumber(), 2u);
        SetPathSearchNumber((1u << 30) - 2);
        ASSERT_TRUE(Whole(graph, c.nearWrap[0][0], c.nearWrap[0][1]));
        EXPECT_EQ(GetPathSearchNumber(), (1u << 30) - 1);
        ASSERT_TRUE(Whole(graph, c.nearWrap[1][0], c.nearWrap[1][1]));
        EXPECT_EQ(GetPathSearchNumber(), 1u);
        ASSERT_TRUE(Whole(graph, c.flood[1], c.flood[0]));
        EXPECT_EQ(GetPathSearchNumber(), 2u);
        EXPECT_EQ(buffer.count, 15);
        EXPECT_EQ(pathtest::CostOf(graph, buffer), 14.0);
    }
}

TEST_F(PathSearchTest, ThePathBufferFindsPoints) {
    CPathBuffer path;
    EXPECT_EQ(path.FindNearestPoint(CVec3(0, 0, 0)), -1);
    EXPECT_EQ(path.FindPoint(CVec3(0, 0, 0)), -1);
    EXPECT_FALSE(path.Resize(-1));
    EXPECT_EQ(path.capacity, 0);
    ASSERT_TRUE(path.Resize(4));
    const CVec3 points[] = {{0, 1, 0}, {3, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    for (int i = 0; i < 4; ++i) path.positions[i] = points[i];
    path.count = 4;
    // (0,0,0): 10 * 1 to the first, 4 to the third: height weighs ten times.
    EXPECT_EQ(path.FindNearestPoint(CVec3(0, 0, 0)), 2);
    EXPECT_EQ(path.FindNearestPoint(CVec3(3, 0, 0)), 1);  // first of equal minima
    EXPECT_EQ(path.FindPoint(CVec3(3, 0, 0)), 1);
    EXPECT_EQ(path.FindPoint(CVec3(3, 0, 0.5f)), -1);
    ASSERT_TRUE(path.Resize(0));
    EXPECT_EQ(path.vertices, nullptr);
    EXPECT_EQ(path.count, 0);
}

}  // namespace
}  // namespace Tavo
