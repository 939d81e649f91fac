// Fuzz target of the graph's block readers: the input is a "Halvern Spatial
// graph" block, then (for a graph that was read) its "Halvern FindNearest
// Data" block; a read data set then answers a few nearest-vertex queries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ai/core/memory/allocator.h"
#include "ai/core/engine/vec3.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "tests/support/aihost/memory_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        return true;
    }();
    (void)ready;
    // The first byte chooses whether the block's size is known (a "RawData"
    // block) or not (a file).
    if (size == 0) return 0;
    const bool knownSize = (data[0] & 1) != 0;
    aihost::MemoryInput graphInput(data + 1, size - 1, knownSize);
    auto* graph = new Tavo::CSpatialGraph();
    if (graph == nullptr) return 0;
    if (graph->ReadBlock(graphInput) && graph->GetVertexCount() > 0) {
        const std::size_t used = 1 + graphInput.Position();
        aihost::MemoryInput nearestInput(data + used, size - used, knownSize);
        auto* nearest = new Tavo::CFindNearestData(graph);
        if (nearest != nullptr && nearest->ReadBlock(nearestInput)) {
            const Tavo::CVec3 corner = graph->GetVertex(0)->GetPosition();
            for (const float offset : {0.0f, 0.5f, -3.0f}) {
                const Tavo::CVec3 p(corner.x + offset, corner.y, corner.z - offset);
                Tavo::FindNearestVisibleVertex(p, nullptr, 1.0f, nearest, offset > 0.0f, offset < 0.0f);
                Tavo::FindNearestVertex(graph, p, false, true);
                Tavo::FindNearestVisibleVertexInRadius(graph, p, nullptr, 0.5f, true, false);
            }
        }
        delete nearest;
    }
    delete graph;
    return 0;
}
