/*
 * Owns a path buffer's four parallel arrays through AiAllocArray and AiFree, and answers point
 * lookups over the first count entries. Resize replaces all the arrays at once, so either all
 * exist with the given capacity or none do.
 */
#include "ai/pathfinding/search/path_buffer.h"

#include "ai/core/memory/ai_memory.h"

namespace Tavo {

CPathBuffer::~CPathBuffer() { Release(); }

void CPathBuffer::Release() {
    AiFree(vertices);
    AiFree(edges);
    AiFree(positions);
    AiFree(pathObjects);
    vertices = edges = nullptr;
    positions = nullptr;
    pathObjects = nullptr;
    capacity = 0;
}

void CPathBuffer::Clear() {
    count = 0;
    tailLength = 0.0f;
    truncated = 0;
}

bool CPathBuffer::Resize(std::int32_t n) {
    Release();
    Clear();
    // A size of 0 is a success that leaves no arrays and capacity 0.
    if (n == 0) return true;
    if (n < 0) return false;
    const auto size = static_cast<std::size_t>(n);
    vertices = AiAllocArray<std::int32_t>(size);
    edges = AiAllocArray<std::int32_t>(size);
    positions = AiAllocArray<CVec3>(size);
    pathObjects = AiAllocArray<CPathObject*>(size);
    // If any allocation fails, all the arrays are freed and capacity stays 0.
    if (vertices == nullptr || edges == nullptr || positions == nullptr || pathObjects == nullptr) {
        Release();
        return false;
    }
    capacity = n;
    return true;
}

std::int32_t CPathBuffer::FindNearestPoint(const CVec3& point) const {
    std::int32_t best = -1;
    float bestDistance = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        const float dx = positions[i].x - point.x;
        const float dy = positions[i].y - point.y;
        const float dz = positions[i].z - point.z;
        // A difference along y weighs ten times: 1 unit along y counts 10, while 3 units along x
        // count 9, so the second point is nearer.
        const float distance = dx * dx + 10.0f * dy * dy + dz * dz;
        // The strict comparison keeps the first of equal minima.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::int32_t CPathBuffer::FindPoint(const CVec3& point) const {
    for (std::int32_t i = 0; i < count; ++i) {
        // The match is exact float equality, with no tolerance.
        if (positions[i].x == point.x && positions[i].y == point.y && positions[i].z == point.z) return i;
    }
    return -1;
}

}  // namespace Tavo
