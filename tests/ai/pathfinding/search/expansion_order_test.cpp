// The order in which the search expands vertices, compared with a plain
// sorted list written here: a vertex goes in before the first one of
// strictly greater f, so equal values leave first in, first out. Graphs
// full of ties (unit grids, integer estimates) show any other order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/path_objects/path_object.h"
#include "ai/pathfinding/search/path_search.h"
#include "ai/pathfinding/search/search_stats.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/pathfinding/path_reference.h"
#include "tests/support/aihost/ai_host.h"

namespace Tavo {
namespace {

// Edge lengths, and each vertex it was asked to price from: the vertices
// the search expanded, in order (every expanded vertex has an edge).
class CRecordingConstraint : public CConstraintShortestPath {
public:
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override {
        const std::int32_t from = edge.GetFrom()->GetIndex();
        if (expanded.empty() || expanded.back() != from) expanded.push_back(from);
        return CConstraintShortestPath::EdgeCost(entity, edge, cost);
    }
    std::vector<std::int32_t> expanded;
};

// Prices the edges it holds by their length, noting each vertex it was
// asked to price from. Held by every edge, it shows the order of a search
// whose estimate stays the library's own straight-line (or zero) class,
// which the search computes inline.
class CRecordingPathObject : public CPathObject {
public:
    CRecordingPathObject() : CPathObject("recording", nullptr) {}
    const CEntityDescriptor* GetClass() const override;
    bool Update() override { return true; }
    bool EdgeCost(CEntity*, const CGraphEdge& edge, CConstraint*, float& cost) override {
        const std::int32_t from = edge.GetFrom()->GetIndex();
        if (expanded.empty() || expanded.back() != from) expanded.push_back(from);
        cost = edge.GetData().length;
        return true;
    }
    std::vector<std::int32_t> expanded;
};

const CEntityDescriptor gRecordingPathObject("CRecordingPathObject", nullptr, &CPathObject::Descriptor());
const CEntityDescriptor* CRecordingPathObject::GetClass() const { return &gRecordingPathObject; }

// Integer estimates on the grid: none, the Manhattan distance (consistent),
// the Manhattan distance from even vertices only (admissible, not
// consistent, so closed vertices are opened again), or scattered values
// that overestimate (the expanded vertex is often no longer first when it
// leaves the open list).
class CGridHeuristic : public CHeuristicEuclidianDistance {
public:
    explicit CGridHeuristic(int mode) : m_mode(mode) {}
    bool Estimate(CEntity*, const CGraphVertex& from, const CGraphVertex& to, float& value) override {
        const CVec3 a = from.GetPosition();
        const CVec3 b = to.GetPosition();
        value = std::fabs(a.x - b.x) + std::fabs(a.z - b.z);
        if (m_mode == 0 || (m_mode == 2 && from.GetIndex() % 2 != 0)) value = 0.0f;
        if (m_mode == 3) value = static_cast<float>(from.GetIndex() * 7919 % 97);
        return true;
    }

private:
    int m_mode;
};

// The reference: the same float arithmetic over a sorted vector.
std::vector<std::int32_t> ReferenceOrder(CSpatialGraph& graph, CHeuristic& heuristic, int start, int goal) {
    const std::size_t n = static_cast<std::size_t>(graph.GetLastVertexIndex() + 1);
    std::vector<float> f(n, 0.0f), g(n, 0.0f);
    std::vector<char> open(n, 0), closed(n, 0);
    std::vector<int> list;
    std::vector<std::int32_t> order;
    auto insert = [&](int v) {
        auto at = list.begin();
        while (at != list.end() && !(f[static_cast<std::size_t>(*at)] > f[static_cast<std::size_t>(v)])) ++at;
        list.insert(at, v);
        open[static_cast<std::size_t>(v)] = 1;
    };
    auto remove = [&](int v) {
        for (auto at = list.begin(); at != list.end(); ++at) {
            if (*at == v) {
                list.erase(at);
                break;
            }
        }
        open[static_cast<std::size_t>(v)] = 0;
    };
    float h = 0.0f;
    heuristic.Estimate(nullptr, *graph.GetVertex(start), *graph.GetVertex(goal), h);
    g[static_cast<std::size_t>(start)] = 0.0f;
    f[static_cast<std::size_t>(start)] = h;
    insert(start);
    while (!list.empty()) {
        const int v = list.front();
        if (v == goal) break;
        const CGraphVertex* vertex = graph.GetVertex(v);
        bool priced = false;
        for (std::int32_t i = 0; i < vertex->GetOutCount(); ++i) {
            const CGraphEdge* edge = vertex->GetOutEdge(i);
            if (edge == nullptr || edge->GetData().disabled == 1) continue;
            priced = true;
            const CGraphVertex* target = edge->GetTo();
            const auto t = static_cast<std::size_t>(target->GetIndex());
            heuristic.Estimate(nullptr, *target, *graph.GetVertex(goal), h);
            const float gNew = g[static_cast<std::size_t>(v)] + edge->GetData().length;
            const float fNew = gNew + h;
            if (closed[t] != 0 || open[t] != 0) {
                if (!(fNew < f[t])) continue;
                closed[t] = 0;
                remove(static_cast<int>(t));
            }
            g[t] = gNew;
            f[t] = fNew;
            insert(static_cast<int>(t));
        }
        if (priced) order.push_back(v);
        remove(v);
        closed[static_cast<std::size_t>(v)] = 1;
    }
    return order;
}

// The corner-to-corner pair first, then random ones.
std::pair<int, int> PairOf(int pair, int n, std::mt19937& random) {
    if (pair == 0) return {0, n - 1};
    const int from = static_cast<int>(random() % static_cast<unsigned>(n));
    const int to = static_cast<int>(random() % static_cast<unsigned>(n));
    return {from, to};
}

class ExpansionOrderTest : public aihost::AiHostTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(InitPathSearch(1024));
        ASSERT_TRUE(buffer.Resize(1024));
    }
    CPathBuffer buffer;
};

