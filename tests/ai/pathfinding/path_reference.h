// What the path-search tests compare against: a plain Dijkstra over the
// graph's edges, priced by the same constraint (or the edge's path object),
// and helpers that read a path back from a buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/path_buffer.h"

namespace pathtest {

constexpr float kNoPath = -1.0f;

// The cheapest cost from `start` to every vertex index (kNoPath when not
// reached), skipping disabled edges and edges whose price is refused.
std::vector<double> Dijkstra(Tavo::CSpatialGraph& graph, std::int32_t start, Tavo::CEntity* entity = nullptr);

// The buffer's vertex indices, in order.
std::vector<std::int32_t> VerticesOf(const Tavo::CPathBuffer& path);
// The sum of the costs the search wrote on the path's edges.
double CostOf(Tavo::CSpatialGraph& graph, const Tavo::CPathBuffer& path);
// True when every entry's edge leads from its vertex to the next entry's.
bool IsConnected(Tavo::CSpatialGraph& graph, const Tavo::CPathBuffer& path);

// A side x side grid at 1 m spacing in the x-z plane (vertex side * row +
// column), linked both ways to its 4 neighbours; a vertex that `blocked`
// marks gets no edges.
void BuildGrid(Tavo::CSpatialGraph& graph, int side, const std::vector<bool>& blocked = {});

}  // namespace pathtest
