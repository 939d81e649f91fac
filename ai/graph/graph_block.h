// The "Halvern Spatial graph" block, little-endian: the 21-byte header
// (compared without regard to letter case), version 1, the radius, N, N
// vertex records, M, M edge records. Records are packed and unpacked field
// by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavo {

constexpr char kGraphBlockHeader[] = "Halvern Spatial graph";
constexpr std::size_t kGraphBlockHeaderLength = sizeof kGraphBlockHeader - 1;
constexpr std::uint32_t kGraphBlockVersion = 1;
static_assert(kGraphBlockHeaderLength == 21);

struct CGraphBlockVertex {
    static constexpr std::size_t kBytes = 20;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int32_t inCount = 0;
    std::int32_t outCount = 0;

    void Store(std::uint8_t* out) const;
    static CGraphBlockVertex Load(const std::uint8_t* in);
};
static_assert(sizeof(CGraphBlockVertex) == CGraphBlockVertex::kBytes);

struct CGraphBlockEdge {
    static constexpr std::size_t kBytes = 8;
    std::int32_t from = 0;
    std::int32_t to = 0;

    void Store(std::uint8_t* out) const;
    static CGraphBlockEdge Load(const std::uint8_t* in);
};
static_assert(sizeof(CGraphBlockEdge) == CGraphBlockEdge::kBytes);

// Records per piece the readers fetch at once.
constexpr std::size_t kGraphVertexPiece = 800;
constexpr std::size_t kGraphEdgePiece = 2048;

}  // namespace Tavo
