// Reading and writing the "Halvern Spatial graph" block. Every count and
// index in a block is checked before it is used: a bad block fails the read.
#include "ai/graph/graph_block.h"

#include <algorithm>

#include "ai/graph/block_io.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {

void CGraphBlockVertex::Store(std::uint8_t* out) const {
    StoreLeFloat(out, x);
    StoreLeFloat(out + 4, y);
    StoreLeFloat(out + 8, z);
    StoreLe32(out + 12, static_cast<std::uint32_t>(inCount));
    StoreLe32(out + 16, static_cast<std::uint32_t>(outCount));
}

CGraphBlockVertex CGraphBlockVertex::Load(const std::uint8_t* in) {
    CGraphBlockVertex v;
    v.x = LoadLeFloat(in);
    v.y = LoadLeFloat(in + 4);
    v.z = LoadLeFloat(in + 8);
    v.inCount = static_cast<std::int32_t>(LoadLe32(in + 12));
    v.outCount = static_cast<std::int32_t>(LoadLe32(in + 16));
    return v;
}

void CGraphBlockEdge::Store(std::uint8_t* out) const {
    StoreLe32(out, static_cast<std::uint32_t>(from));
    StoreLe32(out + 4, static_cast<std::uint32_t>(to));
}

CGraphBlockEdge CGraphBlockEdge::Load(const std::uint8_t* in) {
    return {static_cast<std::int32_t>(LoadLe32(in)), static_cast<std::int32_t>(LoadLe32(in + 4))};
}

namespace {

// Writes one record per vertex and per edge, stopping at the first short
// write.
class CBlockWriter final : public CGraphVisitor {
public:
    explicit CBlockWriter(IBlockOutput& out) : m_out(out) {}
    bool VisitVertex(CGraphVertex* vertex) override {
        const CVec3& p = vertex->GetPosition();
        std::uint8_t bytes[CGraphBlockVertex::kBytes];
        CGraphBlockVertex{p.x, p.y, p.z, vertex->GetInCount(), vertex->GetOutCount()}.Store(bytes);
        return m_out.Write(bytes, sizeof bytes, 1) == 1;
    }
    bool VisitEdge(CGraphEdge* edge) override {
        std::uint8_t bytes[CGraphBlockEdge::kBytes];
        CGraphBlockEdge{edge->GetFrom()->GetIndex(), edge->GetTo()->GetIndex()}.Store(bytes);
        return m_out.Write(bytes, sizeof bytes, 1) == 1;
    }

private:
    IBlockOutput& m_out;
};

// A count read from the block: not negative, within the limit, and its
// records fit in what is left of the block.
bool ReadCount(IBlockInput& in, std::int32_t limit, std::size_t recordBytes, std::int32_t& count) {
    std::uint32_t raw = 0;
    if (!ReadLe32(in, raw)) return false;
    count = static_cast<std::int32_t>(raw);
    return count >= 0 && count <= limit && static_cast<std::size_t>(count) <= in.Remaining() / recordBytes;
}

}  // namespace

bool CSpatialGraph::WriteBlock(IBlockOutput& out) {
    if (!FitsBlock()) return false;
    if (m_vertexCount != m_lastVertex + 1 || m_edgeCount != m_lastEdge + 1) Compact();
    if (!WriteHeader(out, kGraphBlockHeader, kGraphBlockHeaderLength, kGraphBlockVersion)) return false;
    std::uint8_t radius[4];
    StoreLeFloat(radius, GetRadius());
    CBlockWriter writer(out);
    return out.Write(radius, 4, 1) == 1 && WriteLe32(out, static_cast<std::uint32_t>(m_vertexCount)) &&
           VisitVertices(writer) && WriteLe32(out, static_cast<std::uint32_t>(m_edgeCount)) &&
           VisitEdges(writer);
}

bool CSpatialGraph::Write(const char* path) {
    if (!FitsBlock()) return false;  // an existing file stays as it was
    CHostFile file(path, "wb");
    return file.IsOpen() && WriteBlock(file);
}

bool CSpatialGraph::ReadRawData(const CXmlNode* node) {
    Clear();
    CRawDataInput in(GetWorldDataSource(), node);
    return in.IsOpen() && ReadBlock(in);
}

bool CSpatialGraph::ReadFile(const char* path) {
    Clear();
    CHostFile file(path, "rb");
    return file.IsOpen() && ReadBlock(file);
}

bool CSpatialGraph::ReadBlock(IBlockInput& in) {
    Clear();
    if (!ReadHeader(in, kGraphBlockHeader, kGraphBlockHeaderLength, kGraphBlockVersion)) return false;
    std::uint8_t radius[4];
    if (in.Read(radius, 4, 1) != 1) return false;
    SetRadius(LoadLeFloat(radius));
    std::int32_t vertices = 0;
    if (!ReadCount(in, kMaxBlockVertices, CGraphBlockVertex::kBytes, vertices)) return false;
    if (vertices == 0) return true;
    if (!ReadVertices(in, vertices)) return false;
    std::int32_t edges = 0;
    if (!ReadCount(in, kMaxBlockEdges, CGraphBlockEdge::kBytes, edges)) return false;
    return edges == 0 || ReadEdges(in, edges);
}

bool CSpatialGraph::ReadVertices(IBlockInput& in, std::int32_t count) {
    if (!ReserveVertices(count)) return false;
    // The per-vertex counts only size the edge arrays; their sums are held to
    // the edge limit so that a block cannot ask for more than it may hold.
    std::int64_t inTotal = 0;
    std::int64_t outTotal = 0;
    std::uint8_t piece[kGraphVertexPiece * CGraphBlockVertex::kBytes];
    for (std::int32_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(kGraphVertexPiece, static_cast<std::size_t>(count - done));
        if (in.Read(piece, CGraphBlockVertex::kBytes, n) != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const CGraphBlockVertex record = CGraphBlockVertex::Load(piece + i * CGraphBlockVertex::kBytes);
            if (record.inCount < 0 || record.outCount < 0) return false;
            inTotal += record.inCount;
            outTotal += record.outCount;
            if (inTotal > kMaxBlockEdges || outTotal > kMaxBlockEdges) return false;
            CGraphVertex* vertex = GetVertex(AddVertex(CVertexData(CVec3(record.x, record.y, record.z)), -1));
            if (vertex == nullptr) return false;
            if (record.inCount > 0 && !vertex->ReserveInEdges(record.inCount)) return false;
            if (record.outCount > 0 && !vertex->ReserveOutEdges(record.outCount)) return false;
        }
        done += static_cast<std::int32_t>(n);
    }
    return true;
}

bool CSpatialGraph::ReadEdges(IBlockInput& in, std::int32_t count) {
    if (!ReserveEdges(count)) return false;
    std::uint8_t piece[kGraphEdgePiece * CGraphBlockEdge::kBytes];
    for (std::int32_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(kGraphEdgePiece, static_cast<std::size_t>(count - done));
        // Two words per edge, as the file's element size is the word.
        if (in.Read(piece, 4, 2 * n) != 2 * n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const CGraphBlockEdge record = CGraphBlockEdge::Load(piece + i * CGraphBlockEdge::kBytes);
            CGraphVertex* from = GetVertex(record.from);
            CGraphVertex* to = GetVertex(record.to);
            if (from == nullptr || to == nullptr) return false;
            const float d = VertexDistance(*from, *to);
            if (AddEdge(CEdgeData(d, d), from, to, -1) < 0) return false;
        }
        done += static_cast<std::int32_t>(n);
    }
    return true;
}

}  // namespace Tavo
