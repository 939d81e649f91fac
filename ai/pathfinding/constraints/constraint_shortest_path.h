// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// Every edge costs its length. Registered as "CConstraintShortestPath".
#pragma once

#include "ai/core/brains/constraint.h"

namespace Tavo {

class CConstraintShortestPath : public CConstraint {
public:
    const CConstraintDescriptor* GetClass() const override;
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) override;

    static const CConstraintDescriptor& Descriptor();
};

}  // namespace Tavo
