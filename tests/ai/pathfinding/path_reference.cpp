/*
 * Reference answers for the path-search tests: a Dijkstra that prices each edge through its path
 * object or else the graph's constraint, readers that turn a path buffer into vertices, a cost and
 * a connectivity verdict, and a builder for 4-connected grid graphs. Tests build a graph with
 * BuildGrid, run the search, then check its buffer against these.
 */
#include "tests/ai/pathfinding/path_reference.h"

#include <functional>
#include <queue>
#include <utility>

#include "ai/core/brains/constraint.h"
#include "ai/pathfinding/path_objects/path_object.h"

namespace pathtest {

using Tavo::CGraphEdge;
using Tavo::CGraphVertex;

std::vector<double> Dijkstra(Tavo::CSpatialGraph& graph, std::int32_t start, Tavo::CEntity* entity) {
    // Vertex indices serve directly as positions, so the vectors span 0 to the last index.
    const std::int32_t n = graph.GetLastVertexIndex() + 1;
    std::vector<double> best(static_cast<std::size_t>(n), kNoPath);
    std::vector<bool> done(static_cast<std::size_t>(n), false);
    using Item = std::pair<double, std::int32_t>;
    // A min-heap: std::greater on the pair orders by cost first, then index.
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    best[start] = 0.0;
    queue.push({0.0, start});
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        // A vertex can be queued once per improvement; only its first, cheapest pop expands it.
        if (done[v]) continue;
        done[v] = true;
        const CGraphVertex* vertex = graph.GetVertex(v);
        for (std::int32_t i = 0; i < vertex->GetOutCount(); ++i) {
            CGraphEdge* edge = vertex->GetOutEdge(i);
            if (edge->GetData().disabled == 1) continue;
            float cost = 0.0f;
            Tavo::CPathObject* object = Tavo::GetEdgePathObject(*edge);
            // An edge with a path object is priced by it, otherwise by the constraint; a false
            // result skips the edge.
            const bool priced = object != nullptr ? object->EdgeCost(entity, *edge, graph.GetConstraint(), cost)
                                                  : graph.GetConstraint()->EdgeCost(entity, *edge, cost);
            if (!priced) continue;
            const std::int32_t t = edge->GetTo()->GetIndex();
            const double next = d + cost;
            // A negative entry is kNoPath, meaning not yet reached.
            if (best[t] < 0.0 || next < best[t]) {
                best[t] = next;
                queue.push({next, t});
            }
        }
    }
    return best;
}

std::vector<std::int32_t> VerticesOf(const Tavo::CPathBuffer& path) {
    return std::vector<std::int32_t>(path.vertices, path.vertices + path.count);
}

double CostOf(Tavo::CSpatialGraph& graph, const Tavo::CPathBuffer& path) {
    double sum = 0.0;
    // Entry i's edge joins vertex i to vertex i+1, so count vertices have count-1 edges; the
    // stored edge cost is summed, not a constraint price.
    for (std::int32_t i = 0; i + 1 < path.count; ++i) sum += graph.GetEdge(path.edges[i])->GetData().cost;
    return sum;
}

bool IsConnected(Tavo::CSpatialGraph& graph, const Tavo::CPathBuffer& path) {
    for (std::int32_t i = 0; i + 1 < path.count; ++i) {
        const CGraphEdge* edge = graph.GetEdge(path.edges[i]);
        if (edge == nullptr || edge->GetFrom()->GetIndex() != path.vertices[i] ||
            edge->GetTo()->GetIndex() != path.vertices[i + 1]) {
            return false;
        }
    }
    // The last entry must carry edge -1 unless the buffer was truncated; an empty buffer passes.
    return path.count == 0 || path.truncated != 0 || path.edges[path.count - 1] == -1;
}

void BuildGrid(Tavo::CSpatialGraph& graph, int side, const std::vector<bool>& blocked) {
    for (int i = 0; i < side * side; ++i) {
        // Vertex i sits at x = i % side, z = i / side; with side 3, vertex 5 is at (2, 0, 1).
        graph.AddVertexAt(Tavo::CVec3(static_cast<float>(i % side), 0.0f, static_cast<float>(i / side)));
    }
    auto open = [&](int i) { return blocked.empty() || !blocked[static_cast<std::size_t>(i)]; };
    for (int i = 0; i < side * side; ++i) {
        if (!open(i)) continue;
        const int row = i / side;
        const int column = i % side;
        auto link = [&](int j) {
            CGraphVertex* a = graph.GetVertex(i);
            CGraphVertex* b = graph.GetVertex(j);
            graph.AddEdge(Tavo::CEdgeData(1.0f, 1.0f), a, b, -1);
            graph.AddEdge(Tavo::CEdgeData(1.0f, 1.0f), b, a, -1);
        };
        // Only right and lower neighbours are linked here, and each link adds both directions, so
        // every open pair gets exactly two edges.
        if (column + 1 < side && open(i + 1)) link(i + 1);
        if (row + 1 < side && open(i + side)) link(i + side);
    }
}

}  // namespace pathtest
