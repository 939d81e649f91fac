// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// Base of the A* estimates: the remaining cost between two vertices for an
// entity. The A* search takes the heuristic from its graph; the path finder
// selects one by descriptor (the heuristic family) and keeps one object per
// class. The base itself is not registered.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CEntity;
class CGraphVertex;
class CSpatialGraph;

class CHeuristic : public CBaseObject {
public:
    // The estimate from `from` to `to` for the entity (null: no entity),
    // written into `value`; false when there is none (the search then skips
    // the edge, or fails at its start).
    virtual bool Estimate(CEntity* entity, const CGraphVertex& from, const CGraphVertex& to, float& value) = 0;
    // Called when the path finder creates the object and when it changes
    // graph; the base does nothing.
    virtual void SetGraph(CSpatialGraph* graph);
    virtual const CHeuristicDescriptor* GetClass() const = 0;
};

}  // namespace Tavo
