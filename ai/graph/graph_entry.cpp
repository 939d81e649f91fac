/*
 * Keeps the attached data objects in a fixed array of 32 pointers filled front to back; the graph
 * is stored as the named entry's object and cast back by GetGraph.
 */
#include "ai/graph/graph_entry.h"

#include "ai/graph/graph_data.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {

CGraphEntry::CGraphEntry(const char* name, CSpatialGraph* graph, bool updateWithPathObjects)
    : CNamedEntry(name, graph), m_updateWithPathObjects(updateWithPathObjects ? 1 : 0) {}

CGraphEntry::~CGraphEntry() {
    // Only the first m_dataCount slots are deleted, and those hold the objects AddData took.
    for (std::int32_t i = 0; i < m_dataCount; ++i) delete m_data[i];
}

CSpatialGraph* CGraphEntry::GetGraph() const { return static_cast<CSpatialGraph*>(GetObject()); }

bool CGraphEntry::AddData(CGraphData* data) {
    if (data == nullptr || m_dataCount >= kMaxData) return false;
    m_data[m_dataCount++] = data;
    return true;
}

CGraphData* CGraphEntry::GetData(std::int32_t index) const {
    return index >= 0 && index < m_dataCount ? m_data[index] : nullptr;
}

}  // namespace Tavo
