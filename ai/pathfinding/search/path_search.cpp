#include "ai/pathfinding/search/path_search.h"

#include <bit>
#include <typeinfo>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/brains/constraint.h"
#include "ai/core/engine/engine.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/heuristic.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/open_list.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/path_objects/path_object.h"
#include "ai/pathfinding/search/search_stats.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"

namespace Tavo {
namespace {

// What the search knows of a vertex, indexed by vertex index. A record is
// current only when it carries the current search's number, so starting a
// search costs nothing per vertex. Kept to 16 bytes, four to a cache line:
// the edge each vertex was reached by, read only when the path is built,
// lives in an array of its own.
enum : std::uint32_t { kOpen = 1, kClosed = 2, kExpanding = 3 };

struct VertexRecord {
    float g;
    float f;
    // Index of the vertex it was reached from; -1 on the start.
    std::int32_t parent;
    // The search number times 4, plus the status (0 in a record of an
    // earlier search).
    std::uint32_t tag;
};

// Search numbers stay below this, so that times 4 they fit the tag.
constexpr std::uint32_t kSearchLimit = 1u << 30;

struct SearchState {
    std::int32_t capacity = 0;
    COpenList open;
    VertexRecord* records = nullptr;
    CGraphEdge** arrivals = nullptr;
    // The number records of the search in progress carry; never 0, which
    // fresh records carry.
    std::uint32_t search = 1;
    // The heuristic every known vertex's f was made with; null from the
    // moment a callback changed the graph's heuristic during the search.
    CHeuristic* estimated = nullptr;
    // The graph whose vertices the lists and the marker refer to.
    CSpatialGraph* graph = nullptr;
    CGraphVertex* marked = nullptr;
    // The suspended time-sliced search.
    CGraphVertex* start = nullptr;
    CGraphVertex* goal = nullptr;
    CEntity* entity = nullptr;
    CHeuristic* heuristic = nullptr;
    CConstraint* constraint = nullptr;
    std::uint8_t fresh = 1;
};

SearchState gState;
std::uint64_t gExpansions = 0;

// Forgets every vertex: the open list and, by a new search number, every
// record (the closed list is the records marked closed).
void EmptyLists() {
    gState.open.Clear();
    if (++gState.search == kSearchLimit) {
        for (std::int32_t i = 0; i < gState.capacity; ++i) gState.records[i].tag = 0;
        gState.search = 1;
    }
}

void ClearMarker() {
    if (gState.marked != nullptr) gState.marked->GetData().start = 0;
    gState.marked = nullptr;
}

// Every whole search and every fresh time-sliced search drops the
// suspended one.
void Abandon() {
    ClearMarker();
    gState.fresh = 1;
}

bool Covers(const CSpatialGraph& graph) {
    return gState.capacity > 0 && graph.GetLastVertexIndex() < gState.capacity;
}

bool Reset(CSpatialGraph& graph, CGraphVertex* start, CGraphVertex* goal, CEntity* entity) {
    EmptyLists();
    gState.graph = &graph;
    gState.estimated = graph.GetHeuristic();
    float h = 0.0f;
    if (!graph.GetHeuristic()->Estimate(entity, *start, *goal, h)) return false;
    VertexRecord& record = gState.records[start->GetIndex()];
    record.g = 0.0f;
    record.f = h;
    record.parent = -1;
    record.tag = gState.search << 2 | kOpen;
    gState.arrivals[start->GetIndex()] = nullptr;
    start->GetData().start = 1;
    gState.marked = start;
    gState.open.Insert(start->GetIndex(), h);
    return true;
}

enum class Step { kExpanded, kGoal, kEmpty };

// An edge object is no longer than a cache line but rarely starts on one:
// what the search reads of it (its data and its target) may lie in either
// of the two lines it touches, so both are asked for.
inline void PrefetchEdge(const CGraphEdge* edge) {
    if (edge == nullptr) return;
    const char* bytes = reinterpret_cast<const char*>(edge);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + sizeof(CGraphEdge) - 1);
}

// How an expansion prices an edge and estimates what remains: through the
// virtual calls, which serve every constraint and heuristic, or, for the
// library's own shortest-path constraint and its straight-line and zero
// estimates (the path finder's defaults and the tables' pair), by the same
// rule written out inline. The inline forms are chosen only for exactly
// those classes: a derived class keeps its virtual call.
//
// An estimate marked `kFixed` depends on nothing but the two positions and
// has no effect beyond its value, so during one whole search a vertex's
// estimate is the one its f was made with.
struct VirtualCost {
    CConstraint* constraint;
    bool operator()(CEntity* entity, const CGraphEdge& edge, float& cost) const {
        return constraint->EdgeCost(entity, edge, cost);
    }
};
struct LengthCost {
    bool operator()(CEntity*, const CGraphEdge& edge, float& cost) const {
        // Written only when it differs: most edges already hold their length
        // from earlier searches, and an unwritten cache line need not go back
        // to memory.
        const float length = edge.GetData().length;
        if (std::bit_cast<std::uint32_t>(cost) != std::bit_cast<std::uint32_t>(length)) cost = length;
        return true;
    }
};
struct VirtualEstimate {
    static constexpr bool kFixed = false;
    CHeuristic* heuristic;
    bool operator()(CEntity* entity, const CGraphVertex& from, const CGraphVertex& to, float& value) const {
        return heuristic->Estimate(entity, from, to, value);
    }
};
struct StraightLineEstimate {
    static constexpr bool kFixed = true;
    bool operator()(CEntity*, const CGraphVertex& from, const CGraphVertex& to, float& value) const {
        value = VertexDistance(from, to);
        return true;
    }
};
struct ZeroEstimate {
    static constexpr bool kFixed = true;
    bool operator()(CEntity*, const CGraphVertex&, const CGraphVertex&, float& value) const {
        value = 0.0f;
        return true;
    }
};

// One turn of the main loop. `steady` says every known vertex's f was made
// with this estimate and no frame between slices may have moved a vertex
// since: with a fixed estimate, a known vertex's f can then drop only if its
// g does (f = g + h, and adding the same h keeps the order of two floats),
// so its estimate is skipped when g does not drop.
template <class Cost, class Estimate>
Step Expand(CSpatialGraph& graph, CGraphVertex* goal, CEntity* entity, CGraphVertex*& reached, bool steady,
            Cost price, Estimate estimate) {
    const std::int32_t index = gState.open.First();
    CGraphVertex* vertex = graph.GetVertex(index);
    if (index == goal->GetIndex()) {
        reached = vertex;
        return Step::kGoal;
    }
    // Taken out first; an edge back to the vertex itself updates it in
    // place, as the list would before the vertex leaves it.
    gState.open.RemoveFirst();
    // The vertex now first is likely the next one expanded. What its
    // expansion reads is asked for in steps spread over this one, each
    // needing what the one before loaded: the vertex, its edge array, its
    // edges (asked for again at the end if another vertex came first).
    // Reading them all at once would wait for memory.
    const CGraphVertex* next = gState.open.IsEmpty() ? nullptr : graph.GetVertex(gState.open.First());
    if (next != nullptr) __builtin_prefetch(next);
    VertexRecord* records = gState.records;
    CGraphEdge** arrivals = gState.arrivals;
    const std::uint32_t base = gState.search << 2;
    records[index].tag = base | kExpanding;
    CConstraint* constraint = graph.GetConstraint();
    const float g = records[index].g;
    const std::int32_t outCount = vertex->GetOutCount();
    CGraphEdge* const* edges = vertex->GetOutEdges();
    // Ask for every out edge, then for the part of each target vertex that
    // holds its index and position, before reading any: the loads then
    // overlap instead of waiting one after another.
    for (std::int32_t i = 0; i < outCount; ++i) PrefetchEdge(edges[i]);
    if (next != nullptr) __builtin_prefetch(next->GetOutEdges());
    for (std::int32_t i = 0; i < outCount; ++i) {
        if (edges[i] == nullptr || edges[i]->GetTo() == nullptr) continue;
        __builtin_prefetch(edges[i]->GetTo());
        __builtin_prefetch(&edges[i]->GetTo()->GetPosition());
    }
    if (next != nullptr) {
        CGraphEdge* const* nextEdges = next->GetOutEdges();
        for (std::int32_t i = 0; i < next->GetOutCount(); ++i) PrefetchEdge(nextEdges[i]);
    }
    for (std::int32_t i = 0; i < outCount; ++i) {
        CGraphEdge* edge = edges[i];
        if (edge == nullptr || edge->GetData().disabled == 1) continue;
        CGraphVertex* target = edge->GetTo();
        if (target == nullptr) continue;
        float& cost = edge->GetData().cost;
        CPathObject* object = GetEdgePathObject(*edge);
        const bool priced = object != nullptr ? object->EdgeCost(entity, *edge, constraint, cost)
                                              : price(entity, *edge, cost);
        // A callback that removed a vertex abandoned the search (its lists
        // are empty, and this vertex's edges or the goal may be gone).
        if (gState.graph != &graph) return Step::kEmpty;
        if (!priced) continue;
        const std::int32_t t = target->GetIndex();
        VertexRecord& record = records[t];
        const std::uint32_t status = record.tag - base < 4 ? record.tag - base : 0;
        const float gNew = g + cost;
        if constexpr (Estimate::kFixed) {
            if (steady && status != 0 && !(gNew < record.g)) continue;
        }
        float h = 0.0f;
        const bool estimated = estimate(entity, *target, *goal, h);
        if (gState.graph != &graph) return Step::kEmpty;
        if (!estimated) continue;
        const float fNew = gNew + h;
        if (status != 0 && !(fNew < record.f)) continue;
        record.g = gNew;
        record.f = fNew;
        record.parent = index;
        arrivals[t] = edge;
        if (status == kExpanding) continue;
        if (status == kOpen) {
            gState.open.Lower(t, fNew);
        } else {
            record.tag = base | kOpen;
            gState.open.Insert(t, fNew);
        }
        // A vertex just reached is often expanded soon: its edge array loads.
        __builtin_prefetch(target->GetOutEdges());
    }
    records[index].tag = base | kClosed;
    if (!gState.open.IsEmpty() && graph.GetVertex(gState.open.First()) != next) {
        next = graph.GetVertex(gState.open.First());
        CGraphEdge* const* nextEdges = next->GetOutEdges();
        for (std::int32_t i = 0; i < next->GetOutCount(); ++i) PrefetchEdge(nextEdges[i]);
    }
    ++gExpansions;
    return Step::kExpanded;
}

// Expands the first vertex, and for a whole search goes on until the goal
// or an empty list, with the pricing and estimate chosen once. It returns
// to choose again only when a callback changed the graph's constraint or
// heuristic.
template <class Cost, class Estimate>
Step Run(CSpatialGraph& graph, CGraphVertex* goal, CEntity* entity, CGraphVertex*& reached, bool whole, Cost price,
         Estimate estimate) {
    CConstraint* const constraint = graph.GetConstraint();
    CHeuristic* const heuristic = graph.GetHeuristic();
    // Known vertices keep the f an earlier estimate gave them.
    if (heuristic != gState.estimated) gState.estimated = nullptr;
    const bool steady = whole && gState.estimated != nullptr;
    for (;;) {
        const Step step = Expand(graph, goal, entity, reached, steady, price, estimate);
        if (step != Step::kExpanded || !whole || graph.GetConstraint() != constraint ||
            graph.GetHeuristic() != heuristic) {
            return step;
        }
        if (gState.open.IsEmpty()) return Step::kEmpty;
    }
}

template <class Cost>
Step RunPriced(CSpatialGraph& graph, CGraphVertex* goal, CEntity* entity, CGraphVertex*& reached, bool whole,
               Cost price) {
    CHeuristic* heuristic = graph.GetHeuristic();
    const std::type_info& kind = typeid(*heuristic);
    if (kind == typeid(CHeuristicEuclidianDistance)) {
        return Run(graph, goal, entity, reached, whole, price, StraightLineEstimate{});
    }
    if (kind == typeid(CZeroHeuristic)) return Run(graph, goal, entity, reached, whole, price, ZeroEstimate{});
    return Run(graph, goal, entity, reached, whole, price, VirtualEstimate{heuristic});
}

// One expansion (`whole` false) or, for a whole search, as many as the
// search needs while its constraint and heuristic stay.
Step ExpandNext(CSpatialGraph& graph, CGraphVertex* goal, CEntity* entity, CGraphVertex*& reached, bool whole) {
    if (gState.open.IsEmpty()) return Step::kEmpty;
    CConstraint* constraint = graph.GetConstraint();
    if (typeid(*constraint) == typeid(CConstraintShortestPath)) {
        return RunPriced(graph, goal, entity, reached, whole, LengthCost{});
    }
    return RunPriced(graph, goal, entity, reached, whole, VirtualCost{constraint});
}

// The vertex a vertex of the search in progress was reached from, and the
// edge it came by; null on the start.
CGraphVertex* ParentOf(const CSpatialGraph& graph, const CGraphVertex* vertex) {
    return graph.GetVertex(gState.records[vertex->GetIndex()].parent);
}

CGraphEdge* ArrivalOf(const CGraphVertex* vertex) { return gState.arrivals[vertex->GetIndex()]; }

// Walks the parents from the goal to the marked start and writes the path,
// keeping the first `capacity` vertices when it is longer.
bool BuildPath(CSpatialGraph& graph, CPathBuffer& path, CGraphVertex* goal) {
    path.graph = &graph;
    path.Clear();
    std::int32_t k = 0;
    const CGraphVertex* p = goal;
    while (p->GetData().start == 0) {
        p = ParentOf(graph, p);
        ++k;
        // A chain as long as the graph (or broken) cannot come from a search.
        if (p == nullptr || k >= graph.GetVertexCount()) {
            ClearMarker();
            return false;
        }
    }
    if (path.capacity <= 0) {
        ClearMarker();
        return false;
    }
    std::int32_t entries = k + 1;
    path.truncated = 0;
    if (entries > path.capacity) {
        entries = path.capacity;
        path.truncated = 1;
    }
    path.count = entries;
    std::int32_t last = entries - 1;
    path.vertices[last] = goal->GetIndex();
    path.edges[last] = -1;
    path.positions[last] = goal->GetPosition();
    path.pathObjects[last] = nullptr;
    // Skip the vertices beyond the buffer; their arrival edges make the tail.
    p = goal;
    for (std::int32_t i = k; i > last; --i) {
        path.tailLength += ArrivalOf(p)->GetData().length;
        p = ParentOf(graph, p);
    }
    if (path.truncated != 0) {
        // p is the first vertex left out: its arrival edge leaves the last entry.
        p = goal;
        for (std::int32_t i = k; i > entries; --i) p = ParentOf(graph, p);
        ++last;
    }
    for (std::int32_t i = last; i > 0; --i) {
        const CGraphVertex* parent = ParentOf(graph, p);
        const CGraphEdge* edge = ArrivalOf(p);
        path.vertices[i - 1] = parent->GetIndex();
        path.positions[i - 1] = parent->GetPosition();
        path.edges[i - 1] = edge->GetIndex();
        path.pathObjects[i - 1] = GetEdgePathObject(*edge);
        p = parent;
    }
    ClearMarker();
    return true;
}

bool CanSearch(const CSpatialGraph& graph, const CGraphVertex* start, const CGraphVertex* goal) {
    return graph.GetConstraint() != nullptr && graph.GetHeuristic() != nullptr && start != nullptr &&
           goal != nullptr && Covers(graph) && start->GetIndex() >= 0 && goal->GetIndex() >= 0 &&
           graph.GetVertex(start->GetIndex()) == start && graph.GetVertex(goal->GetIndex()) == goal;
}

}  // namespace

