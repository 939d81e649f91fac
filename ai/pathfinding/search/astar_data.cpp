/*
 * Builds, checks, stores and reads back an N by N table of first edges for one graph, and rebuilds
 * whole paths from it without a search. Compute fills the table by running a CTableSearch for
 * every ordered pair of vertices. ReadBlock and WriteBlock move the table as a header followed by
 * 32-bit words, and a loaded table is kept only if IsConsistent accepts it. GetPath follows the
 * entries from vertex to vertex until it reaches the target. The table is owned here, and each
 * rebuild or load releases the old one first.
 */
#include "ai/pathfinding/search/astar_data.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/block_io.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/search/path_data_blocks.h"
#include "ai/pathfinding/path_objects/path_object.h"
#include "ai/pathfinding/search/table_search.h"

namespace Tavo {
namespace {

// Factory registered under the name "CAstarData" through the descriptor below.
CGraphData* CreateAstarData(CSpatialGraph* graph) { return new CAstarData(graph); }

const CGraphDataDescriptor gDescriptor("CAstarData", CreateAstarData);

// The entry count used for allocation and for the word I/O; Allocate and ReadBlock treat 0 as
// failure.
std::size_t TableEntries(std::int32_t n) { return TableCells(n, sizeof(std::int32_t)); }

}  // namespace

const CGraphDataDescriptor& CAstarData::Descriptor() { return gDescriptor; }

const CGraphDataDescriptor* CAstarData::GetClass() const { return &gDescriptor; }

// N is taken once here; with a null graph it is 0, so Read refuses and GetPath finds no table.
CAstarData::CAstarData(CSpatialGraph* graph)
    : m_graph(graph), m_count(graph != nullptr ? graph->GetVertexCount() : 0) {}

CAstarData::~CAstarData() { Release(); }

// Leaves m_table null, so GetRow, GetPath and Write all report that there is no table.
void CAstarData::Release() {
    AiFree(m_table);
    m_table = nullptr;
}

bool CAstarData::Allocate() {
    Release();
    const std::size_t entries = TableEntries(m_count);
    if (entries == 0) return false;
    m_table = AiAllocArray<std::int32_t>(entries);
    return m_table != nullptr;
}

// The offset is computed in size_t because i * N can pass the int32 range: with N = 50000 and i =
// 49999 it is about 2.5e9.
const std::int32_t* CAstarData::GetRow(std::int32_t i) const {
    if (m_table == nullptr || i < 0 || i >= m_count) return nullptr;
    return m_table + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_count);
}

// N is counted again from the graph, so a table built here matches the graph as it is now. An
// unready search or a failed allocation leaves no table.
bool CAstarData::Compute() {
    Release();
    m_count = m_graph != nullptr ? m_graph->GetVertexCount() : 0;
    if (m_count <= 0) return false;
    CTableSearch search(*m_graph);
    if (!search.IsReady() || !Allocate()) {
        Release();
        return false;
    }
    for (std::int32_t i = 0; i < m_count; ++i) {
        std::int32_t* row = m_table + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_count);
        for (std::int32_t j = 0; j < m_count; ++j) {
            if (i == j) {
                row[j] = i;
            } else if (search.Find(i, j) && search.GetPath().count > 1) {
                // The path's own first edge: the same as the edge to the
                // vertex nearest its second point, without the ambiguity of
                // two vertices at one position.
                row[j] = search.GetPath().edges[0];
            } else {
                // No path was found, or the path has no edge: the entry marks the pair as
                // unreachable.
                row[j] = -1;
            }
        }
    }
    return true;
}

bool CAstarData::IsConsistent() const {
    // The graph's indices must still be dense 0..N-1; otherwise a stored edge index could name a
    // vertex that has no row.
    if (m_graph == nullptr || m_graph->GetVertexCount() != m_count || m_graph->GetLastVertexIndex() + 1 != m_count) {
        return false;
    }
    for (std::int32_t i = 0; i < m_count; ++i) {
        const std::int32_t* row = GetRow(i);
        for (std::int32_t j = 0; j < m_count; ++j) {
            // Diagonal and unreachable entries carry no edge to check.
            if (i == j || row[j] == -1) continue;
            const CGraphEdge* edge = m_graph->GetEdge(row[j]);
            if (edge == nullptr || edge->GetFrom() == nullptr || edge->GetFrom()->GetIndex() != i) return false;
        }
    }
    return true;
}

