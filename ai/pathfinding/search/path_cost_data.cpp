/*
 * Builds, stores and reads back an N by N byte table of shortest-path costs, together with the
 * float scale that turns a byte back into a cost. Compute sums each path's edge costs into a
 * temporary float table, chooses a scale that maps the largest finite cost to 254, and then
 * quantizes: kNoPath marks pairs without a path, and kLargestCost marks scaled costs of 254 and
 * above. GetCost reads one byte and answers kNoPath outside the table. ReadBlock restores the
 * scale and the bytes, and refuses a scale that is not above 0.
 */
#include "ai/pathfinding/search/path_cost_data.h"

#include <cmath>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/block_io.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/path_data_blocks.h"
#include "ai/pathfinding/search/table_search.h"

namespace Tavo {
namespace {

// Factory registered under the name "CPathCostData" through the descriptor below.
CGraphData* CreatePathCostData(CSpatialGraph* graph) { return new CPathCostData(graph); }

const CGraphDataDescriptor gDescriptor("CPathCostData", CreatePathCostData);

// Sized for the float costs Compute keeps meanwhile.
std::size_t TableBytes(std::int32_t n) { return TableCells(n, sizeof(float)); }

}  // namespace

const CGraphDataDescriptor& CPathCostData::Descriptor() { return gDescriptor; }

const CGraphDataDescriptor* CPathCostData::GetClass() const { return &gDescriptor; }

// N is taken from the graph; with a null graph it is 0 and Read refuses.
CPathCostData::CPathCostData(CSpatialGraph* graph)
    : m_graph(graph), m_count(graph != nullptr ? graph->GetVertexCount() : 0) {}

CPathCostData::~CPathCostData() { Release(); }

void CPathCostData::Release() {
    AiFree(m_table);
    m_table = nullptr;
}

bool CPathCostData::Allocate() {
    Release();
    const std::size_t bytes = TableBytes(m_count);
    if (bytes == 0) return false;
    m_table = AiAllocArray<std::uint8_t>(bytes);
    return m_table != nullptr;
}

// A missing table or an index out of range answers the same as an unreachable pair.
std::uint8_t CPathCostData::GetCost(std::int32_t from, std::int32_t to) const {
    if (m_table == nullptr || from < 0 || from >= m_count || to < 0 || to >= m_count) return kNoPath;
    // Row-major offset from * N + to, computed in size_t so that large N do not overflow int32.
    return m_table[static_cast<std::size_t>(from) * static_cast<std::size_t>(m_count) + static_cast<std::size_t>(to)];
}

bool CPathCostData::Compute() {
    Release();
    m_count = m_graph != nullptr ? m_graph->GetVertexCount() : 0;
    if (m_count <= 0) return false;
    CTableSearch search(*m_graph);
    const std::size_t pairs = TableBytes(m_count);
    // The float table is allocated only when the search is ready, and it is freed both on failure
    // and after quantizing.
    float* costs = search.IsReady() ? AiAllocArray<float>(pairs) : nullptr;
    if (costs == nullptr || !Allocate()) {
        AiFree(costs);
        Release();
        return false;
    }
    float largest = 0.0f;
    for (std::int32_t i = 0; i < m_count; ++i) {
        for (std::int32_t j = 0; j < m_count; ++j) {
            float& cost = costs[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_count) + static_cast<std::size_t>(j)];
            if (i == j) {
                cost = 0.0f;
                continue;
            }
            if (!search.Find(i, j)) {
                // -1 marks the pair for the second pass, which turns it into kNoPath.
                cost = -1.0f;
                continue;
            }
            // The costs the path's edges received during that search.
            const CPathBuffer& path = search.GetPath();
            cost = 0.0f;
            // A path of count entries has count - 1 edges, and their costs are summed.
            for (std::int32_t k = 0; k + 1 < path.count; ++k) cost += m_graph->GetEdge(path.edges[k])->GetData().cost;
            // A sum that overflowed is stored as the largest byte; it must
            // not set the scale (254 / inf would be 0, which no reader takes).
            if (std::isfinite(cost) && cost > largest) largest = cost;
        }
    }
    // With no cost above 0 every byte is 0 (or 255) whatever the scale: 1
    // keeps the heuristic's division finite.
    m_scale = largest > 0.0f ? 254.0f / largest : 1.0f;
    for (std::size_t p = 0; p < pairs; ++p) {
        if (costs[p] == -1.0f) {
            m_table[p] = kNoPath;
            continue;
        }
        const float scaled = costs[p] * m_scale;
        // The cast truncates toward zero. Infinite sums reach the 254 branch, and a NaN fails both
        // comparisons and becomes 0.
        m_table[p] = scaled >= 254.0f ? kLargestCost : (scaled > 0.0f ? static_cast<std::uint8_t>(scaled) : 0);
    }
    AiFree(costs);
    return true;
}

bool CPathCostData::Read(CXmlNode* node) {
    if (m_count < 1 || node == nullptr) return false;
    CRawDataInput in(GetWorldDataSource(), node->FindChild("RawData"));
    return in.IsOpen() && ReadBlock(in);
}

bool CPathCostData::ReadBlock(IBlockInput& in) {
    Release();
    const std::size_t entries = TableBytes(m_count);
    // A block that says it is too short is refused before the table is made.
    if (entries == 0 || (in.Remaining() != SIZE_MAX && in.Remaining() < kPathCostDataHeaderLength + 8 + entries)) {
        return false;
    }
    if (!Allocate()) return false;
    std::uint32_t bits = 0;
    bool read = ReadHeader(in, kPathCostDataHeader, kPathCostDataHeaderLength, kPathCostDataVersion) &&
                ReadLe32(in, bits);
    float scale = 0.0f;
    if (read) {
        std::uint8_t raw[4];
        // The scale arrives as a little-endian word and is turned back into bytes to decode it as
        // a float, matching StoreLeFloat in WriteBlock.
        StoreLe32(raw, bits);
        scale = LoadLeFloat(raw);
    }
    // A scale that is not above 0 cannot turn a byte back into a cost.
    const std::size_t bytes = TableBytes(m_count);
    // A short table read fails the whole load.
    read = read && scale > 0.0f && in.Read(m_table, 1, bytes) == bytes;
    if (read) {
        m_scale = scale;
    } else {
        // On failure the table is released and m_scale keeps its previous value.
        Release();
    }
    return read;
}

bool CPathCostData::Write(const char* path) {
    if (m_table == nullptr || m_count <= 0) return false;
    CHostFile file(path, "wb");
    return file.IsOpen() && WriteBlock(file);
}

bool CPathCostData::WriteBlock(IBlockOutput& out) const {
    if (m_table == nullptr || m_count <= 0) return false;
    const std::size_t bytes = TableBytes(m_count);
    std::uint8_t scale[4];
    // The scale goes after the header and before the table, the order ReadBlock reads them in.
    StoreLeFloat(scale, m_scale);
    return WriteHeader(out, kPathCostDataHeader, kPathCostDataHeaderLength, kPathCostDataVersion) &&
           out.Write(scale, 1, 4) == 4 && out.Write(m_table, 1, bytes) == bytes;
}

}  // namespace Tavo
