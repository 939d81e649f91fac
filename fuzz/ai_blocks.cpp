// Fuzz target of the AI engine's data-block readers. The first byte chooses
// the reader by its low seven bits (0 path way, 1 neural net; other values
// are free for more readers) and, by its high bit, a source that cannot
// tell its size (a file) instead of a "RawData" block; the rest is the block.
// A net that was read is also evaluated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ai/core/allocator.h"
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
        default: break;
    }
    return 0;
}
