#pragma once
// Chunk bytes written by hand, little-endian, for readers' tests.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace qftest {

// The stamp every writer of the engine puts in its headers.
constexpr std::uint32_t kEngineStamp = 0x1C020016;

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void PutF(std::vector<std::uint8_t>& out, float value) { Put32(out, std::bit_cast<std::uint32_t>(value)); }

inline void PutHeader(std::vector<std::uint8_t>& out, std::uint32_t type, std::uint32_t length,
                      std::uint32_t stamp = kEngineStamp) {
    Put32(out, type);
    Put32(out, length);
    Put32(out, stamp);
}

inline void PutBytes(std::vector<std::uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace qftest
