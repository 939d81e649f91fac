/*
 * Prices an edge for stealth: its stored length plus a fixed penalty for each listed watcher that
 * is in range of the edge's end vertex, has that vertex in its vision cone, and has a clear line
 * to it.
 */
#include "ai/pathfinding/constraints/constraint_cone_vision_stealth_path.h"

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"

namespace Tavo {
namespace {

constexpr int kSegmentMode = 1;

}  // namespace

CConstraintConeVisionStealthPath::CConstraintConeVisionStealthPath()
    : m_penalty(100.0f * GetOneMeter()), m_range(20.0f * GetOneMeter()) {}

bool CConstraintConeVisionStealthPath::EdgeCost(CEntity*, const CGraphEdge& edge, float& cost) {
    cost = edge.GetData().length;
    const CVec3& target = edge.GetTo()->GetPosition();
    const float range2 = m_range * m_range;
    for (std::int32_t i = 0; i < m_watchers.GetCount(); ++i) {
        CEntity* watcher = m_watchers.Get(i);
        // Null entries in the watcher list are skipped.
        if (watcher == nullptr) continue;
        // Cheapest test first: && skips the cone and segment tests for watchers out of range, and
        // squared distances avoid a square root. For example, with a range of 20, a watcher 15
        // away gives 225 <= 400.
        if (Vec3LengthSquared(Vec3Subtract(watcher->GetPosition(), target)) <= range2 &&
            IsPointInVisionCone(target, watcher) &&
            IsSegmentClear(target, watcher->GetPosition(), watcher, kSegmentMode)) {
            cost += m_penalty;
        }
    }
    return true;
}

}  // namespace Tavo