bool InitPathSearch(std::int32_t n) {
    FreePathSearch();
    if (n < 0) return false;
    if (n == 0) return true;
    gState.records = AiAllocArray<VertexRecord>(static_cast<std::size_t>(n));
    gState.arrivals = AiAllocArray<CGraphEdge*>(static_cast<std::size_t>(n));
    if (gState.records == nullptr || gState.arrivals == nullptr || !gState.open.Allocate(n)) {
        FreePathSearch();
        return false;
    }
    gState.capacity = n;
    return true;
}

void FreePathSearch() {
    // The marked vertex is alive (a graph abandons the search before it
    // destroys its vertices); left marked, it would end later paths' walks.
    ClearMarker();
    gState.open.Free();
    AiFree(gState.records);
    AiFree(gState.arrivals);
    gState.records = nullptr;
    gState.arrivals = nullptr;
    gState.capacity = 0;
    gState.search = 1;
    gState.graph = nullptr;
    gState.estimated = nullptr;
    gState.start = gState.goal = nullptr;
    gState.entity = nullptr;
    gState.heuristic = nullptr;
    gState.constraint = nullptr;
    gState.fresh = 1;
}

std::int32_t GetPathSearchCapacity() { return gState.capacity; }

std::uint64_t GetPathSearchExpansions() { return gExpansions; }

