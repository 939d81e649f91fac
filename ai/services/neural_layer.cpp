/*
 * Builds a layer of n neurons with n + 1 floats in engine memory, slot 0 holding the bias input
 * 1.0.
 */
#include "ai/services/neural_layer.h"

#include "ai/core/memory/ai_memory.h"

namespace Tavo {

CNeuralLayer* CNeuralLayer::Create(std::int32_t neurons) {
    // INT32_MAX is refused so that a 32-bit loop from 0 to the neuron count inclusive still ends.
    if (neurons < 1 || neurons == INT32_MAX) return nullptr;
    auto* layer = new CNeuralLayer(neurons);
    if (layer == nullptr) return nullptr;
    layer->m_values = AiAllocArray<float>(static_cast<std::size_t>(neurons) + 1);
    if (layer->m_values == nullptr) {
        delete layer;
        return nullptr;
    }
    layer->m_values[0] = 1.0f;
    return layer;
}

CNeuralLayer::~CNeuralLayer() { AiFree(m_values); }

}  // namespace Tavo
