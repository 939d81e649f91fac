// Reading and writing the "Halvern Neural Net" block (see neural_net.h).
// Counts are checked against each other before anything is sized from them,
// and arrays grow only as their bytes arrive.
#include <algorithm>
#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/graph/block_io.h"
#include "ai/services/neural_layer.h"
#include "ai/services/neural_net.h"

namespace Tavo {
namespace {

constexpr std::size_t kPiece = 1024;

// `count` 32-bit fields decoded by `load`. From a source that cannot tell
// its size the array grows as pieces arrive, so a count the block cannot
// back costs at most about twice what was read. Null on a short read or no
// memory.
template <class T>
T* ReadArray(IBlockInput& in, std::size_t count, T (*load)(const std::uint8_t*)) {
    const std::size_t remaining = in.Remaining();
    if (count == 0 || (remaining != SIZE_MAX && count > remaining / 4)) return nullptr;
    std::size_t capacity = remaining != SIZE_MAX ? count : std::min(count, kPiece);
    T* array = AiAllocArray<T>(capacity);
    std::uint8_t piece[4 * kPiece];
    for (std::size_t done = 0; array != nullptr && done < count;) {
        const std::size_t n = std::min(count - done, kPiece);
        if (in.Read(piece, 4, n) != n) break;
        if (done + n > capacity) {
            const std::size_t grown = std::min(count, std::max(2 * capacity, done + n));
            T* bigger = AiAllocArray<T>(grown);
            if (bigger == nullptr) break;
            std::memcpy(bigger, array, done * sizeof(T));
            AiFree(array);
            array = bigger;
            capacity = grown;
        }
        for (std::size_t i = 0; i < n; ++i) array[done + i] = load(piece + 4 * i);
        done += n;
        if (done == count) return array;
    }
    AiFree(array);
    return nullptr;
}

std::int32_t LoadLeInt(const std::uint8_t* in) { return static_cast<std::int32_t>(LoadLe32(in)); }

// The weight count the layer sizes call for; -1 for a size below 1 or a
// count beyond 32 bits.
std::int64_t WeightsFor(const std::int32_t* sizes, std::int32_t layers) {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < layers; ++i) {
        if (sizes[i] < 1) return -1;
        if (i > 0) total += (static_cast<std::int64_t>(sizes[i - 1]) + 1) * sizes[i];
        if (total > INT32_MAX) return -1;
    }
    return total;
}

}  // namespace

bool CNeuralNet::ReadRawData(const CXmlNode* rawData) {
    Clear();
    CRawDataInput in(GetWorldDataSource(), rawData);
    return in.IsOpen() && ReadBlock(in);
}

bool CNeuralNet::ReadFile(const char* path) {
    Clear();
    CHostFile file(path, "rb");
    return file.IsOpen() && ReadBlock(file);
}

bool CNeuralNet::ReadBlock(IBlockInput& in) {
    Clear();
    if (ReadNet(in)) return true;
    Clear();
    return false;
}

bool CNeuralNet::ReadNet(IBlockInput& in) {
    if (!ReadHeader(in, kNeuralNetHeader, kNeuralNetHeaderLength, kNeuralNetVersion)) return false;
    std::uint8_t linear = 0;
    std::uint32_t rawLayers = 0;
    if (in.Read(&linear, 1, 1) != 1 || !ReadLe32(in, rawLayers)) return false;
    const auto layers = static_cast<std::int32_t>(rawLayers);
    if (layers < 1) return false;
    std::int32_t* sizes = ReadArray<std::int32_t>(in, static_cast<std::size_t>(layers), LoadLeInt);
    if (sizes == nullptr) return false;
    const std::int64_t expected = WeightsFor(sizes, layers);
    // A weight count that differs from what the layers call for would let
    // evaluation read past the weights.
    std::uint32_t rawWeights = 0;
    bool read = expected >= 1 && ReadLe32(in, rawWeights) && static_cast<std::int32_t>(rawWeights) == expected;
    if (read) {
        m_weights = ReadArray<float>(in, static_cast<std::size_t>(expected), LoadLeFloat);
        m_ownsWeights = true;
        m_weightCount = static_cast<std::int32_t>(expected);
        read = m_weights != nullptr;
    }
    if (read) m_layers = AiAllocArray<CNeuralLayer*>(static_cast<std::size_t>(layers));
    for (std::int32_t i = 0; read && m_layers != nullptr && i < layers; ++i) {
        m_layers[i] = CNeuralLayer::Create(sizes[i]);
        if (m_layers[i] == nullptr) break;
        m_layerCount = i + 1;
    }
    AiFree(sizes);
    if (!read || m_layerCount != layers) return false;
    m_linearOutput = linear != 0;
    m_inputLayer = m_layers[0];
    m_outputLayer = m_layers[layers - 1];
    return true;
}

bool CNeuralNet::WriteFile(const char* path) {
    if (path == nullptr || m_layerCount < 1 || m_weights == nullptr) return false;
    CHostFile file(path, "wb");
    return file.IsOpen() && WriteBlock(file);
}

bool CNeuralNet::WriteBlock(IBlockOutput& out) const {
    if (m_layerCount < 1 || m_weights == nullptr) return false;
    const std::uint8_t linear = m_linearOutput ? 1 : 0;
    if (!WriteHeader(out, kNeuralNetHeader, kNeuralNetHeaderLength, kNeuralNetVersion) ||
        out.Write(&linear, 1, 1) != 1 || !WriteLe32(out, static_cast<std::uint32_t>(m_layerCount))) {
        return false;
    }
    for (std::int32_t i = 0; i < m_layerCount; ++i) {
        if (!WriteLe32(out, static_cast<std::uint32_t>(m_layers[i]->GetNeuronCount()))) return false;
    }
    if (!WriteLe32(out, static_cast<std::uint32_t>(m_weightCount))) return false;
    // The weights go out in one piece, packed into a temporary array.
    const auto count = static_cast<std::size_t>(m_weightCount);
    std::uint8_t* bytes = AiAllocArray<std::uint8_t>(4 * count);
    if (bytes == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i) StoreLeFloat(bytes + 4 * i, m_weights[i]);
    const bool written = out.Write(bytes, 4, count) == count;
    AiFree(bytes);
    return written;
}

}  // namespace Tavo