std::uint32_t GetPathSearchNumber() { return gState.search; }

void SetPathSearchNumber(std::uint32_t number) {
    if (number != 0 && number < kSearchLimit) gState.search = number;
}

void AbandonPathSearch(const CSpatialGraph* graph, const CGraphVertex* going) {
    if (graph == nullptr || gState.graph != graph) return;
    if (gState.capacity > 0) EmptyLists();
    if (gState.marked != going) ClearMarker();
    gState.marked = nullptr;
    gState.graph = nullptr;
    gState.fresh = 1;
}

bool CSpatialGraph::FindPath(CPathBuffer& path, CGraphVertex* start, CGraphVertex* goal, CEntity* entity) {
    Abandon();
    if (!CanSearch(*this, start, goal)) return false;
    if (!Reset(*this, start, goal, entity)) {
        ClearMarker();
        return false;
    }
    for (;;) {
        CGraphVertex* reached = nullptr;
        switch (ExpandNext(*this, goal, entity, reached, true)) {
            case Step::kExpanded: break;
            case Step::kGoal: return BuildPath(*this, path, reached);
            case Step::kEmpty: ClearMarker(); return false;
        }
    }
}

int CSpatialGraph::FindPathSliced(CPathBuffer& path, CGraphVertex* start, CGraphVertex* goal, CEntity* entity,
                                  CSearchStats& stats, float budget, bool startAfresh) {
    if (!CanSearch(*this, start, goal)) return kPathNone;
    double sliceStart = AiGetTime();
    double remaining = budget;
    std::uint32_t allowed = stats.BatchSize(remaining);
    if (startAfresh) gState.fresh = 1;
    bool resume = false;
    if (gState.fresh == 0) {
        if (start == gState.marked) {
            resume = gState.graph == this && start == gState.start && goal == gState.goal &&
                     entity == gState.entity && GetHeuristic() == gState.heuristic &&
                     GetConstraint() == gState.constraint;
        } else {
            ClearMarker();
        }
    }
    if (!resume) {
        ClearMarker();
        gState.fresh = 1;
        if (!Reset(*this, start, goal, entity)) {
            ClearMarker();
            return kPathNone;
        }
    }
    std::uint32_t j = 0;
    for (;;) {
        CGraphVertex* reached = nullptr;
        const Step step = ExpandNext(*this, goal, entity, reached, false);
        if (step == Step::kGoal) {
            const bool built = BuildPath(*this, path, reached);
            gState.fresh = 1;
            stats.Update(j, AiGetTime() - sliceStart);
            return built ? kPathFound : kPathNone;
        }
        if (step == Step::kEmpty) {
            gState.fresh = 1;
            ClearMarker();
            return kPathNone;
        }
        if (++j < allowed) continue;
        const double now = AiGetTime();
        const double elapsed = now - sliceStart;
        stats.Update(j, elapsed);
        if (elapsed < remaining) {
            remaining -= elapsed;
            allowed = stats.BatchSize(remaining);
            sliceStart = now;
            j = 0;
            continue;
        }
        gState.start = start;
        gState.goal = goal;
        gState.entity = entity;
        gState.heuristic = GetHeuristic();
        gState.constraint = GetConstraint();
        gState.fresh = 0;
        return kPathSuspended;
    }
}

}  // namespace Tavo
