// The simplify-edges step: one edge per frame whose two ends can merge into
// a vertex at its middle, every edge around them staying walkable; seeds
// never merge. Only the lead agent (the lowest table slot) works.
#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/generator/generator_state.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {
namespace {

constexpr int kRayFlags = 2;

// Every vertex's explored flag cleared; a vertex that cannot be both left
// and reached is removed.
void RemoveDeadEnds(CSpatialGraph& graph, CGraphGenData& data) {
    for (std::int32_t i = 0; i <= graph.GetLastVertexIndex(); ++i) {
        const CGraphVertex* v = graph.GetVertex(i);
        if (v == nullptr) continue;
        if (CGenVertexInfo* record = data.GetVertexInfo(i)) record->explored = 0;
        if (v->GetOutCount() == 0 || v->GetInCount() == 0) graph.RemoveVertex(i);
    }
}

}  // namespace

void ClearTakenEdges() {
    CGeneratorState& state = GeneratorState();
    // The loop tests the graph on every pass; the data is read without a null test.
    for (std::int32_t i = 0; state.graph != nullptr && i <= state.graph->GetLastEdgeIndex(); ++i) {
        if (CGenEdgeInfo* record = state.data->GetEdgeInfo(i)) record->taken = 0;
    }
}

void RemoveGeneratorDeadEnds() {
    CGeneratorState& state = GeneratorState();
    if (state.graph != nullptr && state.data != nullptr) RemoveDeadEnds(*state.graph, *state.data);
}

bool CGraphGeneratorAgent::RunSimplifyStep() {
    CGeneratorState& state = GeneratorState();
    // On the first call, when the dense step did not run, the graph is reloaded from the dense
    // file, and an empty file name ends the step with false. Taken flags are then cleared, because
    // IsCollapsible uses them to mark edges it has already tried.
    if (state.firstCall) {
        state.firstCall = 0;
        if (!m_runDense) {
            if (state.denseGraphWithEdgesFile[0] == '\0') return false;
            ReadGeneratorGraph(state.denseGraphWithEdgesFile);
            MarkSeeds();
        }
        ClearTakenEdges();
    }
    // Once the step is done, every later frame clears the actions and returns false.
    if (m_stepDone) {
        ClearMyActions();
        return false;
    }
    // The step ends on the first frame in which no edge collapses.
    m_stepDone = CollapseOneEdge() ? 0 : 1;
    return true;
}

bool CGraphGeneratorAgent::CollapseOneEdge() {
    // Non-lead agents report success and never change the graph, so only the lead agent's search
    // can end the step.
    if (!IsLeadGeneratorSlot(m_slot)) return true;
    CGeneratorState& state = GeneratorState();
    CSpatialGraph& graph = *state.graph;
    // Dead ends are removed before each search, so a collapse never starts from them.
    RemoveDeadEnds(graph, *state.data);
    CGraphEdge* chosen = nullptr;
    CVec3 mid;
    // The first collapsible edge in index order wins. Each tested edge is marked taken, so a
    // refused edge is not tried again until a later merge clears the flags around it.
    for (std::int32_t i = 0; i <= graph.GetLastEdgeIndex() && chosen == nullptr; ++i) {
        CGraphEdge* e = graph.GetEdge(i);
        if (e != nullptr && IsCollapsible(e, mid)) chosen = e;
    }
    if (chosen == nullptr) return false;
    DrawDebugLine(chosen->GetFrom()->GetPosition(), chosen->GetTo()->GetPosition(), 0, 255, 0);
    CGraphVertex* s = chosen->GetFrom();
    CGraphVertex* r = chosen->GetTo();
    CGraphVertex* m = graph.AddVertexAt(mid);
    if (m == nullptr) return false;
    // The merged vertex starts from a default record.
    if (CGenVertexInfo* record = state.data->GetVertexInfo(m->GetIndex())) *record = CGenVertexInfo();
    // Out edges of s, in edges of s, out edges of r, in edges of r.
    for (int pass = 0; pass < 4; ++pass) {
        CGraphVertex* end = pass < 2 ? s : r;
        CGraphVertex* other = pass < 2 ? r : s;
        const bool out = pass % 2 == 0;
        const std::int32_t count = out ? end->GetOutCount() : end->GetInCount();
        for (std::int32_t k = 0; k < count; ++k) {
            const CGraphEdge* edge = out ? end->GetOutEdge(k) : end->GetInEdge(k);
            CGraphVertex* b = out ? edge->GetTo() : edge->GetFrom();
            // Edges between s and r, and self-loops, disappear with the merge and are not copied.
            if (b == other || b == end) continue;
            CGraphVertex* from = out ? m : b;
            CGraphVertex* to = out ? b : m;
            // When a neighbour shared by s and r already gave m this edge in an earlier pass, its
            // record keeps its flags; otherwise the record is reset.
            const bool existed = graph.FindEdge(from, to) != nullptr;
            const std::int32_t index = graph.AddEdge(CEdgeData(), from, to, -1);
            if (index < 0) return false;
            // The cost is the distance between the new edge's two ends.
            graph.GetEdge(index)->GetData().cost = VertexDistance(*from, *to);
            if (CGenEdgeInfo* record = state.data->GetEdgeInfo(index)) {
                if (!existed) *record = CGenEdgeInfo();
                record->taken = 0;
            }
            // Every edge of the neighbour loses its taken flag, so edges whose surroundings
            // changed are tested again.
            for (std::int32_t j = 0; j < b->GetOutCount(); ++j) {
                if (CGenEdgeInfo* record = state.data->GetEdgeInfo(b->GetOutEdge(j)->GetIndex())) record->taken = 0;
            }
            for (std::int32_t j = 0; j < b->GetInCount(); ++j) {
                if (CGenEdgeInfo* record = state.data->GetEdgeInfo(b->GetInEdge(j)->GetIndex())) record->taken = 0;
            }
        }
    }
    const std::int32_t rIndex = r->GetIndex();
    graph.RemoveVertex(s->GetIndex());
    // A self-loop edge has s equal to r, and that vertex is removed only once.
    if (r != s) graph.RemoveVertex(rIndex);
    return true;
}

