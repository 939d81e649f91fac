#include "ai/pathfinding/path_search.h"

#include "ai/core/ai_memory.h"
#include "ai/core/constraint.h"
#include "ai/core/engine.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/heuristic.h"
#include "ai/pathfinding/path_buffer.h"
#include "ai/pathfinding/path_object.h"
#include "ai/pathfinding/search_stats.h"

namespace Tavo {
namespace {

struct SearchNode {
    CGraphVertex* vertex;
    SearchNode* prev;
    SearchNode* next;
    // The vertex's f when the node was inserted (it changes only through a
    // removal and a new insertion), kept here so that walks stay in the pool.
    float f;
    std::uint8_t inUse;
};

// A list kept in f order, its nodes drawn from its own pool.
struct SearchList {
    SearchNode* first = nullptr;
    SearchNode* last = nullptr;
    SearchNode* freeNodes = nullptr;
    std::int32_t used = 0;
    std::int32_t capacity = 0;
    SearchNode* pool = nullptr;
};

struct SearchState {
    std::int32_t capacity = 0;
    SearchList open;
    SearchList closed;
    SearchNode** openOf = nullptr;
    SearchNode** closedOf = nullptr;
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


void ResetPool(SearchList& list) {
    list.first = list.last = nullptr;
    list.freeNodes = nullptr;
    list.used = 0;
    for (std::int32_t i = list.capacity - 1; i >= 0; --i) {
        list.pool[i].inUse = 0;
        list.pool[i].prev = nullptr;
        list.pool[i].next = list.freeNodes;
        list.freeNodes = &list.pool[i];
    }
}

// Inserts before the first node of strictly greater f, so equal values keep
// their order of insertion. The list is always sorted, so that place is
// also the one after the last node whose f is not greater: it is searched
// from the end nearer in f (the same place either way).
void Insert(SearchList& list, SearchNode** table, CGraphVertex* vertex) {
    SearchNode* node = list.freeNodes;
    list.freeNodes = node->next;
    node->vertex = vertex;
    node->inUse = 1;
    ++list.used;
    const float f = vertex->GetData().f;
    node->f = f;
    SearchNode* after = nullptr;
    if (list.first != nullptr && f - list.first->f < list.last->f - f) {
        SearchNode* before = list.first;
        while (before != nullptr && !(before->f > f)) before = before->next;
        after = before != nullptr ? before->prev : list.last;
    } else {
        after = list.last;
        while (after != nullptr && after->f > f) after = after->prev;
    }
    node->prev = after;
    node->next = after != nullptr ? after->next : list.first;
    if (node->next != nullptr) node->next->prev = node; else list.last = node;
    if (after != nullptr) after->next = node; else list.first = node;
    table[vertex->GetIndex()] = node;
}

void Remove(SearchList& list, SearchNode** table, SearchNode* node) {
    if (node->prev != nullptr) node->prev->next = node->next; else list.first = node->next;
    if (node->next != nullptr) node->next->prev = node->prev; else list.last = node->prev;
    table[node->vertex->GetIndex()] = nullptr;
    node->inUse = 0;
    node->prev = nullptr;
    node->next = list.freeNodes;
    list.freeNodes = node;
    --list.used;
}

// Gives every node of the list back to its pool and clears the table
// entries of their vertices (the only entries that can be set): the cost
// follows the last search's size, not the pool's.
void Empty(SearchList& list, SearchNode** table) {
    SearchNode* node = list.first;
    while (node != nullptr) {
        SearchNode* next = node->next;
        table[node->vertex->GetIndex()] = nullptr;
        node->inUse = 0;
        node->prev = nullptr;
        node->next = list.freeNodes;
        list.freeNodes = node;
        node = next;
    }
    list.first = list.last = nullptr;
    list.used = 0;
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
    Empty(gState.open, gState.openOf);
    Empty(gState.closed, gState.closedOf);
    gState.graph = &graph;
    float h = 0.0f;
    if (!graph.GetHeuristic()->Estimate(entity, *start, *goal, h)) return false;
    CVertexData& data = start->GetData();
    data.g = 0.0f;
    data.h = h;
    data.f = h;
    data.parent = nullptr;
    data.arrivalEdge = nullptr;
    data.start = 1;
    gState.marked = start;
    Insert(gState.open, gState.openOf, start);
    return true;
}

enum class Step { kExpanded, kGoal, kEmpty };

// One turn of the main loop.
Step ExpandNext(CSpatialGraph& graph, CGraphVertex* goal, CEntity* entity, CGraphVertex*& reached) {
    SearchNode* node = gState.open.first;
    if (node == nullptr) return Step::kEmpty;
    CGraphVertex* vertex = node->vertex;
    if (vertex->GetIndex() == goal->GetIndex()) {
        reached = vertex;
        return Step::kGoal;
    }
    CConstraint* constraint = graph.GetConstraint();
    CHeuristic* heuristic = graph.GetHeuristic();
    const float g = vertex->GetData().g;
    const std::int32_t outCount = vertex->GetOutCount();
    for (std::int32_t i = 0; i < outCount; ++i) {
        CGraphEdge* edge = vertex->GetOutEdge(i);
        if (edge == nullptr || edge->GetData().disabled == 1) continue;
        CGraphVertex* target = edge->GetTo();
        if (target == nullptr) continue;
        float& cost = edge->GetData().cost;
        CPathObject* object = GetEdgePathObject(*edge);
        const bool priced = object != nullptr ? object->EdgeCost(entity, *edge, constraint, cost)
                                              : constraint->EdgeCost(entity, *edge, cost);
        if (!priced) continue;
        float h = 0.0f;
        if (!heuristic->Estimate(entity, *target, *goal, h)) continue;
        const float gNew = g + cost;
        const float fNew = gNew + h;
        CVertexData& data = target->GetData();
        const std::int32_t t = target->GetIndex();
        if (SearchNode* closed = gState.closedOf[t]; closed != nullptr) {
            if (!(fNew < data.f)) continue;
            Remove(gState.closed, gState.closedOf, closed);
        } else if (SearchNode* open = gState.openOf[t]; open != nullptr) {
            if (!(fNew < data.f)) continue;
            Remove(gState.open, gState.openOf, open);
        }
        data.g = gNew;
        data.h = h;
        data.f = fNew;
        data.parent = vertex;
        data.arrivalEdge = edge;
        Insert(gState.open, gState.openOf, target);
    }
    Remove(gState.open, gState.openOf, gState.openOf[vertex->GetIndex()]);
    Insert(gState.closed, gState.closedOf, vertex);
    ++gExpansions;
    return Step::kExpanded;
}

// Walks the parents from the goal to the marked start and writes the path,
// keeping the first `capacity` vertices when it is longer.
bool BuildPath(CSpatialGraph& graph, CPathBuffer& path, CGraphVertex* goal) {
    path.graph = &graph;
    path.Clear();
    std::int32_t k = 0;
    const CGraphVertex* p = goal;
    while (p->GetData().start == 0) {
        p = p->GetData().parent;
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
        path.tailLength += p->GetData().arrivalEdge->GetData().length;
        p = p->GetData().parent;
    }
    if (path.truncated != 0) {
        // p is the first vertex left out: its arrival edge leaves the last entry.
        p = goal;
        for (std::int32_t i = k; i > entries; --i) p = p->GetData().parent;
        ++last;
    }
    for (std::int32_t i = last; i > 0; --i) {
        const CGraphVertex* parent = p->GetData().parent;
        const CGraphEdge* edge = p->GetData().arrivalEdge;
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
    const auto size = static_cast<std::size_t>(n);
    gState.open.pool = AiAllocArray<SearchNode>(size);
    gState.closed.pool = AiAllocArray<SearchNode>(size);
    gState.openOf = AiAllocArray<SearchNode*>(size);
    gState.closedOf = AiAllocArray<SearchNode*>(size);
    if (gState.open.pool == nullptr || gState.closed.pool == nullptr || gState.openOf == nullptr ||
        gState.closedOf == nullptr) {
        FreePathSearch();
        return false;
    }
    gState.open.capacity = gState.closed.capacity = n;
    ResetPool(gState.open);
    ResetPool(gState.closed);
    gState.capacity = n;
    return true;
}

void FreePathSearch() {
    // The marked vertex is alive (a graph abandons the search before it
    // destroys its vertices); left marked, it would end later paths' walks.
    ClearMarker();
    AiFree(gState.open.pool);
    AiFree(gState.closed.pool);
    AiFree(gState.openOf);
    AiFree(gState.closedOf);
    gState = SearchState();
}

std::int32_t GetPathSearchCapacity() { return gState.capacity; }

std::uint64_t GetPathSearchExpansions() { return gExpansions; }

void AbandonPathSearch(const CSpatialGraph* graph, const CGraphVertex* going) {
    if (graph == nullptr || gState.graph != graph) return;
    if (gState.capacity > 0) {
        Empty(gState.open, gState.openOf);
        Empty(gState.closed, gState.closedOf);
    }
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
        switch (ExpandNext(*this, goal, entity, reached)) {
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
        const Step step = ExpandNext(*this, goal, entity, reached);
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
