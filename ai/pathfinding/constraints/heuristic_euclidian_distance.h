// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// The straight-line distance between the two vertex positions; never
// refuses. Registered as "CHeuristicEuclidianDistance".
#pragma once

#include "ai/pathfinding/constraints/heuristic.h"

namespace Tavo {

class CHeuristicEuclidianDistance : public CHeuristic {
public:
    bool Estimate(CEntity* entity, const CGraphVertex& from, const CGraphVertex& to, float& value) override;
    const CHeuristicDescriptor* GetClass() const override;

    static const CHeuristicDescriptor& Descriptor();
};

}  // namespace Tavo
