// A vertex of a spatial graph: its slot index in the graph, the dense arrays
// of the edges that start and end at it, and its data. The graph places it
// (giving it its index) and keeps its edges; the vertex owns only the two
// arrays, never the edges in them.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/graph/vertex_data.h"

namespace Tavo {

class CGraphEdge;

class CGraphVertex : public CBaseObject {
public:
    CGraphVertex() = default;
    explicit CGraphVertex(const CVertexData& data) : m_data(data) {}
    ~CGraphVertex() override;
    CGraphVertex(const CGraphVertex&) = delete;
    CGraphVertex& operator=(const CGraphVertex&) = delete;

    // The vertex's slot in its graph; -1 until the graph places it.
    std::int32_t GetIndex() const { return m_index; }
    void SetIndex(std::int32_t index) { m_index = index; }
    CVertexData& GetData() { return m_data; }
    const CVertexData& GetData() const { return m_data; }
    const CVec3& GetPosition() const { return m_data.position; }

    // False for n <= 0 or no memory; true without change when the capacity
    // already reaches n; otherwise the array takes exactly n slots.
    bool ReserveInEdges(std::int32_t n);
    bool ReserveOutEdges(std::int32_t n);
    // Appends; a full array grows to 4 slots, then doubles. False when memory
    // ran out (nothing changes).
    bool AddOutEdge(CGraphEdge* edge);
    bool AddInEdge(CGraphEdge* edge);
    // Removes the entry equal to the pointer, shifting the later ones down;
    // false when it is absent.
    bool RemoveOutEdge(const CGraphEdge* edge);
    bool RemoveInEdge(const CGraphEdge* edge);
    // The n-th entry, or null for n outside the entries.
    CGraphEdge* GetOutEdge(std::int32_t n) const { return n >= 0 && n < m_outCount ? m_outEdges[n] : nullptr; }
    CGraphEdge* GetInEdge(std::int32_t n) const { return n >= 0 && n < m_inCount ? m_inEdges[n] : nullptr; }
    // The out-edge array itself (GetOutCount entries, null when empty), for
    // loops that read it front to back.
    CGraphEdge* const* GetOutEdges() const { return m_outEdges; }
    std::int32_t GetInCount() const { return m_inCount; }
    std::int32_t GetOutCount() const { return m_outCount; }
    std::int32_t GetInCapacity() const { return m_inCapacity; }
    std::int32_t GetOutCapacity() const { return m_outCapacity; }

private:
    std::int32_t m_index = -1;
    CGraphEdge** m_outEdges = nullptr;
    CGraphEdge** m_inEdges = nullptr;
    std::int32_t m_inCount = 0;
    std::int32_t m_outCount = 0;
    std::int32_t m_lastIn = -1;
    std::int32_t m_lastOut = -1;
    std::int32_t m_inCapacity = 0;
    std::int32_t m_outCapacity = 0;
    CVertexData m_data;
};

}  // namespace Tavo
