/*
 * Builds, keeps and moves through the block format, for each vertex of a spatial graph, the
 * indices of the edges whose end vertex is seen from that vertex while their start vertex is not.
 * Compute asks ComputeVertexAccessWays for each vertex in turn; that runs MarkSeen, which tests
 * every vertex with IsVertexSeen, and then scans the edge slots against the marks. m_counts and
 * m_lists are parallel arrays of m_count entries, made by Allocate and freed by Release. Compute
 * and ReadBlock both start from Release and release again on failure, so a failed call leaves the
 * object empty. GetVertexAccessWays is how callers read the result.
 */
#include "ai/graph/access_ways_data.h"

#include <cmath>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/vec3.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/access_ways_block.h"
#include "ai/graph/block_io.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {
namespace {

// The factory the descriptor below hands out, making data bound to the given graph.
CGraphData* CreateAccessWaysData(CSpatialGraph* graph) { return new CAccessWaysData(graph); }

const CGraphDataDescriptor gDescriptor("CAccessWaysData", CreateAccessWaysData);

// 0.4 m to the side of the horizontal direction from `from` to `to`. A
// vertical or zero-length segment has no side: the side offsets then vanish
// instead of turning every tested point into NaN.
CVec3 SideOffset(const CVec3& from, const CVec3& to, float oneMeter) {
    const CVec3 delta = Vec3Subtract(to, from);
    if (Vec3LengthSquared(delta) == 0.0f) return CVec3();
    const CVec3 d = Vec3Normalized(delta);
    // Perpendicular to d in the horizontal plane, since d.x*d.z - d.z*d.x is 0; for d = (1, 0, 0)
    // this gives (0, 0, -1). A purely vertical d gives (0, 0, 0), which the next check catches.
    const CVec3 across(d.z, 0.0f, -d.x);
    if (Vec3LengthSquared(across) == 0.0f) return CVec3();
    const CVec3 side = Vec3Scale(Vec3Normalized(across), 0.4f * oneMeter);
    // Any non-finite result falls back to no side offset, so the segment tests still run along the
    // centre line.
    if (!std::isfinite(side.x) || !std::isfinite(side.z)) return CVec3();
    return side;
}

}  // namespace

const CGraphDataDescriptor& CAccessWaysData::Descriptor() { return gDescriptor; }

const CGraphDataDescriptor* CAccessWaysData::GetClass() const { return &gDescriptor; }

CAccessWaysData::~CAccessWaysData() { Release(); }

void CAccessWaysData::Release() {
    // After a failed Allocate the pointer array may be null; m_count is zeroed last, so the loop
    // covers only the lists of the last successful Allocate.
    if (m_lists != nullptr) {
        for (std::int32_t i = 0; i < m_count; ++i) AiFree(m_lists[i]);
    }
    AiFree(m_lists);
    AiFree(m_counts);
    m_lists = nullptr;
    m_counts = nullptr;
    m_count = 0;
}

bool CAccessWaysData::Allocate(std::int32_t count) {
    Release();
    // A negative count is refused; a zero count succeeds with no arrays at all.
    if (count <= 0) return count == 0;
    m_lists = AiAllocArray<std::uint16_t*>(static_cast<std::size_t>(count));
    m_counts = AiAllocArray<std::uint16_t>(static_cast<std::size_t>(count));
    if (m_lists == nullptr || m_counts == nullptr) {
        Release();
        return false;
    }
    // Compute bounds count by kMaxBlockVertices and ReadBlock passes a value read in 16 bits.
    m_count = static_cast<std::int16_t>(count);
    return true;
}

std::uint16_t CAccessWaysData::GetVertexAccessWays(std::int32_t vertex, const std::uint16_t*& list) const {
    // The list is cleared first, so a refused index hands back a null list along with the 0.
    list = nullptr;
    if (vertex < 0 || vertex >= m_count || m_counts == nullptr) return 0;
    list = m_lists[vertex];
    return m_counts[vertex];
}

