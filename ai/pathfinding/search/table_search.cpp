/*
 * Runs whole searches between vertex indices for the path tables, lending the graph a
 * shortest-path constraint and zero estimate when it lacks them and restoring its own on
 * destruction.
 */
#include "ai/pathfinding/search/table_search.h"

#include <cstdint>

#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/path_search.h"

namespace Tavo {

std::size_t TableCells(std::int32_t n, std::size_t cellBytes) {
    if (n <= 0 || cellBytes == 0) return 0;
    const auto side = static_cast<std::size_t>(n);
    // Zero when n * n * cellBytes would overflow size_t; dividing first keeps the check from
    // overflowing.
    if (side > SIZE_MAX / cellBytes / side) return 0;
    return side * side;
}

CTableSearch::CTableSearch(CSpatialGraph& graph)
    : m_graph(graph), m_oldConstraint(graph.GetConstraint()), m_oldHeuristic(graph.GetHeuristic()) {
    if (m_oldConstraint == nullptr) graph.SetConstraint(&m_shortest);
    if (m_oldHeuristic == nullptr) graph.SetHeuristic(&m_zero);
    const std::int32_t n = graph.GetVertexCount();
    // Ready only when indices are dense (last index + 1 equals the count), so every index 0..N-1
    // names a vertex.
    m_ready = n > 0 && graph.GetLastVertexIndex() + 1 == n && GetPathSearchCapacity() >= n && m_path.Resize(n);
}

CTableSearch::~CTableSearch() {
    m_graph.SetConstraint(m_oldConstraint);
    m_graph.SetHeuristic(m_oldHeuristic);
}

bool CTableSearch::Find(std::int32_t i, std::int32_t j) {
    return m_ready && m_graph.FindPath(m_path, m_graph.GetVertex(i), m_graph.GetVertex(j), nullptr);
}

}  // namespace Tavo
