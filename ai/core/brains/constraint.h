// ai/core/brains/ holds brains, agents, actions, services, constraints and the
// path-finder interface.
//
// Base of path constraints: the cost of an edge for a given entity. The A*
// search takes the constraint from its graph; the path finder selects one by
// descriptor and keeps one object per class. Registered as "CConstraint"
// without creator; every concrete constraint names it as parent.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CEntity;
class CGraphEdge;
class CSpatialGraph;

class CConstraint : public CBaseObject {
public:
    virtual const CConstraintDescriptor* GetClass() const;
    // The cost of passing the edge for the entity (null: no entity), written
    // into `cost`; the search passes the edge's own cost field.
    virtual bool EdgeCost(CEntity* entity, const CGraphEdge& edge, float& cost) = 0;
    // Called when the path finder creates the object and when it changes
    // graph; the base does nothing.
    virtual void SetGraph(CSpatialGraph* graph);

    static const CConstraintDescriptor& Descriptor();
};

}  // namespace Tavo
