// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// Edge length plus a penalty for every watcher within range of the edge's
// target vertex that has the vertex in its cone of vision and a clear line
// to it (the host's segment test, mode 1, ignoring the watcher). Penalty 100
// and range 20 world meters, taken at creation. Registered as
// "CConstraintConeVisionStealthPath".
#pragma once

#include "ai/core/brains/constraint.h"
#include "ai/pathfinding/constraints/danger_list.h"

namespace Tavo {

class CConstraintConeVisionStealthPath : public CConstraint {
public:
    CConstraintConeVisionStealthPath();

    const CConstraintDescriptor* GetClass() const override;
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override;

    CDangerEntities& GetWatchers() { return m_watchers; }
    float GetPenalty() const { return m_penalty; }
    float GetRange() const { return m_range; }

    static const CConstraintDescriptor& Descriptor();

private:
    CDangerEntities m_watchers;
    float m_penalty;
    float m_range;
};

}  // namespace Tavo
