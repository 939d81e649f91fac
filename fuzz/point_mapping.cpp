// Fuzz target of the point mapper's "Halvern Point mapping data" reader: the
// input is a selector byte (bit 0: the block's size is known, as a "RawData"
// block, or not, as a file) and the block. A table that was read is written
// again, every entry is looked up, every point of every container is mapped
// into every container (MapPoint over vertex targets), the nearest-point
// search is asked outside a build (it has no containers then) and the table
// is checked against the world's graphs (there is no world here, so only an
// empty table matches).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ai/core/memory/allocator.h"
#include "ai/core/engine/vec3.h"
#include "ai/graph/point_mapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "tests/support/aihost/memory_block.h"

namespace {

// Vertex targets need vertices: one scratch graph gives the indexes asked
// for, and a point index past its size stands for a stale reference.
constexpr std::uint16_t kScratchVertices = 300;

void MapEveryPoint(const Tavo::CPointMapper& mapper, Tavo::CSpatialGraph& scratch) {
    const std::uint16_t n = mapper.GetContainerCount();
    for (std::uint16_t i = 0; i <= n; ++i) {
        const std::uint16_t points = i < n ? mapper.GetPointCount(i) : 1;
        for (std::uint16_t k = 0; k < points && k < kScratchVertices; ++k) {
            const Tavo::CVertexTarget target(scratch.GetVertex(k), i);
            for (std::uint16_t j = 0; j <= n; ++j) {
                std::uint16_t point = Tavo::CPointMapper::kNoPoint;
                if (!mapper.MapPoint(target, j, point)) continue;
                if (i == j ? point != k : (i >= n || j >= n || point >= mapper.GetPointCount(j))) std::abort();
            }
            const Tavo::CVec3 where{static_cast<float>(k), 0.0f, 0.0f};
            if (mapper.FindNearestPoint(i, static_cast<std::uint16_t>(k % (n + 1)), where) !=
                Tavo::CPointMapper::kNoPoint) {
                std::abort();
            }
        }
    }
    if (mapper.MatchesWorldGraphs() != (n == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Tavo::CSpatialGraph* scratch = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        auto* graph = new Tavo::CSpatialGraph();
        for (std::uint16_t k = 0; k < kScratchVertices; ++k) {
            graph->AddVertexAt(Tavo::CVec3{static_cast<float>(k), 0.0f, 0.0f});
        }
        return graph;
    }();
    if (scratch == nullptr || size == 0) return 0;
    aihost::MemoryInput in(data + 1, size - 1, (data[0] & 1) != 0);
    auto* mapper = new Tavo::CPointMapper();
    if (mapper == nullptr) return 0;
    if (mapper->ReadBlock(in)) {
        aihost::MemoryOutput out;
        if (!mapper->WriteBlock(out)) std::abort();
        const std::uint16_t n = mapper->GetContainerCount();
        for (std::uint16_t i = 0; i < n; ++i) {
            for (std::uint16_t j = 0; j < n; ++j) {
                for (std::uint16_t k = 0; k < mapper->GetPointCount(i); ++k) {
                    const std::uint16_t entry = mapper->GetEntry(i, j, k);
                    if (entry != Tavo::CPointMapper::kNoPoint && entry >= mapper->GetPointCount(j)) std::abort();
                }
            }
        }
        MapEveryPoint(*mapper, *scratch);
    }
    delete mapper;
    return 0;
}
