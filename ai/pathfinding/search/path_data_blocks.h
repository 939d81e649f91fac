// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// The precomputed path tables' blocks, little-endian, N not stored (it is
// the graph's vertex count):
// "Halvern Astar Data": the 18-byte header (compared without regard to
// letter case), version 1, then N rows of N int32 first-edge indices.
// "Halvern PathCost Data": the 21-byte header, version 1, the float32
// scale, then N rows of N bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavo {

constexpr char kAstarDataHeader[] = "Halvern Astar Data";
constexpr std::size_t kAstarDataHeaderLength = sizeof kAstarDataHeader - 1;
constexpr std::uint32_t kAstarDataVersion = 1;
static_assert(kAstarDataHeaderLength == 18);

constexpr char kPathCostDataHeader[] = "Halvern PathCost Data";
constexpr std::size_t kPathCostDataHeaderLength = sizeof kPathCostDataHeader - 1;
constexpr std::uint32_t kPathCostDataVersion = 1;
static_assert(kPathCostDataHeaderLength == 21);

}  // namespace Tavo
