// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// Edge length plus a penalty for every danger entity, then every danger
// point, within range of the edge's target vertex that the target vertex
// can see (the host's segment test, mode 1, ignoring the searching entity).
// Penalty 100 and range 20 world meters, taken from the current world at
// creation. Registered as "CConstraintStealthPath".
#pragma once

#include "ai/core/brains/constraint.h"
#include "ai/pathfinding/constraints/danger_list.h"

namespace Tavo {

class CConstraintStealthPath : public CConstraint {
public:
    CConstraintStealthPath();

    const CConstraintDescriptor* GetClass() const override;
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override;

    CDangerPoints& GetDangerPoints() { return m_points; }
    CDangerEntities& GetDangerEntities() { return m_entities; }
    float GetPenalty() const { return m_penalty; }
    float GetRange() const { return m_range; }

    static const CConstraintDescriptor& Descriptor();

private:
    CDangerPoints m_points;
    CDangerEntities m_entities;
    float m_penalty;
    float m_range;
};

}  // namespace Tavo
