/*
 * Runs a net forward: Evaluate walks each consecutive layer pair and, for each destination neuron,
 * sums every source value times the next weight in sequence, storing the clamped sum, or the raw
 * one on a linear output layer. Clear returns every field to its default, freeing only weights the
 * net owns.
 */
#include "ai/services/neural_net.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/services/neural_layer.h"

namespace Tavo {

CNeuralNet::~CNeuralNet() { Clear(); }

void CNeuralNet::Clear() {
    // Weights the net does not own are only dropped.
    if (m_ownsWeights) AiFree(m_weights);
    m_weights = nullptr;
    m_ownsWeights = false;
    m_weightCount = 0;
    for (std::int32_t i = 0; i < m_layerCount; ++i) delete m_layers[i];
    AiFree(m_layers);
    m_layers = nullptr;
    m_layerCount = 0;
    m_inputLayer = nullptr;
    m_outputLayer = nullptr;
    m_linearOutput = false;
    m_cursor = 0;
}

float CNeuralNet::Activate(float x) {
    if (x < 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x;
}

float* CNeuralNet::GetInputs() { return m_inputLayer != nullptr ? m_inputLayer->GetValues() + 1 : nullptr; }

const float* CNeuralNet::GetOutputs() const {
    return m_outputLayer != nullptr ? m_outputLayer->GetValues() + 1 : nullptr;
}

// The reader guarantees the weights cover every layer pair, so the cursor
// never passes the weight count.
void CNeuralNet::Evaluate() {
    // Restarted so that every evaluation reads the weights from the first.
    m_cursor = 0;
    if (m_weights == nullptr) return;
    for (std::int32_t pair = 1; pair < m_layerCount; ++pair) {
        const CNeuralLayer& from = *m_layers[pair - 1];
        CNeuralLayer& to = *m_layers[pair];
        const float* in = from.GetValues();
        float* out = to.GetValues();
        // Only the output layer can be linear; every hidden layer is clamped.
        const bool linear = m_linearOutput && &to == m_outputLayer;
        for (std::int32_t j = 1; j <= to.GetNeuronCount(); ++j) {
            float sum = 0.0f;
            // Example: 2 inputs feeding 3 neurons takes 3 weights per neuron, k = 0 pairing the
            // bias value 1.0, so 9 weights for the pair.
            for (std::int32_t k = 0; k <= from.GetNeuronCount(); ++k) sum += m_weights[m_cursor++] * in[k];
            out[j] = linear ? sum : Activate(sum);
        }
    }
}

}  // namespace Tavo
