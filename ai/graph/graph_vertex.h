// A vertex of a spatial graph: its slot index in the graph and its data. The
// graph places it (giving it its index) and keeps its in and out edges.
#pragma once

#include <cstdint>

#include "ai/core/base_object.h"
#include "ai/graph/vertex_data.h"

namespace Tavo {

class CGraphVertex : public CBaseObject {
public:
    CGraphVertex() = default;
    explicit CGraphVertex(const CVertexData& data) : m_data(data) {}
    CGraphVertex(const CGraphVertex&) = delete;
    CGraphVertex& operator=(const CGraphVertex&) = delete;

    // The vertex's slot in its graph; -1 until the graph places it.
    std::int32_t GetIndex() const { return m_index; }
    void SetIndex(std::int32_t index) { m_index = index; }
    CVertexData& GetData() { return m_data; }
    const CVertexData& GetData() const { return m_data; }
    const CVec3& GetPosition() const { return m_data.position; }

private:
    std::int32_t m_index = -1;
    CVertexData m_data;
};

}  // namespace Tavo
