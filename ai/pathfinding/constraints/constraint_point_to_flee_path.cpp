#include "ai/pathfinding/constraints/constraint_point_to_flee_path.h"

#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"

namespace Tavo {
namespace {

// 1 + M k^3 for a danger within the radius of the segment S-T.
float ProximityFactor(const CVec3& s, const CVec3& t, const CVec3& danger, float multiplier, float radius) {
    const CVec3 d = Vec3Subtract(t, s);
    const float length = std::sqrt(Vec3LengthSquared(d));
    // A zero-length edge is the point S itself: its nearest point to any
    // danger is S (the projection would divide by 0).
    CVec3 nearest = s;
    if (length > 0.0f) {
        float along = Vec3Dot(Vec3Subtract(danger, s), d) / length;
        if (along < 0.0f) along = 0.0f;
        if (along > length) along = length;
        nearest = Vec3Add(s, Vec3Scale(d, along / length));
    }
    const float distance = std::sqrt(Vec3LengthSquared(Vec3Subtract(danger, nearest)));
    if (!(distance <= radius) || radius <= 0.0f) return 1.0f;
    const float k = (radius - distance) / radius;
    return 1.0f + multiplier * k * k * k;
}

}  // namespace

CConstraintPointToFleePath::CConstraintPointToFleePath() : m_radius(20.0f * GetOneMeter()) {}

bool CConstraintPointToFleePath::EdgeCost(CEntity*, const CGraphEdge& edge, float& cost) {
    cost = edge.GetData().length;
    const CVec3& s = edge.GetFrom()->GetPosition();
    const CVec3& t = edge.GetTo()->GetPosition();
    for (std::int32_t i = 0; i < m_points.GetCount(); ++i) {
        cost *= ProximityFactor(s, t, m_points.Get(i), m_multiplier, m_radius);
    }
    for (std::int32_t i = 0; i < m_entities.GetCount(); ++i) {
        if (m_entities.Get(i) == nullptr) continue;
        cost *= ProximityFactor(s, t, m_entities.Get(i)->GetPosition(), m_multiplier, m_radius);
    }
    return true;
}

}  // namespace Tavo
