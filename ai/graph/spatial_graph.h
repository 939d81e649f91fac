// The navigation graph: vertices at 3-D positions joined by directed edges,
// kept in slot arrays that may have empty slots after removals until the
// graph is compacted. The graph owns its vertices and edges. It reads and
// writes the "Halvern Spatial graph" block.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/graph/edge_data.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/graph_visitor.h"
#include "ai/graph/vertex_data.h"

namespace Tavo {

class CConstraint;
class CEntity;
class CHeuristic;
class CPathBuffer;
struct CSearchStats;
class CXmlNode;
class IBlockInput;
class IBlockOutput;

class CSpatialGraph : public CBaseObject {
public:
    // Later data keeps vertex counts in signed and edge indices in unsigned
    // 16 bits, so blocks beyond these are refused when read.
    static constexpr std::int32_t kMaxBlockVertices = 32767;
    static constexpr std::int32_t kMaxBlockEdges = 65535;

    CSpatialGraph() = default;
    ~CSpatialGraph() override;
    CSpatialGraph(const CSpatialGraph&) = delete;
    CSpatialGraph& operator=(const CSpatialGraph&) = delete;

    virtual void OnVertexMoved(std::int32_t oldIndex, std::int32_t newIndex);
    virtual void OnReservedVertexNotice(std::int32_t, std::int32_t);
    virtual void OnEdgeMoved(std::int32_t oldIndex, std::int32_t newIndex);
    virtual void OnReservedEdgeNotice(std::int32_t, std::int32_t);
    // -1 stands for the last index + 1. Answers the index, or -1 when the
    // vertex could not be made or placed.
    virtual std::int32_t AddVertex(const CVertexData& data, std::int32_t index);
    // Places the vertex in the slot (a vertex already there is destroyed, its
    // edges untouched: set only free slots or vertices without edges). False,
    // with the vertex still the caller's, when the slot array cannot grow.
    virtual bool SetVertex(CGraphVertex* vertex, std::int32_t index);
    // Moves the vertices from the index up one slot, then places the vertex.
    virtual bool InsertVertex(CGraphVertex* vertex, std::int32_t index);
    virtual bool RemoveVertex(std::int32_t index);
    // Answers the existing edge's index for a duplicate direction; -1 when a
    // vertex is null or the edge could not be made or placed.
    virtual std::int32_t AddEdge(const CEdgeData& data, CGraphVertex* from, CGraphVertex* to,
                                 std::int32_t index);
    // Places the edge and links it to its vertices; on false the edge has
    // been destroyed.
    virtual bool SetEdge(CGraphEdge* edge, CGraphVertex* from, CGraphVertex* to, std::int32_t index);
    virtual bool InsertEdge(CGraphEdge* edge, CGraphVertex* from, CGraphVertex* to, std::int32_t index);
    virtual bool RemoveEdge(std::int32_t index);
    virtual bool CompactVertices();
    virtual bool CompactEdges();
    virtual bool Validate();
    // Destroy the object in the slot, if any; the caller empties the slot.
    virtual void DestroyVertexObject(std::int32_t index);
    virtual void DestroyEdgeObject(std::int32_t index);

    // Null for an index outside 0..last or an empty slot (inline: the search
    // looks up every vertex it expands).
    CGraphVertex* GetVertex(std::int32_t index) const {
        return index < 0 || index > m_lastVertex ? nullptr : m_vertices[index];
    }
    CGraphEdge* GetEdge(std::int32_t index) const { return index < 0 || index > m_lastEdge ? nullptr : m_edges[index]; }
    CGraphEdge* FindEdge(const CGraphVertex* from, const CGraphVertex* to) const;
    // A vertex of default data at the position, at the next index; null when
    // it could not be made.
    CGraphVertex* AddVertexAt(const CVec3& position);
    bool VisitVertices(CGraphVisitor& visitor);
    bool VisitEdges(CGraphVisitor& visitor);
    void Compact();
    // The stored radius, or 1.5 times the longest edge without a path
    // object, computed and stored when none is known.
    float GetRadius();
    // A value that is not at least 0 stores 0 (computed again when asked).
    void SetRadius(float value);
    void Clear();
    // Reallocate to exactly n slots; false when n leaves out a filled slot
    // or memory ran out (nothing changes).
    bool ReserveVertices(std::int32_t n);
    bool ReserveEdges(std::int32_t n);