bool CGraphGeneratorAgent::IsCollapsible(CGraphEdge* edge, CVec3& mergePosition) {
    CGeneratorState& state = GeneratorState();
    CGenEdgeInfo* record = state.data->GetEdgeInfo(edge->GetIndex());
    if (record == nullptr || record->taken) return false;
    // The flag is set before any test, so each edge is tried once per clearing, whether or not it
    // is accepted.
    record->taken = 1;
    CGraphVertex* p = edge->GetFrom();
    CGraphVertex* q = edge->GetTo();
    const CGenVertexInfo* pRecord = state.data->GetVertexInfo(p->GetIndex());
    const CGenVertexInfo* qRecord = state.data->GetVertexInfo(q->GetIndex());
    record = state.data->GetEdgeInfo(edge->GetIndex());  // the arrays may have grown
    if (record == nullptr || pRecord == nullptr || qRecord == nullptr) return false;
    if (record->seed || pRecord->seed || qRecord->seed) return false;
    // Only edges that also run the other way can merge.
    if (state.graph->FindEdge(q, p) == nullptr) return false;
    CVec3 mid = Vec3Scale(Vec3Add(p->GetPosition(), q->GetPosition()), 0.5f);
    if (IsOverEmptiness(mid)) return false;
    const float height = Height();
    // The ray goes down twice the height from the midpoint. The result sets mid half a height
    // above the hit; with height 2 and fraction 0.25, the hit is 1 below mid and mid.y ends
    // unchanged.
    const float fraction = RayCast(mid, CVec3(mid.x, mid.y - 2.0f * height, mid.z), Entity(), kRayFlags).fraction;
    mid.y = mid.y + 0.5f * height - fraction * 2.0f * height;
    // Every neighbour of the end must stay within reach of the merged vertex.
    auto neighboursReachable = [&](const CGraphVertex* end) {
        // Each end needs at least two out edges and two in edges, because one of each may be the
        // edge to the other end.
        if (end->GetOutCount() <= 1 || end->GetInCount() <= 1) return false;
        for (int pass = 0; pass < 2; ++pass) {
            const bool out = pass == 0;
            const std::int32_t count = out ? end->GetOutCount() : end->GetInCount();
            for (std::int32_t k = 0; k < count; ++k) {
                const CGraphEdge* e = out ? end->GetOutEdge(k) : end->GetInEdge(k);
                const CGraphVertex* n = out ? e->GetTo() : e->GetFrom();
                // A neighbour linked both ways is tested only once.
                if (!out && state.graph->FindEdge(end, n) != nullptr) continue;  // seen among the out edges
                const CVec3& np = n->GetPosition();
                // Every neighbour must lie within the valid edge length of the merged position and
                // be reachable without a body collision or a hole.
                if (std::sqrt(Vec3LengthSquared(Vec3Subtract(np, mid))) > m_config.maxLengthValidEdge) return false;
                if (!IsBodyClear(mid, np) || HasHole(mid, np)) return false;
            }
        }
        return true;
    };
    if (!neighboursReachable(p) || !neighboursReachable(q)) return false;
    mergePosition = mid;
    return true;
}

}  // namespace Tavo
