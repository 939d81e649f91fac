/*
 * Keeps a vertex's in- and out-edge arrays as dense, growable pointer arrays; the EdgeArray
 * helpers take references to one array's four fields, so the same Reserve, Append and Remove code
 * serves both directions.
 */
#include "ai/graph/graph_vertex.h"

#include <cstring>

#include "ai/core/memory/ai_memory.h"

namespace Tavo {
namespace {

// One dense edge array of a vertex: entries, count, last entry and capacity.
struct EdgeArray {
    // These are references, so a helper handed the struct by value still updates the vertex's own
    // fields.
    CGraphEdge**& edges;
    std::int32_t& count;
    std::int32_t& last;
    std::int32_t& capacity;
};

bool Reserve(EdgeArray a, std::int32_t n) {
    if (n <= 0) return false;
    if (a.capacity >= n) return true;
    auto* grown = AiAllocArray<CGraphEdge*>(static_cast<std::size_t>(n));
    if (grown == nullptr) return false;
    // The copy is skipped when the array is empty, so a null old array is never read.
    if (a.count > 0) std::memcpy(grown, a.edges, sizeof(CGraphEdge*) * static_cast<std::size_t>(a.count));
    AiFree(a.edges);
    a.edges = grown;
    a.capacity = n;
    return true;
}

bool Append(EdgeArray a, CGraphEdge* edge) {
    if (a.count == a.capacity) {
        // Doubling past INT32_MAX / 2 would overflow, so the append fails instead; otherwise the
        // capacity goes 0, 4, 8, 16.
        if (a.capacity > INT32_MAX / 2) return false;
        if (!Reserve(a, a.capacity == 0 ? 4 : a.capacity * 2)) return false;
    }
    a.edges[a.count] = edge;
    ++a.count;
    a.last = a.count - 1;
    return true;
}

bool Remove(EdgeArray a, const CGraphEdge* edge) {
    for (std::int32_t i = 0; i < a.count; ++i) {
        if (a.edges[i] != edge) continue;
        // Only the first matching entry is removed: [a, b, c] without b becomes [a, c], slot 2 is
        // nulled, last becomes 1 and the capacity stays.
        for (std::int32_t j = i + 1; j < a.count; ++j) a.edges[j - 1] = a.edges[j];
        --a.count;
        a.edges[a.count] = nullptr;
        a.last = a.count - 1;
        return true;
    }
    return false;
}

}  // namespace

CGraphVertex::~CGraphVertex() {
    AiFree(m_outEdges);
    AiFree(m_inEdges);
}

bool CGraphVertex::ReserveInEdges(std::int32_t n) {
    return Reserve({m_inEdges, m_inCount, m_lastIn, m_inCapacity}, n);
}

bool CGraphVertex::ReserveOutEdges(std::int32_t n) {
    return Reserve({m_outEdges, m_outCount, m_lastOut, m_outCapacity}, n);
}

bool CGraphVertex::AddOutEdge(CGraphEdge* edge) {
    return Append({m_outEdges, m_outCount, m_lastOut, m_outCapacity}, edge);
}

bool CGraphVertex::AddInEdge(CGraphEdge* edge) {
    return Append({m_inEdges, m_inCount, m_lastIn, m_inCapacity}, edge);
}

bool CGraphVertex::RemoveOutEdge(const CGraphEdge* edge) {
    return Remove({m_outEdges, m_outCount, m_lastOut, m_outCapacity}, edge);
}

bool CGraphVertex::RemoveInEdge(const CGraphEdge* edge) {
    return Remove({m_inEdges, m_inCount, m_lastIn, m_inCapacity}, edge);
}

}  // namespace Tavo
