#include "ai/graph/astar_memory.h"

#include "ai/pathfinding/search/path_search.h"

namespace Tavo {

// The search's state is the A* working memory.
bool SizeAstarMemory(std::int32_t vertices) { return InitPathSearch(vertices); }

void ReleaseAstarMemory() { FreePathSearch(); }

std::int32_t GetAstarMemoryVertices() { return GetPathSearchCapacity(); }

}  // namespace Tavo