TEST_F(ExpansionOrderTest, TiesAreExpandedInTheOrderTheyWereReached) {
    std::mt19937 random(77);
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        const int side = 6 + round % 4 * 6;
        std::vector<bool> blocked(static_cast<std::size_t>(side * side), false);
        if (round % 2 == 1) {
            for (std::size_t i = 1; i + 1 < blocked.size(); ++i) blocked[i] = random() % 5 == 0;
        }
        CSpatialGraph graph;
        // Then random graphs of higher degree, where many newcomers can
        // overtake the vertex being expanded.
        if (round < 16) {
            pathtest::BuildGrid(graph, side, blocked);
        } else {
            graphtest::BuildRandom(graph, side * side / 2, random);
        }
        const int n = graph.GetVertexCount();
        CRecordingConstraint recording;
        CGridHeuristic heuristic(round < 16 ? round % 4 : 3 * (round % 2));
        graph.SetConstraint(&recording);
        graph.SetHeuristic(&heuristic);
        for (int pair = 0; pair < 6; ++pair) {
            const auto [from, to] = PairOf(pair, n, random);
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << from << " -> " << to);
            recording.expanded.clear();
            graph.FindPath(buffer, graph.GetVertex(from), graph.GetVertex(to), nullptr);
            const std::vector<std::int32_t> expected = ReferenceOrder(graph, heuristic, from, to);
            ASSERT_EQ(recording.expanded, expected);
            if (expected.size() > 10) ++compared;
        }
    }
    EXPECT_GT(compared, 60);
}

struct Found {
    bool found = false;
    std::vector<std::int32_t> vertices;
    std::vector<std::int32_t> edges;
    std::uint64_t expansions = 0;
    bool operator==(const Found&) const = default;
};

