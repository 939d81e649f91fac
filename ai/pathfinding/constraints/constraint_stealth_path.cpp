/*
 * Prices an edge as its stored length plus a fixed penalty for each danger entity, then each
 * danger point, that lies within range of the edge's end vertex and has a clear segment to it.
 */
#include "ai/pathfinding/constraints/constraint_stealth_path.h"

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"

namespace Tavo {
namespace {

constexpr int kSegmentMode = 1;

}  // namespace

CConstraintStealthPath::CConstraintStealthPath()
    : m_penalty(100.0f * GetOneMeter()), m_range(20.0f * GetOneMeter()) {}

bool CConstraintStealthPath::EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) {
    cost = edge.GetData().length;
    const CVec3& target = edge.GetTo()->GetPosition();
    const float range2 = m_range * m_range;
    // Each danger adds the penalty at most once, and the segment test is given the moving entity.
    // For example, two dangers in range with clear lines give length + 2 × penalty.
    auto watch = [&](const CVec3& danger) {
        if (Vec3LengthSquared(Vec3Subtract(danger, target)) <= range2 &&
            IsSegmentClear(target, danger, entity, kSegmentMode)) {
            cost += m_penalty;
        }
    };
    // Null entity slots are skipped.
    for (std::int32_t i = 0; i < m_entities.GetCount(); ++i) {
        if (m_entities.Get(i) != nullptr) watch(m_entities.Get(i)->GetPosition());
    }
    for (std::int32_t i = 0; i < m_points.GetCount(); ++i) watch(m_points.Get(i));
    return true;
}

}  // namespace Tavo
