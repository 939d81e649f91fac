// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// Estimates 0 everywhere, so that A* searches as Dijkstra's algorithm does;
// the precomputed tables use it. Registered as "CZeroHeuristic".
#pragma once

#include "ai/pathfinding/constraints/heuristic.h"

namespace Tavo {

class CZeroHeuristic : public CHeuristic {
public:
    bool Estimate(CEntity* entity, const CGraphVertex& from, const CGraphVertex& to, float& value) override;
    const CHeuristicDescriptor* GetClass() const override;

    static const CHeuristicDescriptor& Descriptor();
};

}  // namespace Tavo
