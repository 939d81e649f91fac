// Reading and writing the "Halvern Spatial graph" block. Every count and
// index in a block is checked before it is used: a bad block fails the read.
#include "ai/graph/graph_block.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ai/graph/block_io.h"
#include "ai/graph/spatial_graph.h"
#include "graphics/core/engine/error.h"

namespace Tavo {

// Lays out a 20-byte vertex record: x, y and z as little-endian floats at offsets 0, 4 and 8, then
// the in and out edge counts as 32-bit little-endian words at 12 and 16, with signed counts
// written as their two's-complement bits.
void CGraphBlockVertex::Store(std::uint8_t* out) const {
    StoreLeFloat(out, x);
    StoreLeFloat(out + 4, y);
    StoreLeFloat(out + 8, z);
    StoreLe32(out + 12, static_cast<std::uint32_t>(inCount));
    StoreLe32(out + 16, static_cast<std::uint32_t>(outCount));
}

// Reverses Store at the same offsets; a count word at or above 2^31 comes back negative, which
// ReadVertices refuses.
CGraphBlockVertex CGraphBlockVertex::Load(const std::uint8_t* in) {
    CGraphBlockVertex v;
    v.x = LoadLeFloat(in);
    v.y = LoadLeFloat(in + 4);
    v.z = LoadLeFloat(in + 8);
    v.inCount = static_cast<std::int32_t>(LoadLe32(in + 12));
    v.outCount = static_cast<std::int32_t>(LoadLe32(in + 16));
    return v;
}

// An 8-byte edge record: the from and to vertex indices as little-endian words at offsets 0 and 4.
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
    // Writes the vertex's current in and out edge counts, so a reader can size each vertex's edge
    // arrays before any edge arrives.
    bool VisitVertex(CGraphVertex* vertex) override {
        const CVec3& p = vertex->GetPosition();
        std::uint8_t bytes[CGraphBlockVertex::kBytes];
        CGraphBlockVertex{p.x, p.y, p.z, vertex->GetInCount(), vertex->GetOutCount()}.Store(bytes);
        return m_out.Write(bytes, sizeof bytes, 1) == 1;
    }
    bool VisitEdge(CGraphEdge* edge) override {
        std::uint8_t bytes[CGraphBlockEdge::kBytes];
        // Stores the endpoints' slot indices. These match the reader's numbering only when vertex
        // slots have no gaps, which is why WriteBlock compacts first.
        CGraphBlockEdge{edge->GetFrom()->GetIndex(), edge->GetTo()->GetIndex()}.Store(bytes);
        return m_out.Write(bytes, sizeof bytes, 1) == 1;
    }

private:
    IBlockOutput& m_out;
};

// Writes why a read failed; answers false.
__attribute__((format(printf, 3, 4))) bool Refuse(char* why, std::size_t capacity, const char* format, ...) {
    // vsnprintf cuts a long reason to fit the capacity, so `why` never overruns its kWhyBytes
    // buffer.
    va_list values;
    va_start(values, format);
    std::vsnprintf(why, capacity, format, values);
    va_end(values);
    return false;
}

// A count read from the block: not negative, within the limit, and its
// records fit in what is left of the block.
bool ReadCount(IBlockInput& in, const char* what, std::int32_t limit, std::size_t recordBytes, std::int32_t& count,
               char* why, std::size_t capacity) {
    std::uint32_t raw = 0;
    if (!ReadLe32(in, raw)) return Refuse(why, capacity, "its block ends before its %s count", what);
    // The word is reinterpreted as signed, so a huge raw value fails the range test. For example,
    // 0xFFFFFFFF becomes -1.
    count = static_cast<std::int32_t>(raw);
    if (count < 0 || count > limit) {
        return Refuse(why, capacity, "its %s count %d is not 0 to %d", what, static_cast<int>(count),
                      static_cast<int>(limit));
    }
    const std::size_t left = in.Remaining();
    // Comparing against left / recordBytes avoids multiplying count by the record size, which
    // could overflow. For example, with 100 bytes left and 20-byte records, at most 5 records fit.
    if (static_cast<std::size_t>(count) > left / recordBytes) {
        return Refuse(why, capacity, "its %s count %d is more than the %zu bytes left in it hold", what,
                      static_cast<int>(count), left);
    }
    return true;
}

}  // namespace

