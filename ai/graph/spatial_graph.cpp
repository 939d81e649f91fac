/*
 * Holds the vertices and edges of a graph in two slot arrays indexed by each object's own index.
 * The arrays keep a live count, a capacity and the last used index, and may have empty slots.
 * Edges are linked into their end vertices' out and in lists, and SetEdge keeps those links and
 * the slot array in agreement. Any change that moves indexes or destroys objects first abandons
 * path searches, since their state refers to these objects. Moves are reported through the
 * On...Moved hooks, which do nothing here, and the radius is computed once from the edges and
 * cached.
 */
#include "ai/graph/spatial_graph.h"

#include <cmath>
#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/pathfinding/search/path_search.h"

namespace Tavo {
namespace {

constexpr std::int32_t kFirstSlots = 64;

// Slot arrays of vertices or edges grow alike: to 64 slots, then doubling
// until the index fits, keeping the entries and clearing the new slots.
template <class T>
bool GrowSlots(T**& slots, std::int32_t& capacity, std::int32_t index) {
    if (index < 0) return false;
    if (index < capacity) return true;
    // Capacity 64 and index 200 grow 64, then 128, then 256. An empty array starts at 64.
    std::int64_t wanted = capacity == 0 ? kFirstSlots : capacity;
    while (wanted <= index) wanted *= 2;
    if (wanted > INT32_MAX) wanted = INT32_MAX;
    // Fails only for index INT32_MAX, which no capped capacity can hold.
    if (wanted <= index) return false;
    T** grown = AiAllocArray<T*>(static_cast<std::size_t>(wanted));
    if (grown == nullptr) return false;
    // Only pointers are copied; the objects keep their addresses, so outside pointers to them stay
    // valid.
    if (capacity > 0) std::memcpy(grown, slots, sizeof(T*) * static_cast<std::size_t>(capacity));
    AiFree(slots);
    slots = grown;
    capacity = static_cast<std::int32_t>(wanted);
    return true;
}

template <class T>
bool ReserveSlots(T**& slots, std::int32_t& capacity, std::int32_t last, std::int32_t n) {
    // The exact size must exceed the last used index: with last 9, 10 slots are accepted and 9
    // refused. This may shrink the array.
    if (n <= last || n <= 0) return false;
    T** exact = AiAllocArray<T*>(static_cast<std::size_t>(n));
    if (exact == nullptr) return false;
    if (last >= 0) std::memcpy(exact, slots, sizeof(T*) * static_cast<std::size_t>(last + 1));
    AiFree(slots);
    slots = exact;
    capacity = n;
    return true;
}

// Moves the present objects down to slots 0..count-1 in order, each taking
// its new index; `moved` is told (old, new) for each.
template <class T, class Moved>
void CompactSlots(T** slots, std::int32_t& last, Moved moved) {
    std::int32_t next = 0;
    // Slots [A, null, B, C] become [A, B, C] with last 2, reporting (2,1) and then (3,2).
    for (std::int32_t i = 0; i <= last; ++i) {
        T* object = slots[i];
        if (object == nullptr) continue;
        if (i != next) {
            slots[next] = object;
            slots[i] = nullptr;
            object->SetIndex(next);
            moved(i, next);
        }
        ++next;
    }
    last = next - 1;
}

// Moves the objects from the index to the last up one slot (the array holds
// last + 2 slots), each taking its new index; the index's slot is left empty.
template <class T, class Moved>
void ShiftUp(T** slots, std::int32_t& last, std::int32_t index, Moved moved) {
    // Walking down from the last slot moves each object before its slot is overwritten. With index
    // 1 and last 2, [A,B,C,_] becomes [A,_,B,C] and last becomes 3.
    for (std::int32_t i = last; i >= index; --i) {
        slots[i + 1] = slots[i];
        slots[i] = nullptr;
        if (slots[i + 1] != nullptr) {
            slots[i + 1]->SetIndex(i + 1);
            moved(i, i + 1);
        }
    }
    ++last;
}

}  // namespace

CSpatialGraph::~CSpatialGraph() { Clear(); }

void CSpatialGraph::OnVertexMoved(std::int32_t, std::int32_t) {}
void CSpatialGraph::OnReservedVertexNotice(std::int32_t, std::int32_t) {}
void CSpatialGraph::OnEdgeMoved(std::int32_t, std::int32_t) {}
void CSpatialGraph::OnReservedEdgeNotice(std::int32_t, std::int32_t) {}

bool CSpatialGraph::GrowVertices(std::int32_t index) { return GrowSlots(m_vertices, m_vertexCapacity, index); }

bool CSpatialGraph::GrowEdges(std::int32_t index) { return GrowSlots(m_edges, m_edgeCapacity, index); }

std::int32_t CSpatialGraph::AddVertex(const CVertexData& data, std::int32_t index) {
    // -1 appends after the last used slot. A larger index leaves empty slots in between.
    if (index == -1) index = m_lastVertex + 1;
    auto* vertex = new CGraphVertex(data);
    if (vertex == nullptr) return -1;
    if (!SetVertex(vertex, index)) {
        delete vertex;
        return -1;
    }
    return index;
}

bool CSpatialGraph::SetVertex(CGraphVertex* vertex, std::int32_t index) {
    if (vertex == nullptr || !GrowVertices(index)) return false;
    // Set again into its own slot: there is nothing to replace, and destroying
    // the old object would destroy this one.
    if (m_vertices[index] == vertex) return true;
    if (m_vertices[index] != nullptr) {
        // Replacing a vertex destroys the old one and keeps the live count unchanged overall. The
        // last index only ever grows here.
        DestroyVertexObject(index);
        --m_vertexCount;
    }
    m_vertices[index] = vertex;
    vertex->SetIndex(index);
    ++m_vertexCount;
    if (index > m_lastVertex) m_lastVertex = index;
    return true;
}

bool CSpatialGraph::InsertVertex(CGraphVertex* vertex, std::int32_t index) {
    if (index == -1) index = m_lastVertex + 1;
    if (vertex == nullptr || index < 0) return false;
    if (index <= m_lastVertex) {
        // The check on INT32_MAX-1 keeps last+1 representable before the extra slot is grown for
        // the shift.
        if (m_lastVertex == INT32_MAX - 1 || !GrowVertices(m_lastVertex + 1)) return false;
        // The search state is indexed by vertex index.
        AbandonPathSearch(this, nullptr);
        ShiftUp(m_vertices, m_lastVertex, index, [this](std::int32_t o, std::int32_t n) { OnVertexMoved(o, n); });
    }
    return SetVertex(vertex, index);
}

bool CSpatialGraph::RemoveVertex(std::int32_t index) {
    CGraphVertex* vertex = GetVertex(index);
    if (vertex == nullptr) return false;
    // Each list is walked from its end because every RemoveEdge takes an edge off the list being
    // walked.
    for (std::int32_t i = vertex->GetOutCount() - 1; i >= 0; --i) RemoveEdge(vertex->GetOutEdge(i)->GetIndex());
    for (std::int32_t i = vertex->GetInCount() - 1; i >= 0; --i) RemoveEdge(vertex->GetInEdge(i)->GetIndex());
    DestroyVertexObject(index);
    // The slot stays empty and the last index is not lowered; Compact closes such holes.
    m_vertices[index] = nullptr;
    --m_vertexCount;
    return true;
}

std::int32_t CSpatialGraph::AddEdge(const CEdgeData& data, CGraphVertex* from, CGraphVertex* to,
                                    std::int32_t index) {
    if (from == nullptr || to == nullptr) return -1;
    // At most one edge exists from one vertex to another. A second add answers the existing edge's
    // index and ignores the data and index given.
    if (const CGraphEdge* existing = FindEdge(from, to)) return existing->GetIndex();
    if (index == -1) index = m_lastEdge + 1;
    auto* edge = new CGraphEdge(data);
    if (edge == nullptr) return -1;
    // SetEdge destroys the edge itself when it fails.
    return SetEdge(edge, from, to, index) ? index : -1;
}

bool CSpatialGraph::SetEdge(CGraphEdge* edge, CGraphVertex* from, CGraphVertex* to, std::int32_t index) {
    if (edge == nullptr) return false;
    // The graph takes ownership of the edge even when it fails, so callers must not use or free it
    // after a false return.
    if (from == nullptr || to == nullptr || !GrowEdges(index)) {
        delete edge;
        return false;
    }
    if (CGraphEdge* old = m_edges[index]) {
        // Unlinked first, so that no vertex keeps a pointer to it. The edge
        // set again into its own slot is only unlinked, to take its new ends.
        old->GetFrom()->RemoveOutEdge(old);
        old->GetTo()->RemoveInEdge(old);
        if (old != edge) DestroyEdgeObject(index);
        m_edges[index] = nullptr;
        --m_edgeCount;
    }
    edge->SetEnds(from, to);
    if (!from->AddOutEdge(edge)) {
        delete edge;
        return false;
    }
    if (!to->AddInEdge(edge)) {
        // The out link is undone, so neither vertex keeps a pointer to the deleted edge.
        from->RemoveOutEdge(edge);
        delete edge;
        return false;
    }
    m_edges[index] = edge;
    edge->SetIndex(index);
    ++m_edgeCount;
    // Like the vertex slots, the last edge index only grows here.
    if (index > m_lastEdge) m_lastEdge = index;
    return true;
}

bool CSpatialGraph::InsertEdge(CGraphEdge* edge, CGraphVertex* from, CGraphVertex* to, std::int32_t index) {
    if (index == -1) index = m_lastEdge + 1;
    if (edge == nullptr) return false;
    // The extra slot for the shift is grown before anything moves, so a failure changes nothing
    // but the deleted edge.
    if (index < 0 || (index <= m_lastEdge && (m_lastEdge == INT32_MAX - 1 || !GrowEdges(m_lastEdge + 1)))) {
        delete edge;
        return false;
    }
    if (index <= m_lastEdge) {
        ShiftUp(m_edges, m_lastEdge, index, [this](std::int32_t o, std::int32_t n) { OnEdgeMoved(o, n); });
    }
    return SetEdge(edge, from, to, index);
}

bool CSpatialGraph::RemoveEdge(std::int32_t index) {
    CGraphEdge* edge = GetEdge(index);
    if (edge == nullptr) return false;
    // The edge is destroyed even when an unlink fails; the result reports only whether both lists
    // held it.
    const bool unlinked = edge->GetFrom()->RemoveOutEdge(edge);
    const bool unlinkedIn = edge->GetTo()->RemoveInEdge(edge);
    DestroyEdgeObject(index);
    m_edges[index] = nullptr;
    --m_edgeCount;
    return unlinked && unlinkedIn;
}

bool CSpatialGraph::CompactVertices() {
    // Compaction renumbers vertices, so a search's index-based state would no longer fit.
    AbandonPathSearch(this, nullptr);
    CompactSlots(m_vertices, m_lastVertex, [this](std::int32_t o, std::int32_t n) { OnVertexMoved(o, n); });
    return true;
}

bool CSpatialGraph::CompactEdges() {
    CompactSlots(m_edges, m_lastEdge, [this](std::int32_t o, std::int32_t n) { OnEdgeMoved(o, n); });
    return true;
}

bool CSpatialGraph::Validate() { return true; }

void CSpatialGraph::DestroyVertexObject(std::int32_t index) {
    // Deletes only. Callers null the slot and adjust the count, and Clear relies on calling this
    // for empty slots.
    if (index < 0 || index >= m_vertexCapacity) return;
    // Abandons only searches tied to this vertex.
    if (m_vertices[index] != nullptr) AbandonPathSearch(this, m_vertices[index]);
    delete m_vertices[index];
}

void CSpatialGraph::DestroyEdgeObject(std::int32_t index) {
    if (index < 0 || index >= m_edgeCapacity) return;
    // A suspended search may have walked the edge.
    if (m_edges[index] != nullptr) AbandonPathSearch(this, nullptr);
    delete m_edges[index];
}

CGraphEdge* CSpatialGraph::FindEdge(const CGraphVertex* from, const CGraphVertex* to) const {
    if (from == nullptr || to == nullptr) return nullptr;
    // A linear scan of the source vertex's out edges.
    for (std::int32_t i = 0; i < from->GetOutCount(); ++i) {
        CGraphEdge* edge = from->GetOutEdge(i);
        if (edge->GetTo() == to) return edge;
    }
    return nullptr;
}

CGraphVertex* CSpatialGraph::AddVertexAt(const CVec3& position) {
    return GetVertex(AddVertex(CVertexData(position), -1));
}

// The Begin call comes even for an empty graph. A visitor returning false stops the walk, and the
// result is then false.
bool CSpatialGraph::VisitVertices(CGraphVisitor& visitor) {
    visitor.BeginVertices(this);
    for (std::int32_t i = 0; i <= m_lastVertex; ++i) {
        if (m_vertices[i] != nullptr && !visitor.VisitVertex(m_vertices[i])) return false;
    }
    return true;
}

bool CSpatialGraph::VisitEdges(CGraphVisitor& visitor) {
    visitor.BeginEdges(this);
    for (std::int32_t i = 0; i <= m_lastEdge; ++i) {
        if (m_edges[i] != nullptr && !visitor.VisitEdge(m_edges[i])) return false;
    }
    return true;
}

void CSpatialGraph::Compact() {
    CompactVertices();
    CompactEdges();
}

float CSpatialGraph::GetRadius() {
    // Cached once positive. A graph with no qualifying edges gets radius 0, so it is recomputed on
    // every call.
    if (m_radius > 0.0f) return m_radius;
    float longest = 0.0f;
    for (std::int32_t i = 0; i <= m_lastEdge; ++i) {
        const CGraphEdge* edge = m_edges[i];
        // Edges tied to a linked path object do not count toward the radius.
        if (edge == nullptr || edge->GetData().linkedPathObject != nullptr) continue;
        const float d = VertexDistance(*edge->GetFrom(), *edge->GetTo());
        if (d > longest) longest = d;
    }
    // For a longest edge of 4 the radius is 6.
    m_radius = 1.5f * longest;
    return m_radius;
}

// Negative values are stored as 0, which makes the next GetRadius compute the radius from the
// edges again.
void CSpatialGraph::SetRadius(float value) { m_radius = value >= 0.0f ? value : 0.0f; }

void CSpatialGraph::Clear() {
    // Every slot up to the capacity is passed, since empty slots are handled inside the destroy
    // calls.
    for (std::int32_t i = 0; i < m_vertexCapacity; ++i) DestroyVertexObject(i);
    for (std::int32_t i = 0; i < m_edgeCapacity; ++i) DestroyEdgeObject(i);
    AiFree(m_vertices);
    AiFree(m_edges);
    m_vertices = nullptr;
    m_edges = nullptr;
    m_vertexCount = m_edgeCount = 0;
    m_vertexCapacity = m_edgeCapacity = 0;
    m_lastVertex = m_lastEdge = -1;
}

// Sets the exact vertex capacity, under the rules of ReserveSlots.
bool CSpatialGraph::ReserveVertices(std::int32_t n) {
    return ReserveSlots(m_vertices, m_vertexCapacity, m_lastVertex, n);
}

bool CSpatialGraph::ReserveEdges(std::int32_t n) { return ReserveSlots(m_edges, m_edgeCapacity, m_lastEdge, n); }

}  // namespace Tavo