// The library's own constraint and estimates, which the search prices and
// estimates inline, skipping the estimate of a known vertex whose g does not
// drop: the same order as the sorted list on unit grids full of ties and on
// graphs whose costs fall below the straight line (so that the estimate
// overshoots and closed vertices open again), and the same path and number
// of expansions with no path object (all inline) and through time slices.
TEST_F(ExpansionOrderTest, TheLibrarysOwnClassesKeepTheOrder) {
    std::mt19937 random(35);
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    CZeroHeuristic zero;
    CRecordingPathObject recording;
    int compared = 0;
    int reopened = 0;
    for (int round = 0; round < 24; ++round) {
        const int side = 8 + round % 3 * 5;
        CSpatialGraph graph;
        if (round % 2 == 0) {
            std::vector<bool> blocked(static_cast<std::size_t>(side * side), false);
            for (std::size_t i = 1; i + 1 < blocked.size(); ++i) blocked[i] = random() % 6 == 0;
            pathtest::BuildGrid(graph, side, blocked);
        } else {
            graphtest::BuildRandom(graph, side * side, random);
            // Costs from a third of the straight line up to one and a half.
            std::uniform_real_distribution<float> factor(0.3f, 1.5f);
            for (std::int32_t e = 0; e <= graph.GetLastEdgeIndex(); ++e) {
                CEdgeData& data = graph.GetEdge(e)->GetData();
                data.length *= factor(random);
            }
        }
        const int n = graph.GetVertexCount();
        CHeuristic& heuristic = round % 4 == 3 ? static_cast<CHeuristic&>(zero) : euclid;
        graph.SetConstraint(&shortest);
        graph.SetHeuristic(&heuristic);
        for (int pair = 0; pair < 6; ++pair) {
            const auto [from, to] = PairOf(pair, n, random);
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << from << " -> " << to);
            auto search = [&](bool sliced) {
                Found result;
                const std::uint64_t before = GetPathSearchExpansions();
                if (sliced) {
                    CSearchStats stats;
                    int answer = kPathSuspended;
                    for (int calls = 0; answer == kPathSuspended && calls < 100000; ++calls) {
                        answer = graph.FindPathSliced(buffer, graph.GetVertex(from), graph.GetVertex(to), nullptr,
                                                      stats, 0.0f, false);
                    }
                    result.found = answer == kPathFound;
                } else {
                    result.found = graph.FindPath(buffer, graph.GetVertex(from), graph.GetVertex(to), nullptr);
                }
                result.expansions = GetPathSearchExpansions() - before;
                if (result.found) {
                    result.vertices.assign(buffer.vertices, buffer.vertices + buffer.count);
                    result.edges.assign(buffer.edges, buffer.edges + buffer.count);
                }
                return result;
            };
            // All inline first: the edges' cost fields, stale where the
            // lengths were scaled, take the lengths.
            const Found direct = search(false);
            for (std::size_t i = 0; i + 1 < direct.edges.size(); ++i) {
                const CEdgeData& data = graph.GetEdge(direct.edges[i])->GetData();
                ASSERT_EQ(data.cost, data.length);
            }
            for (std::int32_t e = 0; e <= graph.GetLastEdgeIndex(); ++e) {
                graph.GetEdge(e)->GetData().linkedPathObject = &recording;
            }
            recording.expanded.clear();
            const Found held = search(false);
            const std::vector<std::int32_t> expected = ReferenceOrder(graph, heuristic, from, to);
            ASSERT_EQ(recording.expanded, expected);
            for (std::int32_t e = 0; e <= graph.GetLastEdgeIndex(); ++e) {
                graph.GetEdge(e)->GetData().linkedPathObject = nullptr;
            }
            EXPECT_EQ(direct, held);
            EXPECT_EQ(search(true), held);
            if (expected.size() > 10) ++compared;
            std::vector<std::int32_t> sorted = expected;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) ++reopened;
        }
    }
    EXPECT_GT(compared, 60);
    EXPECT_GT(reopened, 10);
}

}  // namespace
}  // namespace Tavo