bool CSpatialGraph::WriteBlock(IBlockOutput& out) {
    // Refused before Compact or any write, so a graph that is too large is neither changed nor
    // partly written.
    if (!FitsBlock()) return false;
    // Compaction runs only when some slot below the last index is empty. After it, vertex k is
    // record k, and that is what edge records index.
    if (m_vertexCount != m_lastVertex + 1 || m_edgeCount != m_lastEdge + 1) Compact();
    if (!WriteHeader(out, kGraphBlockHeader, kGraphBlockHeaderLength, kGraphBlockVersion)) return false;
    std::uint8_t radius[4];
    // GetRadius may compute the radius from the edges and store it on the graph.
    StoreLeFloat(radius, GetRadius());
    CBlockWriter writer(out);
    // The order is radius, vertex count, vertex records, edge count, then edge records. && stops
    // at the first failed write, and what was already written stays in the output.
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
    // Kept as the reason only when the raw data source did not open; ReadBlockSaying overwrites it
    // whenever it refuses.
    char why[kWhyBytes] = "its raw data cannot be read";
    if (in.IsOpen() && ReadBlockSaying(in, why)) return true;
    // The configuration's reader names the graph and the file.
    QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "%s", why));
    return false;
}

bool CSpatialGraph::ReadFile(const char* path) {
    Clear();
    CHostFile file(path, "rb");
    return file.IsOpen() && ReadBlock(file);
}

bool CSpatialGraph::ReadBlock(IBlockInput& in) {
    char why[kWhyBytes];
    // The reason is written into a local buffer and then dropped, so callers get false alone.
    return ReadBlockSaying(in, why);
}

bool CSpatialGraph::ReadBlockSaying(IBlockInput& in, char* why) {
    Clear();
    // Checked before the header so that an empty source gets its own reason rather than a header
    // mismatch.
    if (in.Remaining() == 0) return Refuse(why, kWhyBytes, "its block is empty");
    if (!ReadHeader(in, kGraphBlockHeader, kGraphBlockHeaderLength, kGraphBlockVersion)) {
        return Refuse(why, kWhyBytes, "its block is not a \"%s\" block of version %u", kGraphBlockHeader,
                      static_cast<unsigned>(kGraphBlockVersion));
    }
    std::uint8_t radius[4];
    if (in.Read(radius, 4, 1) != 1) return Refuse(why, kWhyBytes, "its block ends before its radius");
    // SetRadius stores 0 for a negative or NaN radius in the block, and GetRadius then computes
    // the radius again.
    SetRadius(LoadLeFloat(radius));
    std::int32_t vertices = 0;
    if (!ReadCount(in, "vertex", kMaxBlockVertices, CGraphBlockVertex::kBytes, vertices, why, kWhyBytes)) {
        return false;
    }
    // A block with no vertices ends after its vertex count; no edge count is read.
    if (vertices == 0) return true;
    if (!ReadVertices(in, vertices, why)) return false;
    std::int32_t edges = 0;
    if (!ReadCount(in, "edge", kMaxBlockEdges, CGraphBlockEdge::kBytes, edges, why, kWhyBytes)) return false;
    return edges == 0 || ReadEdges(in, edges, why);
}

