/*
 * Supplies the default chunk-header decoding for any byte stream, plus a stream that reads forward
 * over a caller's memory block.
 */
#include "ai/core/config/ais_stream.h"

#include <cstring>

namespace Tavo {
namespace {

std::uint32_t LoadLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool IAisStream::ReadChunkHeader(CAisChunkHeader& header) {
    // All 12 bytes are read, so the stream lands after the header, but only the first 8 (type,
    // then length) are decoded.
    std::uint8_t bytes[12];
    if (Read(bytes, sizeof bytes) != sizeof bytes) return false;
    header.type = LoadLittleEndian32(bytes);
    header.length = LoadLittleEndian32(bytes + 4);
    return true;
}

std::size_t CAisMemoryStream::Read(void* destination, std::size_t count) {
    const std::size_t available = m_size - m_position;
    // Clamped to what remains, so a read at the end returns 0 and the position never passes
    // m_size.
    if (count > available) count = available;
    if (count > 0) std::memcpy(destination, m_data + m_position, count);
    m_position += count;
    return count;
}

}  // namespace Tavo
