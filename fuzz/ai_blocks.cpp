// Fuzz target of the AI engine's data-block readers. The first byte chooses
// the reader by its low seven bits (0 path way, 1 neural net, 2 access ways
// after the graph block they belong to; other values are free for more
// readers) and, by its high bit, a source that cannot
// tell its size (a file) instead of a "RawData" block; the rest is the block.
// A net that was read is also evaluated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ai/core/memory/allocator.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/spatial_graph.h"
#include "ai/services/neural_layer.h"
#include "ai/services/neural_net.h"
#include "ai/services/path_way.h"
#include "tests/support/aihost/memory_block.h"

namespace {

void ReadPathWay(Tavo::IBlockInput& in) {
    auto* pathWay = new Tavo::CPathWay();
    if (pathWay == nullptr) return;
    if (pathWay->ReadBlock(in)) {
        for (std::int32_t i = 0; i < pathWay->GetCount(); ++i) (void)pathWay->GetWaypoint(i)->script[0];
    }
    delete pathWay;
}

void ReadNeuralNet(Tavo::IBlockInput& in) {
    auto* net = new Tavo::CNeuralNet();
    if (net == nullptr) return;
    if (net->ReadBlock(in)) {
        float* inputs = net->GetInputs();
        const std::int32_t n = net->GetLayer(0)->GetNeuronCount();
        for (std::int32_t i = 0; i < n; ++i) inputs[i] = static_cast<float>(i % 3) - 0.5f;
        net->Evaluate();
        (void)net->GetOutputs()[0];
    }
    delete net;
}

// A graph, then its access ways; a list that was read names only edges of
// the graph and writes back to the bytes it came from.
void ReadAccessWays(aihost::MemoryInput& in, const std::uint8_t* block) {
    auto* graph = new Tavo::CSpatialGraph();
    if (graph == nullptr) return;
    auto* data = graph->ReadBlock(in) ? new Tavo::CAccessWaysData(graph) : nullptr;
    const std::size_t start = in.Position();
    if (data != nullptr && data->ReadBlock(in)) {
        for (std::int32_t v = 0; v < data->GetVertexCount(); ++v) {
            const std::uint16_t* list = nullptr;
            const std::uint16_t n = data->GetVertexAccessWays(v, list);
            for (std::uint16_t i = 0; i < n; ++i) {
                if (graph->GetEdge(list[i]) == nullptr) std::abort();
            }
        }
        // The header's letter case is the one thing the reader forgives.
        aihost::MemoryOutput out;
        const std::size_t read = in.Position() - start;
        if (!data->WriteBlock(out) || out.bytes.size() != read ||
            std::memcmp(out.bytes.data() + 23, block + start + 23, read - 23) != 0) {
            std::abort();
        }
    }
    delete data;
    delete graph;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const bool knownSize = (data[0] & 0x80) == 0;
    aihost::MemoryInput in(data + 1, size - 1, knownSize);
    switch (data[0] & 0x7f) {
        case 0: ReadPathWay(in); break;
        case 1: ReadNeuralNet(in); break;
        case 2: ReadAccessWays(in, data + 1); break;
        default: break;
    }
    return 0;
}