bool IsVertexSeen(const CVec3& from, const CVec3& to, float oneMeter) {
    const CVec3 side = SideOffset(from, to, oneMeter);
    const CVec3 u1(0.0f, 0.7f * oneMeter, 0.0f);
    const CVec3 u2(0.0f, 0.2f * oneMeter, 0.0f);
    // With a 1 m unit these are: straight, raised 0.7, side raised 0.2, side raised 0.5 (0.7 -
    // 0.2), other side lowered 0.2, other side raised 0.9 (0.7 + 0.2).
    const CVec3 offsets[6] = {
        CVec3(),
        u1,
        Vec3Add(side, u2),
        Vec3Subtract(Vec3Add(side, u1), u2),
        Vec3Subtract(Vec3Scale(side, -1.0f), u2),
        Vec3Add(Vec3Add(Vec3Scale(side, -1.0f), u1), u2),
    };
    for (const CVec3& offset : offsets) {
        // The same offset is added at both ends, so each test is a segment parallel to from-to;
        // the first clear one answers.
        if (IsSegmentClear(Vec3Add(from, offset), Vec3Add(to, offset), nullptr, 1)) return true;
    }
    return false;
}

void CAccessWaysData::MarkSeen(const CVec3& from, std::uint8_t* marks) const {
    const float oneMeter = GetOneMeter();
    const std::int32_t count = m_graph->GetVertexCount();
    // The loop index stands for the vertex index, so marks needs the graph's vertex count of slots
    // and the indices must be dense, as Compute checks.
    for (std::int32_t w = 0; w < count; ++w) {
        marks[w] = IsVertexSeen(from, m_graph->GetVertex(w)->GetPosition(), oneMeter) ? 1 : 0;
    }
}

std::size_t CAccessWaysData::ComputeVertexAccessWays(std::int32_t vertex, std::uint8_t* marks,
                                                     std::uint16_t* ways) const {
    MarkSeen(m_graph->GetVertex(vertex)->GetPosition(), marks);
    // Edge slots can be empty; GetEdge returns null for those and they are skipped, so the scan
    // covers every slot up to the last edge index.
    const std::int32_t edgeSlots = m_graph->GetLastEdgeIndex() + 1;
    std::size_t n = 0;
    for (std::int32_t e = 0; e < edgeSlots; ++e) {
        const CGraphEdge* edge = m_graph->GetEdge(e);
        // For example, edge 7 from hidden vertex 2 to seen vertex 5 is recorded as 7; an edge with
        // both ends seen or both hidden is not.
        if (edge != nullptr && marks[edge->GetTo()->GetIndex()] == 1 && marks[edge->GetFrom()->GetIndex()] == 0) {
            ways[n++] = static_cast<std::uint16_t>(e);
        }
    }
    return n;
}

bool CAccessWaysData::Compute() {
    Release();
    if (m_graph == nullptr || m_graph->GetVertexCount() == 0 || m_graph->GetEdgeCount() == 0) return false;
    const std::int32_t count = m_graph->GetVertexCount();
    const std::int32_t edgeSlots = m_graph->GetLastEdgeIndex() + 1;
    // Vertices are addressed by index and edges stored in 16 bits.
    if (m_graph->GetLastVertexIndex() + 1 != count || count > CSpatialGraph::kMaxBlockVertices ||
        edgeSlots > CSpatialGraph::kMaxBlockEdges + 1) {
        return false;
    }
    if (!Allocate(count)) return false;
    // One pair of scratch buffers serves every vertex; each vertex's result is copied out of ways
    // before the next vertex overwrites it.
    auto* marks = AiAllocArray<std::uint8_t>(static_cast<std::size_t>(count));
    auto* ways = AiAllocArray<std::uint16_t>(static_cast<std::size_t>(m_graph->GetEdgeCount()));
    bool ok = marks != nullptr && ways != nullptr;
    for (std::int32_t v = 0; ok && v < count; ++v) {
        const std::size_t n = ComputeVertexAccessWays(v, marks, ways);
        // Edge indices reach 65535, so a list may hold one entry more than
        // its 16-bit count can say.
        if (n > 0xFFFF) {
            ok = false;
            break;
        }
        m_counts[v] = static_cast<std::uint16_t>(n);
        // A vertex without access ways gets no list, only its zero count.
        if (n == 0) continue;
        m_lists[v] = AiAllocArray<std::uint16_t>(n);
        if (m_lists[v] == nullptr) {
            ok = false;
        } else {
            for (std::size_t i = 0; i < n; ++i) m_lists[v][i] = ways[i];
        }
    }
    AiFree(marks);
    AiFree(ways);
    if (!ok) Release();
    return ok;
}

