/*
 * Builds a neural-net test block in memory: the header's bytes, then the version, a one-byte
 * linear flag, the size count, each size, a weight count and each weight's float bits, every word
 * little-endian.
 */
#include "tests/ai/services/neural_net_writer.h"

#include <cstring>

namespace nettest {

Bytes NetBlock(bool linear, const std::vector<std::int32_t>& sizes, const std::vector<float>& weights,
               std::int64_t weightCount, const std::string& header, std::uint32_t version) {
    Bytes bytes(header.begin(), header.end());
    auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    word(version);
    bytes.push_back(linear ? 1 : 0);
    word(static_cast<std::uint32_t>(sizes.size()));
    for (const std::int32_t size : sizes) word(static_cast<std::uint32_t>(size));
    // A non-negative weightCount lets a block claim a count that differs from the weights written.
    word(static_cast<std::uint32_t>(weightCount < 0 ? static_cast<std::int64_t>(weights.size()) : weightCount));
    for (const float w : weights) {
        std::uint32_t bits;
        std::memcpy(&bits, &w, 4);
        word(bits);
    }
    return bytes;
}

}  // namespace nettest