    // The "Halvern Spatial graph" block: to a file, from the "RawData" block
    // of a configuration node, from a file, or over any byte source. The
    // writers refuse, before writing anything (no file is made), a graph
    // the readers would refuse: more than kMaxBlockVertices vertices or
    // kMaxBlockEdges edges. A configuration's block that is refused leaves
    // why in the graphics engine's error record (the others answer false
    // alone).
    bool FitsBlock() const { return m_vertexCount <= kMaxBlockVertices && m_edgeCount <= kMaxBlockEdges; }
    bool Write(const char* path);
    bool WriteBlock(IBlockOutput& out);
    bool ReadRawData(const CXmlNode* node);
    bool ReadFile(const char* path);
    bool ReadBlock(IBlockInput& in);

    // Whole A* search from start to goal for the entity (may be null) with
    // the graph's constraint and heuristic, written into the buffer; any
    // suspended time-sliced search is abandoned. False without a path, and
    // for a graph whose vertex indices the search state does not cover.
    bool FindPath(CPathBuffer& path, CGraphVertex* start, CGraphVertex* goal, CEntity* entity);
    // The same search in slices of about `budget` seconds of the host clock:
    // kPathNone, kPathFound, or kPathSuspended when the budget ran out (the
    // same call on a later frame resumes it). At least one vertex is
    // expanded per call. `stats` learns the time per expansion.
    int FindPathSliced(CPathBuffer& path, CGraphVertex* start, CGraphVertex* goal, CEntity* entity,
                       CSearchStats& stats, float budget, bool startAfresh);

    std::int32_t GetVertexCount() const { return m_vertexCount; }
    std::int32_t GetEdgeCount() const { return m_edgeCount; }
    std::int32_t GetLastVertexIndex() const { return m_lastVertex; }
    std::int32_t GetLastEdgeIndex() const { return m_lastEdge; }
    std::int32_t GetVertexCapacity() const { return m_vertexCapacity; }
    std::int32_t GetEdgeCapacity() const { return m_edgeCapacity; }
    CConstraint* GetConstraint() const { return m_constraint; }
    void SetConstraint(CConstraint* constraint) { m_constraint = constraint; }
    CHeuristic* GetHeuristic() const { return m_heuristic; }
    void SetHeuristic(CHeuristic* heuristic) { m_heuristic = heuristic; }

private:
    bool GrowVertices(std::int32_t index);
    bool GrowEdges(std::int32_t index);
    // The block's reading; a refusal writes why, in a few words, into `why`
    // (kWhyBytes), which ReadRawData hands on to the error record.
    static constexpr std::size_t kWhyBytes = 160;
    bool ReadBlockSaying(IBlockInput& in, char* why);
    bool ReadVertices(IBlockInput& in, std::int32_t count, char* why);
    bool ReadEdges(IBlockInput& in, std::int32_t count, char* why);

    CConstraint* m_constraint = nullptr;
    CHeuristic* m_heuristic = nullptr;
    CGraphVertex** m_vertices = nullptr;
    CGraphEdge** m_edges = nullptr;
    std::int32_t m_vertexCount = 0;
    std::int32_t m_edgeCount = 0;
    std::int32_t m_lastVertex = -1;
    std::int32_t m_lastEdge = -1;
    std::int32_t m_vertexCapacity = 0;
    std::int32_t m_edgeCapacity = 0;
    float m_radius = 0.0f;
};

// Euclidean distance between two vertices' positions (inline: the search's
// straight-line estimate asks it for every edge it expands).
inline float VertexDistance(const CGraphVertex& a, const CGraphVertex& b) {
    const float dx = a.GetPosition().x - b.GetPosition().x;
    const float dy = a.GetPosition().y - b.GetPosition().y;
    const float dz = a.GetPosition().z - b.GetPosition().z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace Tavo
