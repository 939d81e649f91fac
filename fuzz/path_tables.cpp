// Fuzz target of the precomputed path tables' block readers: the input is a
// selector byte, a "Halvern Spatial graph" block, then that graph's
// "Halvern Astar Data" and "Halvern PathCost Data" blocks. Tables that were
// read answer paths and estimates, and drive searches, for a few pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ai/core/memory/allocator.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/search/path_cost_data.h"
#include "ai/pathfinding/constraints/path_cost_heuristic.h"
#include "ai/pathfinding/search/path_search.h"
#include "tests/support/aihost/memory_block.h"

namespace {

// Tables grow as the square of the graph: larger graphs only slow the run.
constexpr std::int32_t kMaxVertices = 256;

void Exercise(Tavo::CSpatialGraph& graph, Tavo::CAstarData* astar, Tavo::CPathCostData* costs) {
    const std::int32_t n = graph.GetVertexCount();
    Tavo::CPathBuffer path;
    Tavo::CConstraintShortestPath shortest;
    Tavo::CPathCostHeuristic heuristic;
    heuristic.SetTable(costs);
    graph.SetConstraint(&shortest);
    graph.SetHeuristic(&heuristic);
    for (std::int32_t capacity : {2, kMaxVertices}) {
        if (!path.Resize(capacity)) return;
        for (std::int32_t i = 0; i < n && i < 8; ++i) {
            const std::int32_t j = n - 1 - i;
            if (astar != nullptr) astar->GetPath(i, j, path);
            if (costs != nullptr) graph.FindPath(path, graph.GetVertex(i), graph.GetVertex(j), nullptr);
        }
    }
    graph.SetConstraint(nullptr);
    graph.SetHeuristic(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        return Tavo::InitPathSearch(kMaxVertices);
    }();
    if (!ready || size == 0) return 0;
    // The first byte chooses whether the blocks' sizes are known (a
    // "RawData" block) or not (a file).
    const bool knownSize = (data[0] & 1) != 0;
    std::size_t used = 1;
    aihost::MemoryInput graphInput(data + used, size - used, knownSize);
    auto* graph = new Tavo::CSpatialGraph();
    if (graph == nullptr) return 0;
    if (graph->ReadBlock(graphInput) && graph->GetVertexCount() > 0 && graph->GetVertexCount() <= kMaxVertices) {
        used += graphInput.Position();
        aihost::MemoryInput astarInput(data + used, size - used, knownSize);
        auto* astar = new Tavo::CAstarData(graph);
        if (astar != nullptr && !astar->ReadBlock(astarInput)) {
            delete astar;
            astar = nullptr;
        }
        used += astarInput.Position();
        aihost::MemoryInput costInput(data + used, size - used, knownSize);
        auto* costs = new Tavo::CPathCostData(graph);
        if (costs != nullptr && !costs->ReadBlock(costInput)) {
            delete costs;
            costs = nullptr;
        }
        Exercise(*graph, astar, costs);
        delete costs;
        delete astar;
    }
    delete graph;
    return 0;
}
