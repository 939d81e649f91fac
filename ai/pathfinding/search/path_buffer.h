// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// A path written by the A* search or read from the precomputed table: per
// entry, from the start, the vertex index, the index of the edge leaving it
// towards the next entry (-1 on the last), the vertex position and the path
// object linked to that edge (null on the last entry and when none). A path
// longer than the capacity keeps its first vertices, sets the truncated flag
// and sums the lengths of the edges left out into the tail length.
#pragma once

#include <cstdint>

#include "ai/core/engine/vec3.h"

namespace Tavo {

class CPathObject;
class CSpatialGraph;

class CPathBuffer {
public:
    CPathBuffer() = default;
    ~CPathBuffer();
    CPathBuffer(const CPathBuffer&) = delete;
    CPathBuffer& operator=(const CPathBuffer&) = delete;

    // Replaces the arrays by arrays of n entries and empties the buffer; with
    // n = 0 there are no arrays. False (no arrays, capacity 0) for a negative
    // n or when memory ran out.
    bool Resize(std::int32_t n);
    // Count and tail length 0, flag cleared; the arrays stay.
    void Clear();
    // The entry whose position minimises dx^2 + 10 dy^2 + dz^2 (the first of
    // equal minima); -1 when empty.
    std::int32_t FindNearestPoint(const CVec3& point) const;
    // The first entry at exactly the point; -1 when none.
    std::int32_t FindPoint(const CVec3& point) const;

    CSpatialGraph* graph = nullptr;
    std::int32_t* vertices = nullptr;
    std::int32_t* edges = nullptr;
    CVec3* positions = nullptr;
    CPathObject** pathObjects = nullptr;
    float tailLength = 0.0f;
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    std::uint8_t truncated = 0;

private:
    void Release();
};

}  // namespace Tavo
