// The A* search's working memory, sized once for the largest graph of the
// world by the graph manager and released with it. The search keeps its
// per-vertex state there.
#pragma once

#include <cstdint>

namespace Tavo {

// Sizes the memory for that many vertices; false when it cannot be had.
bool SizeAstarMemory(std::int32_t vertices);
void ReleaseAstarMemory();
// The vertex count the memory was last sized for; 0 when released.
std::int32_t GetAstarMemoryVertices();

}  // namespace Tavo