bool CAccessWaysData::Read(CXmlNode* node) {
    if (node == nullptr) return false;
    CRawDataInput in(GetWorldDataSource(), node->FindChild("RawData"));
    return in.IsOpen() && ReadBlock(in);
}

bool CAccessWaysData::ReadBlock(IBlockInput& in) {
    Release();
    std::uint16_t countBits = 0;
    if (m_graph == nullptr || !ReadHeader(in, kAccessWaysHeader, kAccessWaysHeaderLength, kAccessWaysVersion) ||
        !ReadHalves(in, &countBits, 1)) {
        return false;
    }
    // The count is taken as signed, so a field above 32767 turns negative and Allocate refuses it.
    const auto count = static_cast<std::int16_t>(countBits);
    if (count != m_graph->GetVertexCount() || !Allocate(count)) return false;
    // A graph without vertices reads as just the header and the zero count.
    if (count == 0) return true;
    bool ok = ReadHalves(in, m_counts, static_cast<std::size_t>(count));
    const std::int32_t edgeSlots = m_graph->GetLastEdgeIndex() + 1;
    for (std::int32_t v = 0; ok && v < count; ++v) {
        const std::size_t n = m_counts[v];
        if (n == 0) continue;
        // A block shorter than its counts is refused before the list is made.
        if (in.Remaining() / 2 < n) {
            ok = false;
            break;
        }
        m_lists[v] = AiAllocArray<std::uint16_t>(n);
        ok = m_lists[v] != nullptr && ReadHalves(in, m_lists[v], n);
        // Every stored index must name a live edge slot of this graph, so a block that does not
        // fit the graph is refused.
        for (std::size_t i = 0; ok && i < n; ++i) {
            const std::int32_t e = m_lists[v][i];
            ok = e < edgeSlots && m_graph->GetEdge(e) != nullptr;
        }
    }
    if (!ok) Release();
    return ok;
}

bool CAccessWaysData::Write(const char* path) {
    CHostFile file(path, "wb");
    return file.IsOpen() && WriteBlock(file);
}

bool CAccessWaysData::WriteBlock(IBlockOutput& out) const {
    // Written as the 16-bit pattern of the signed count, which ReadBlock turns back into the same
    // signed value.
    const auto count = static_cast<std::uint16_t>(m_count);
    if (!WriteHeader(out, kAccessWaysHeader, kAccessWaysHeaderLength, kAccessWaysVersion) ||
        !WriteHalves(out, &count, 1)) {
        return false;
    }
    // Empty data writes the header and a zero count, which ReadBlock accepts for a graph with no
    // vertices.
    if (m_count <= 0) return true;
    if (!WriteHalves(out, m_counts, static_cast<std::size_t>(m_count))) return false;
    for (std::int32_t v = 0; v < m_count; ++v) {
        // The lists follow one another in vertex order with no separators; a reader splits them
        // using the counts written just before.
        if (m_counts[v] != 0 && !WriteHalves(out, m_lists[v], m_counts[v])) return false;
    }
    return true;
}

}  // namespace Tavo
