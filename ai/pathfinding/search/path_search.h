// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// The A* search's state, one per program: one record per vertex index
// (f, g, parent, arrival edge, open or closed), the open list
// (`open_list.h`), the vertex carrying the start marker, and the identity of
// the one time-sliced search that may be suspended between frames. The
// search reads and writes f, g, parent and arrival edge there, not in the
// vertices' data; the start marker stays on the vertex. The searches themselves are
// `CSpatialGraph::FindPath` and `CSpatialGraph::FindPathSliced`.
#pragma once

#include <cstdint>

namespace Tavo {

class CGraphVertex;
class CSpatialGraph;

// Answers of the time-sliced search.
constexpr int kPathNone = 0;
constexpr int kPathFound = 1;
constexpr int kPathSuspended = 2;

// Releases any previous state, then sizes it for vertex indices below n
// (with n = 0 there is none). False, with no state, for a negative n or
// when memory ran out.
bool InitPathSearch(std::int32_t n);
void FreePathSearch();
// The largest vertex index + 1 the state covers; 0 without state.
std::int32_t GetPathSearchCapacity();
// Vertices expanded by every search since the program started (counters
// for tests and benchmarks; wraps around).
std::uint64_t GetPathSearchExpansions();
// The number the records of the latest search carry; each search takes the
// next. Numbers stay below 2^30: the one that would reach it starts again
// at 1 and clears every record. Tests set it near that wrap (a number of 0
// or from 2^30 on is ignored).
std::uint32_t GetPathSearchNumber();
void SetPathSearchNumber(std::uint32_t number);
// Drops a search of that graph suspended between slices: called before the
// graph destroys a vertex, so that the state keeps no pointer to a vertex
// that is gone (the going vertex itself is not written to).
void AbandonPathSearch(const CSpatialGraph* graph, const CGraphVertex* going);

}  // namespace Tavo
