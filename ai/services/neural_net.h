// A small trained feed-forward net: layers from input to output, and every
// connection weight in evaluation order. Read from a "Halvern Neural Net"
// block (a "RawData" record or a file of its own), written to a file.
//
// The block, little-endian: the 18-byte header (compared without regard to
// letter case), version 1, the linear-output byte, the layer count L, L
// neuron counts (input layer first), the weight count W and W float weights.
// A block is read only when every neuron count is at least 1 and
// W = sum over consecutive layers (a, b) of (n_a + 1) * n_b, so evaluation
// never reads past the weights; per destination neuron the bias weight comes
// first, then one weight per source neuron.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CNeuralLayer;
class CXmlNode;
class IBlockInput;
class IBlockOutput;

constexpr char kNeuralNetHeader[] = "Halvern Neural Net";
constexpr std::size_t kNeuralNetHeaderLength = sizeof kNeuralNetHeader - 1;
constexpr std::uint32_t kNeuralNetVersion = 1;
static_assert(kNeuralNetHeaderLength == 18);

class CNeuralNet : public CBaseObject {
public:
    CNeuralNet() = default;
    // Frees the weights when owned, destroys every layer and the layer array.
    ~CNeuralNet() override;
    CNeuralNet(const CNeuralNet&) = delete;
    CNeuralNet& operator=(const CNeuralNet&) = delete;

    // Through the current world's raw-data source; false without one, when
    // the block does not open, or when it is bad (the net is then empty).
    virtual bool ReadRawData(const CXmlNode* rawData);
    // Through the host's file functions ("rb").
    virtual bool ReadFile(const char* path);
    // Through the host's file functions ("wb"); false for a null path, a
    // file that does not open, a net without layers, or a short write.
    virtual bool WriteFile(const char* path);
    // The activation: x clamped to 0 .. 1.
    virtual float Activate(float x);

    // The same block from any source, and to any sink.
    bool ReadBlock(IBlockInput& in);
    bool WriteBlock(IBlockOutput& out) const;

    // The input layer's n values (to be written), or null without layers.
    float* GetInputs();
    // The output layer's n values after Evaluate, or null without layers.
    const float* GetOutputs() const;
    // Runs the net forward over the current inputs; allocates nothing.
    void Evaluate();

    std::int32_t GetLayerCount() const { return m_layerCount; }
    const CNeuralLayer* GetLayer(std::int32_t index) const {
        return index >= 0 && index < m_layerCount ? m_layers[index] : nullptr;
    }
    bool IsLinearOutput() const { return m_linearOutput; }
    std::int32_t GetWeightCount() const { return m_weightCount; }
    const float* GetWeights() const { return m_weights; }

private:
    void Clear();
    bool ReadNet(IBlockInput& in);

    CNeuralLayer** m_layers = nullptr;
    CNeuralLayer* m_inputLayer = nullptr;
    CNeuralLayer* m_outputLayer = nullptr;
    std::int32_t m_layerCount = 0;
    bool m_linearOutput = false;
    float* m_weights = nullptr;
    bool m_ownsWeights = false;
    std::int32_t m_weightCount = 0;
    std::int32_t m_cursor = 0;
};

}  // namespace Tavo
