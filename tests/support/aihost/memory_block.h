// Byte sources and sinks in memory for the graph's block readers and
// writers: a block of known or unknown length, and a sink that accepts at
// most a given number of bytes (a full disk).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ai/graph/block_io.h"

namespace aihost {

class MemoryInput final : public Tavo::IBlockInput {
public:
    // `knownSize` false answers "unknown" for what remains, as a file does.
    MemoryInput(const std::uint8_t* data, std::size_t size, bool knownSize = true)
        : m_data(data), m_size(size), m_known(knownSize) {}
    explicit MemoryInput(const std::vector<std::uint8_t>& bytes, bool knownSize = true)
        : MemoryInput(bytes.data(), bytes.size(), knownSize) {}
    std::size_t Read(void* destination, std::size_t size, std::size_t count) override {
        if (size == 0) return 0;
        const std::size_t n = std::min(count, (m_size - m_position) / size);
        if (n > 0) std::memcpy(destination, m_data + m_position, n * size);
        m_position += n * size;
        return n;
    }
    std::size_t Remaining() const override { return m_known ? m_size - m_position : SIZE_MAX; }
    std::size_t Position() const { return m_position; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    bool m_known;
    std::size_t m_position = 0;
};

class MemoryOutput final : public Tavo::IBlockOutput {
public:
    explicit MemoryOutput(std::size_t limit = SIZE_MAX) : m_limit(limit) {}
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        if (size == 0) return 0;
        const std::size_t n = std::min(count, (m_limit - bytes.size()) / size);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n * size);
        return n;
    }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t m_limit;
};

}  // namespace aihost
