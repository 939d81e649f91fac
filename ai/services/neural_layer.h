// One layer of a feed-forward net: n neurons and n + 1 values, values[0]
// being the constant bias input 1.0 and values[1 .. n] the neurons' outputs
// (the inputs, for the first layer).
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CNeuralLayer : public CBaseObject {
public:
    // A layer of `neurons` (at least 1) with its values allocated, or null.
    static CNeuralLayer* Create(std::int32_t neurons);
    ~CNeuralLayer() override;
    CNeuralLayer(const CNeuralLayer&) = delete;
    CNeuralLayer& operator=(const CNeuralLayer&) = delete;

    std::int32_t GetNeuronCount() const { return m_neurons; }
    float* GetValues() { return m_values; }
    const float* GetValues() const { return m_values; }

private:
    explicit CNeuralLayer(std::int32_t neurons) : m_neurons(neurons) {}

    std::int32_t m_neurons;
    float* m_values = nullptr;
};

}  // namespace Tavo