bool CAstarData::Read(CXmlNode* node) {
    // An empty graph has no table to read.
    if (m_count < 1 || node == nullptr) return false;
    CRawDataInput in(GetWorldDataSource(), node->FindChild("RawData"));
    return in.IsOpen() && ReadBlock(in);
}

bool CAstarData::ReadBlock(IBlockInput& in) {
    Release();
    const std::size_t entries = TableEntries(m_count);
    // A block that says it is too short is refused before the table is made.
    if (entries == 0 || (in.Remaining() != SIZE_MAX &&
                         in.Remaining() < kAstarDataHeaderLength + 4 + entries * sizeof(std::int32_t))) {
        // When Remaining answers SIZE_MAX the length is unknown, so only the header and word reads
        // can reject a short block.
        return false;
    }
    if (!Allocate()) return false;
    // Header, words and consistency must all pass; any failure releases the table, so a half-read
    // table never stays.
    const bool read = ReadHeader(in, kAstarDataHeader, kAstarDataHeaderLength, kAstarDataVersion) &&
                      ReadWords(in, m_table, TableEntries(m_count)) && IsConsistent();
    if (!read) Release();
    return read;
}

bool CAstarData::Write(const char* path) {
    if (m_table == nullptr || m_count <= 0) return false;
    CHostFile file(path, "wb");
    return file.IsOpen() && WriteBlock(file);
}

bool CAstarData::WriteBlock(IBlockOutput& out) const {
    if (m_table == nullptr || m_count <= 0) return false;
    return WriteHeader(out, kAstarDataHeader, kAstarDataHeaderLength, kAstarDataVersion) &&
           WriteWords(out, m_table, TableEntries(m_count));
}

// The graph is set and the buffer cleared before the checks, so every failure returns an empty
// buffer that still names the graph. The start entry needs a capacity of at least 1.
bool CAstarData::GetPath(std::int32_t from, std::int32_t to, CPathBuffer& path) const {
    path.graph = m_graph;
    path.Clear();
    if (m_table == nullptr || from < 0 || from >= m_count || to < 0 || to >= m_count || path.capacity < 1) {
        return false;
    }
    const CGraphVertex* start = m_graph->GetVertex(from);
    if (start == nullptr) return false;
    path.vertices[0] = from;
    path.edges[0] = -1;
    path.positions[0] = start->GetPosition();
    path.pathObjects[0] = nullptr;
    path.count = 1;
    std::int32_t a = from;
    // A shortest path has fewer than N edges: a longer walk is a table that
    // loops.
    for (std::int32_t steps = 0; a != to; ++steps) {
        // Row of the current vertex, column of the target: the next edge to take.
        const std::int32_t e = GetRow(a)[to];
        const CGraphEdge* edge = e >= 0 ? m_graph->GetEdge(e) : nullptr;
        // The target must have a row: a graph changed since the table was
        // made can give an edge index to an edge towards a new vertex.
        if (edge == nullptr || steps >= m_count - 1 || edge->GetFrom() == nullptr || edge->GetFrom()->GetIndex() != a ||
            edge->GetTo() == nullptr || edge->GetTo()->GetIndex() < 0 || edge->GetTo()->GetIndex() >= m_count) {
            path.Clear();
            return false;
        }
        // Advance to the edge's target, which the check above kept inside 0..N-1. For example,
        // with N = 4 at most 3 steps succeed; a 4th attempted step means the table loops, and the
        // walk fails.
        a = edge->GetTo()->GetIndex();
        if (path.truncated == 0) {
            // The entry before receives the edge, also when the buffer is
            // full (as the search's paths do).
            path.edges[path.count - 1] = e;
            path.pathObjects[path.count - 1] = GetEdgePathObject(*edge);
        }
        if (path.truncated == 0 && path.count < path.capacity) {
            path.vertices[path.count] = a;
            path.edges[path.count] = -1;
            path.positions[path.count] = edge->GetTo()->GetPosition();
            path.pathObjects[path.count] = nullptr;
            ++path.count;
        } else {
            // Once the buffer is full, entries stop and only lengths accumulate. For example, with
            // capacity 2 and a 3-edge path, the 2nd step fills edges[1], then finds no room and
            // starts the tail; the 3rd step only adds its length.
            path.truncated = 1;
            path.tailLength += edge->GetData().length;
        }
    }
    // Reached the target; when from equals to, the path is the single start entry.
    return true;
}

}  // namespace Tavo
