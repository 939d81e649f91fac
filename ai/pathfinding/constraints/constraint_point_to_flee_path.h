// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// Edge length multiplied, for every danger point and then every danger
// entity's position, by 1 + M k^3, where k = (R - d) / R for a danger at
// distance d <= R from the edge segment (M = 20, R = 20 world meters taken
// at creation); a farther danger leaves the factor at 1. Registered as
// "CConstraintPointToFleePath".
#pragma once

#include "ai/core/brains/constraint.h"
#include "ai/pathfinding/constraints/danger_list.h"

namespace Tavo {

class CConstraintPointToFleePath : public CConstraint {
public:
    CConstraintPointToFleePath();

    const CConstraintDescriptor* GetClass() const override;
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override;

    CDangerPoints& GetDangerPoints() { return m_points; }
    CDangerEntities& GetDangerEntities() { return m_entities; }
    float GetMultiplier() const { return m_multiplier; }
    float GetRadius() const { return m_radius; }

    static const CConstraintDescriptor& Descriptor();

private:
    CDangerPoints m_points;
    CDangerEntities m_entities;
    float m_multiplier = 20.0f;
    float m_radius;
};

}  // namespace Tavo
