/*
 * Answers nearest-vertex queries over a spatial graph, with filters on edge direction, on height
 * and on straight-line clearance. The plain query scans every slot. The radius query makes one
 * pass with the clearance test and, if nothing qualifies, a second pass without it. The candidate
 * query takes the find-nearest data's candidates, ranks them on a heap and tests clearance from
 * nearest to farthest. All three share the direction filter, the entity-width lookup and the
 * thick-segment clearance call.
 */
#include "ai/graph/nearest_vertex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {
namespace {

// Flags of the host's thick-segment test for these queries.
constexpr int kClearanceFlags = 2;
constexpr std::int32_t kMaxRanked = 1000;

// True unless a required direction has no edges; with both flags false, every vertex passes.
bool PassesNeeds(const CGraphVertex& vertex, bool needsOut, bool needsIn) {
    return !(needsOut && vertex.GetOutCount() == 0) && !(needsIn && vertex.GetInCount() == 0);
}

// A null entity or one without a width attribute tests clearance with width 0.
float EntityWidth(const CEntity* entity) {
    if (entity == nullptr) return 0.0f;
    const auto* width = static_cast<const CEntityWidth*>(entity->GetAttribute(&CEntityWidth::Descriptor()));
    return width != nullptr ? width->value : 0.0f;
}

// Squared distance avoids the square root and orders vertices the same as true distance.
float DistanceSquared(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool IsClear(const CVec3& from, const CGraphVertex& to, CEntity* entity, float width) {
    return IsThickSegmentClear(from, to.GetPosition(), entity, kClearanceFlags, width);
}

}  // namespace

CGraphVertex* FindNearestVertex(CSpatialGraph* graph, const CVec3& position, bool needsOut, bool needsIn) {
    if (graph == nullptr) return nullptr;
    CGraphVertex* best = nullptr;
    float bestDistance = 0.0f;
    // Slots run up to the last used index and may be empty, which is why null vertices are
    // skipped.
    for (std::int32_t i = 0; i <= graph->GetLastVertexIndex(); ++i) {
        CGraphVertex* vertex = graph->GetVertex(i);
        if (vertex == nullptr || !PassesNeeds(*vertex, needsOut, needsIn)) continue;
        const CVec3& p = vertex->GetPosition();
        // City-block distance: from (0,0,0), a vertex at (1,-2,0) gives 1+2+0 = 3. The strict
        // less-than keeps the first vertex on a tie.
        const float d = std::fabs(p.x - position.x) + std::fabs(p.y - position.y) + std::fabs(p.z - position.z);
        if (best == nullptr || d < bestDistance) {
            best = vertex;
            bestDistance = d;
            // No vertex can be nearer than an exact hit, so the scan stops.
            if (d == 0.0f) break;
        }
    }
    return best;
}

CGraphVertex* FindNearestVisibleVertexInRadius(CSpatialGraph* graph, const CVec3& position, CEntity* entity,
                                               float heightTolerance, bool needsOut, bool needsIn) {
    if (graph == nullptr) return nullptr;
    // The graph's radius (1.5 times its longest edge unless set) bounds the search. A vertex must
    // lie strictly inside it, and a NaN distance fails the test.
    const float radius = graph->GetRadius();
    const float width = EntityWidth(entity);
    // Once a vertex closer than a tenth of a meter is accepted, the pass ends early.
    const float closeEnough = 0.1f * GetOneMeter();
    // The first pass demands clearance. The second runs only when the first found nothing, and it
    // answers the nearest vertex that passes the other filters.
    for (const bool clearance : {true, false}) {
        CGraphVertex* best = nullptr;
        float bestDistance = 0.0f;
        for (std::int32_t i = 0; i <= graph->GetLastVertexIndex(); ++i) {
            CGraphVertex* vertex = graph->GetVertex(i);
            if (vertex == nullptr) continue;
            const CVec3& p = vertex->GetPosition();
            const float d2 = DistanceSquared(position, p);
            if (!(d2 < radius * radius) || !PassesNeeds(*vertex, needsOut, needsIn)) continue;
            // With tolerance 1 and the position at height 10, vertices from height 8 up to 11.5
            // pass; one at 7.9 or 11.6 is skipped.
            if (heightTolerance != -1.0f &&
                !(position.y - p.y <= 2.0f * heightTolerance && p.y - position.y <= 1.5f * heightTolerance)) {
                continue;
            }
            // The costly clearance test runs only for a vertex nearer than the current best.
            if (best != nullptr && !(d2 < bestDistance)) continue;
            if (clearance && !IsClear(position, *vertex, entity, width)) continue;
            best = vertex;
            bestDistance = d2;
            if (d2 < closeEnough * closeEnough) break;
        }
        if (best != nullptr) return best;
    }
    return nullptr;
}

CGraphVertex* FindNearestVisibleVertex(const CVec3& position, CEntity* entity, float heightWindow,
                                       CFindNearestData* data, bool needsOut, bool needsIn) {
    if (data == nullptr || data->GetGraph() == nullptr) return nullptr;
    CSpatialGraph* graph = data->GetGraph();
    // Capped at the size of the ranking array; candidates past the first 1000 are never looked at.
    const std::int32_t count = std::min(data->FindCandidates(position, heightWindow), kMaxRanked);
    // Working storage of the call's own, so that queries may run side by side.
    struct Ranked {
        float d2;
        CGraphVertex* vertex;
    };
    Ranked ranked[kMaxRanked];
    std::int32_t kept = 0;
    const std::int32_t* candidates = data->GetCandidates();
    for (std::int32_t i = 0; i < count; ++i) {
        // A candidate that fails the flags is never the answer of either pass.
        CGraphVertex* vertex = graph->GetVertex(candidates[i]);
        if (!PassesNeeds(*vertex, needsOut, needsIn)) continue;
        // Ranked by the data's stored position for the candidate, not by the vertex's own
        // position.
        ranked[kept++] = {DistanceSquared(position, data->PositionOf(candidates[i])), vertex};
    }
    // Nearest first, taken off a heap one at a time: usually the first is
    // clear and the rest never need ordering.
    const auto farther = [](const Ranked& a, const Ranked& b) {
        // Reverses the order so the heap keeps the nearest on top. A NaN distance counts as
        // farther than any number.
        return b.d2 < a.d2 || (std::isnan(a.d2) && !std::isnan(b.d2));
    };
    std::make_heap(ranked, ranked + kept, farther);
    CGraphVertex* nearest = nullptr;
    const float width = EntityWidth(entity);
    for (std::int32_t left = kept; left > 0; --left) {
        // pop_heap moves the current nearest to index left-1 and shrinks the heap by one.
        std::pop_heap(ranked, ranked + left, farther);
        CGraphVertex* vertex = ranked[left - 1].vertex;
        // Remembers the first candidate popped, the nearest one that passed the flags, for the
        // fallback answer.
        if (nearest == nullptr) nearest = vertex;
        if (IsClear(position, *vertex, entity, width)) return vertex;
    }
    // Null only when no candidate passed the flags.
    return nearest;
}

}  // namespace Tavo
