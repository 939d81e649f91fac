/*
 * Answers a vertex target's position and its vertex and container indices by reading the held
 * vertex whenever they are asked for, so pointing the target at another vertex changes both
 * answers.
 */
#include "ai/graph/vertex_target.h"

#include "ai/graph/graph_vertex.h"

namespace Tavo {

const CVec3* CVertexTarget::GetPosition() const {
    return m_vertex != nullptr ? &m_vertex->GetPosition() : nullptr;
}

bool CVertexTarget::GetVertexRef(std::uint16_t& vertexIndex, std::uint16_t& container) const {
    if (m_vertex == nullptr || m_container == kUnknownContainer) return false;
    vertexIndex = static_cast<std::uint16_t>(m_vertex->GetIndex());
    container = m_container;
    return true;
}

}  // namespace Tavo
