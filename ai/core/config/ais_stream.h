// ai/core/config/ holds the .AIS reader, its streams, configuration nodes,
// text and numbers.
//
// The narrow byte stream under the ".AIS" reader: sequential reads and the
// 12-byte little-endian chunk header {type, length, stamp}. The engine's
// binary stream serves it in the game; tests and tools read from memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavo {

struct CAisChunkHeader {
    std::uint32_t type = 0;
    std::uint32_t length = 0;
};

class IAisStream {
public:
    static constexpr std::uint64_t kUnknownSize = UINT64_MAX;

    virtual ~IAisStream() = default;
    // Bytes actually read; fewer than asked at the end of the data.
    virtual std::size_t Read(void* destination, std::size_t count) = 0;
    // False when fewer than 12 bytes could be read.
    virtual bool ReadChunkHeader(CAisChunkHeader& header);
    // Bytes left to read, or kUnknownSize when the stream cannot tell.
    virtual std::uint64_t GetRemaining() const { return kUnknownSize; }
};

// Reads a block of memory owned by the caller.
class CAisMemoryStream : public IAisStream {
public:
    CAisMemoryStream(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}

    std::size_t Read(void* destination, std::size_t count) override;
    std::uint64_t GetRemaining() const override { return m_size - m_position; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

}  // namespace Tavo
