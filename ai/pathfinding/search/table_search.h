// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// Internal to the precomputed path tables: the whole searches they run, with
// the graph's own constraint and heuristic, or a shortest-path constraint
// and a zero heuristic where the graph has none (put back afterwards), into
// a buffer that holds any path of the graph.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"

namespace Tavo {

class CSpatialGraph;

// N * N cells of the given size, or 0 for N <= 0 or when the bytes would
// not fit in a size_t.
std::size_t TableCells(std::int32_t n, std::size_t cellBytes);

class CTableSearch {
public:
    explicit CTableSearch(CSpatialGraph& graph);
    ~CTableSearch();
    CTableSearch(const CTableSearch&) = delete;
    CTableSearch& operator=(const CTableSearch&) = delete;

    // False for a graph with empty vertex slots, one the search state does
    // not cover, or when the buffer could not be had.
    bool IsReady() const { return m_ready; }
    // A whole search from vertex i to vertex j, without entity.
    bool Find(std::int32_t i, std::int32_t j);
    const CPathBuffer& GetPath() const { return m_path; }

private:
    CSpatialGraph& m_graph;
    CConstraint* m_oldConstraint;
    CHeuristic* m_oldHeuristic;
    CConstraintShortestPath m_shortest;
    CZeroHeuristic m_zero;
    CPathBuffer m_path;
    bool m_ready = false;
};

}  // namespace Tavo