bool CSpatialGraph::ReadVertices(IBlockInput& in, std::int32_t count, char* why) {
    if (!ReserveVertices(count)) return Refuse(why, kWhyBytes, "there is no memory for its %d vertices", count);
    // The per-vertex counts only size the edge arrays; their sums are held to
    // the edge limit so that a block cannot ask for more than it may hold.
    std::int64_t inTotal = 0;
    std::int64_t outTotal = 0;
    std::uint8_t piece[kGraphVertexPiece * CGraphBlockVertex::kBytes];
    for (std::int32_t done = 0; done < count;) {
        // Records are read in pieces of at most kGraphVertexPiece, so the stack buffer stays fixed
        // in size whatever the count.
        const std::size_t n = std::min<std::size_t>(kGraphVertexPiece, static_cast<std::size_t>(count - done));
        if (in.Read(piece, CGraphBlockVertex::kBytes, n) != n) {
            return Refuse(why, kWhyBytes, "its block ends before its %d vertices", count);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const CGraphBlockVertex record = CGraphBlockVertex::Load(piece + i * CGraphBlockVertex::kBytes);
            const int at = done + static_cast<int>(i);
            if (record.inCount < 0 || record.outCount < 0) {
                return Refuse(why, kWhyBytes, "its vertex %d counts edges below 0", at);
            }
            inTotal += record.inCount;
            outTotal += record.outCount;
            // The totals are 64-bit so that adding up to 32767 counts of up to 2^31 - 1 cannot
            // overflow. For example, two vertices each claiming 40000 out edges reach 80000 and
            // are refused at the second.
            if (inTotal > kMaxBlockEdges || outTotal > kMaxBlockEdges) {
                return Refuse(why, kWhyBytes, "its vertices count more than the %d edges a graph holds",
                              static_cast<int>(kMaxBlockEdges));
            }
            // AddVertex at -1 appends, so the n-th record becomes vertex n. If it fails it answers
            // -1, and GetVertex(-1) gives null, which the next test catches.
            CGraphVertex* vertex = GetVertex(AddVertex(CVertexData(CVec3(record.x, record.y, record.z)), -1));
            if (vertex == nullptr || (record.inCount > 0 && !vertex->ReserveInEdges(record.inCount)) ||
                (record.outCount > 0 && !vertex->ReserveOutEdges(record.outCount))) {
                return Refuse(why, kWhyBytes, "there is no memory for its vertex %d", at);
            }
        }
        done += static_cast<std::int32_t>(n);
    }
    return true;
}

bool CSpatialGraph::ReadEdges(IBlockInput& in, std::int32_t count, char* why) {
    if (!ReserveEdges(count)) return Refuse(why, kWhyBytes, "there is no memory for its %d edges", count);
    std::uint8_t piece[kGraphEdgePiece * CGraphBlockEdge::kBytes];
    for (std::int32_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(kGraphEdgePiece, static_cast<std::size_t>(count - done));
        // Two words per edge, as the file's element size is the word.
        if (in.Read(piece, 4, 2 * n) != 2 * n) {
            return Refuse(why, kWhyBytes, "its block ends before its %d edges", count);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const CGraphBlockEdge record = CGraphBlockEdge::Load(piece + i * CGraphBlockEdge::kBytes);
            const int at = done + static_cast<int>(i);
            // GetVertex returns null for an index that is negative, past the last vertex, or in an
            // empty slot, so every index a record names is checked here.
            CGraphVertex* from = GetVertex(record.from);
            CGraphVertex* to = GetVertex(record.to);
            if (from == nullptr || to == nullptr) {
                return Refuse(why, kWhyBytes, "its edge %d joins %d to %d, not both among its %d vertices", at,
                              static_cast<int>(record.from), static_cast<int>(record.to),
                              static_cast<int>(GetVertexCount()));
            }
            const float d = VertexDistance(*from, *to);
            // Both edge values start as the straight-line distance between the endpoints. A
            // repeated from/to pair answers the existing edge's index, so it is accepted without
            // adding a second edge.
            if (AddEdge(CEdgeData(d, d), from, to, -1) < 0) {
                return Refuse(why, kWhyBytes, "there is no memory for its edge %d", at);
            }
        }
        done += static_cast<std::int32_t>(n);
    }
    return true;
}

}  // namespace Tavo
