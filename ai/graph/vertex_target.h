// A path target given by a graph vertex, handed to the path finder by teams
// and agents: the vertex and the point mapper's index of the vertex's graph
// (its container).
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CGraphVertex;

class CVertexTarget : public CBaseObject {
public:
    static constexpr std::uint16_t kUnknownContainer = 0xFFFF;

    explicit CVertexTarget(CGraphVertex* vertex = nullptr,
                           std::uint16_t container = kUnknownContainer)
        : m_vertex(vertex), m_container(container) {}

    // The vertex's position; null when there is no vertex.
    virtual const CVec3* GetPosition() const;
    // The vertex's index (cut to 16 bits) and the container index; false,
    // writing nothing, without a vertex or with the container unknown.
    virtual bool GetVertexRef(std::uint16_t& vertexIndex, std::uint16_t& container) const;

    CGraphVertex* GetVertex() const { return m_vertex; }
    void SetVertex(CGraphVertex* vertex) { m_vertex = vertex; }
    std::uint16_t GetContainer() const { return m_container; }
    void SetContainer(std::uint16_t container) { m_container = container; }

private:
    CGraphVertex* m_vertex;
    std::uint16_t m_container;
};

}  // namespace Tavo
