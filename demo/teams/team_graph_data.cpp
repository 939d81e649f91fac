/*
 * Holds one byte for each vertex index from 0 to the graph's last vertex index. The bytes are
 * sized at construction and zeroed on each Read.
 */
#include "demo/teams/team_graph_data.h"

#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/graph/spatial_graph.h"
#include "demo/ai_classes/demo_class_registrations.h"

CTeamGraphData::CTeamGraphData(Tavo::CSpatialGraph* graph) : m_graph(graph) {
    const std::int32_t count = graph != nullptr ? graph->GetLastVertexIndex() + 1 : 0;
    if (count <= 0) return;
    m_bytes = Tavo::AiAllocArray<std::uint8_t>(static_cast<std::size_t>(count));
    if (m_bytes != nullptr) m_count = count;
}

CTeamGraphData::~CTeamGraphData() { Tavo::AiFree(m_bytes); }

bool CTeamGraphData::Read(Tavo::CXmlNode*) {
    // True when no bytes were needed (no graph, or no vertex) or the bytes exist; false only when
    // a graph with vertices got no allocation.
    const bool sized = m_graph == nullptr || m_graph->GetLastVertexIndex() < 0 || m_bytes != nullptr;
    if (m_bytes != nullptr) std::memset(m_bytes, 0, static_cast<std::size_t>(m_count));
    return sized;
}

const Tavo::CGraphDataDescriptor* CTeamGraphData::GetClass() const { return &TeamGraphDataDescriptor(); }

Tavo::CGraphData* CTeamGraphData::Create(Tavo::CSpatialGraph* graph) { return new CTeamGraphData(graph); }
