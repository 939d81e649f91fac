#include "ai/graph/astar_memory.h"

namespace Tavo {
namespace {

std::int32_t gVertices = 0;

}  // namespace

// Only the size is kept until the search's state exists; it is allocated
// here, for `vertices` entries, when it does.
bool SizeAstarMemory(std::int32_t vertices) {
    if (vertices < 0) return false;
    gVertices = vertices;
    return true;
}

void ReleaseAstarMemory() { gVertices = 0; }

std::int32_t GetAstarMemoryVertices() { return gVertices; }

}  // namespace Tavo
