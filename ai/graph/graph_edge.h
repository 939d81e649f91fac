// A directed edge of a spatial graph: its data, its two vertices and its
// slot index in the graph (-1 until the graph places it).
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/graph/edge_data.h"

namespace Tavo {

class CGraphVertex;

class CGraphEdge : public CBaseObject {
public:
    CGraphEdge() = default;
    explicit CGraphEdge(const CEdgeData& data) : m_data(data) {}
    CGraphEdge(const CGraphEdge&) = delete;
    CGraphEdge& operator=(const CGraphEdge&) = delete;

    CEdgeData& GetData() { return m_data; }
    const CEdgeData& GetData() const { return m_data; }
    CGraphVertex* GetFrom() const { return m_from; }
    CGraphVertex* GetTo() const { return m_to; }
    void SetEnds(CGraphVertex* from, CGraphVertex* to) {
        m_from = from;
        m_to = to;
    }
    std::int32_t GetIndex() const { return m_index; }
    void SetIndex(std::int32_t index) { m_index = index; }

private:
    CEdgeData m_data;
    CGraphVertex* m_from = nullptr;
    CGraphVertex* m_to = nullptr;
    std::int32_t m_index = -1;
};

}  // namespace Tavo
