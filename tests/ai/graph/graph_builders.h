// Hand-made and random graphs for the graph tests, built through the
// graph's own operations, and the block bytes of a graph.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ai/graph/spatial_graph.h"

namespace graphtest {

// Bytes from hex digits; spaces and line ends are skipped.
std::vector<std::uint8_t> FromHex(const std::string& hex);
// A little-endian 32-bit word put at the offset.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// Bytes of the graph's block as the writer makes them.
std::vector<std::uint8_t> BlockOf(Tavo::CSpatialGraph& graph);

// Vertices (0,2,1), (3,0,4), (1,1,0), edges 0->1 and 1->2, radius 5: no two
// coordinates of an axis are equal.
void BuildThreeVertices(Tavo::CSpatialGraph& graph);

// Edges both ways between two vertices; false when either could not be
// added.
bool Link(Tavo::CSpatialGraph& graph, Tavo::CGraphVertex* a, Tavo::CGraphVertex* b);

// A 5 x 5 grid at 1 m spacing in the x-z plane (vertex 5 * row + column at
// x = column, z = row), linked both ways to its neighbours, with a wall
// between rows 1 and 2 that only column `gap` crosses.
void BuildWalledGrid(Tavo::CSpatialGraph& graph, int gap = 4);
// The wall's box, for the host's clearance tests.
struct WallBox {
    float minX, minY, minZ, maxX, maxY, maxZ;
};
WallBox WalledGridWall(int gap = 4);

// Two chains of three vertices each, not joined.
void BuildTwoComponents(Tavo::CSpatialGraph& graph);

// A chain of six vertices with vertices 1 and 4 removed: empty slots.
void BuildSparse(Tavo::CSpatialGraph& graph);

// `count` vertices on a jittered grid of 1 m cells (heights 0 to 1), row by
// row, each linked both ways to its left and lower neighbours.
void BuildRandom(Tavo::CSpatialGraph& graph, int count, std::mt19937& random);

}  // namespace graphtest
