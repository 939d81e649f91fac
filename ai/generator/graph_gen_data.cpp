/*
 * Holds the generator's per-vertex and per-edge working records in two arrays that grow on demand.
 * It is registered as a graph data class so it can be created by name for a graph. Read sizes both
 * arrays to the graph, lookups grow them, and the move calls carry records along when the shared
 * graph compacts.
 */
#include "ai/generator/graph_gen_data.h"

#include <algorithm>

#include "ai/core/memory/ai_memory.h"
#include "ai/graph/block_io.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {
namespace {

// Creator registered with the descriptor under the class name.
CGraphData* CreateGraphGenData(CSpatialGraph* graph) { return new CGraphGenData(graph); }

const CGraphDataDescriptor gDescriptor("CGraphGenData", CreateGraphGenData);

// Grows `array` so that `index` fits: to twice the index (at least one more
// than it), the old records kept and the new ones fresh.
template <class Record>
Record* GrowRecords(Record*& array, std::int32_t& capacity, std::int32_t index) {
    // A negative index fails.
    if (index < 0) return nullptr;
    // An index inside a live array returns directly, with no allocation.
    if (index < capacity && array != nullptr) return &array[index];
    // Capacity 10000 asked for index 10000 grows to 20000. Index 0 on an empty array gives 1.
    const std::int64_t wanted = std::max<std::int64_t>(2 * static_cast<std::int64_t>(index), index + 1);
    // A size past INT32_MAX fails and leaves the array and capacity untouched.
    if (wanted > INT32_MAX) return nullptr;
    Record* grown = AiAllocArray<Record>(static_cast<std::size_t>(wanted));
    if (grown == nullptr) return nullptr;
    std::copy(array, array + (array != nullptr ? capacity : 0), grown);
    // The old block is released, so any record pointer taken before this call is no longer valid.
    AiFree(array);
    array = grown;
    capacity = static_cast<std::int32_t>(wanted);
    return &array[index];
}

}  // namespace

const CGraphDataDescriptor& CGraphGenData::Descriptor() { return gDescriptor; }
const CGraphDataDescriptor* CGraphGenData::GetClass() const { return &gDescriptor; }

CGraphGenData::~CGraphGenData() {
    AiFree(m_vertices);
    AiFree(m_edges);
}

// Old records are discarded, and both arrays are sized to the graph's index range but never below
// kInitialCapacity.
bool CGraphGenData::Read(CXmlNode*) {
    AiFree(m_vertices);
    AiFree(m_edges);
    m_vertices = nullptr;
    m_edges = nullptr;
    const std::int32_t vertices = m_graph != nullptr ? m_graph->GetLastVertexIndex() + 1 : 0;
    const std::int32_t edges = m_graph != nullptr ? m_graph->GetLastEdgeIndex() + 1 : 0;
    m_vertexCapacity = std::max(vertices, kInitialCapacity);
    m_edgeCapacity = std::max(edges, kInitialCapacity);
    m_vertices = AiAllocArray<CGenVertexInfo>(static_cast<std::size_t>(m_vertexCapacity));
    m_edges = AiAllocArray<CGenEdgeInfo>(static_cast<std::size_t>(m_edgeCapacity));
    // A failed allocation leaves capacity 0, so the next lookup allocates afresh through
    // GrowRecords.
    if (m_vertices == nullptr) m_vertexCapacity = 0;
    if (m_edges == nullptr) m_edgeCapacity = 0;
    return m_vertices != nullptr && m_edges != nullptr;
}

// Succeeds when the file can be opened for writing. Nothing is written into it.
bool CGraphGenData::Write(const char* path) {
    CHostFile file(path, "wb");
    return file.IsOpen();
}

CGenVertexInfo* CGraphGenData::GetVertexInfo(std::int32_t index) {
    return GrowRecords(m_vertices, m_vertexCapacity, index);
}

CGenEdgeInfo* CGraphGenData::GetEdgeInfo(std::int32_t index) { return GrowRecords(m_edges, m_edgeCapacity, index); }

void CGraphGenData::MoveVertexRecord(std::int32_t from, std::int32_t to) {
    // The larger index first: growing moves the array.
    if (GetVertexInfo(std::max(from, to)) == nullptr) return;
    // Both indexes now fit, so neither lookup grows the array and both pointers stay valid for the
    // copy.
    CGenVertexInfo* source = GetVertexInfo(from);
    CGenVertexInfo* target = GetVertexInfo(to);
    if (source == nullptr || target == nullptr) return;
    *target = *source;
    *source = CGenVertexInfo();
}

void CGraphGenData::MoveEdgeRecord(std::int32_t from, std::int32_t to) {
    if (GetEdgeInfo(std::max(from, to)) == nullptr) return;
    CGenEdgeInfo* source = GetEdgeInfo(from);
    CGenEdgeInfo* target = GetEdgeInfo(to);
    if (source == nullptr || target == nullptr) return;
    *target = *source;
    *source = CGenEdgeInfo();
}

}  // namespace Tavo
