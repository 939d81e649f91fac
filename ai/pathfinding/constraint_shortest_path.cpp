/*
 * Registers the shortest-path constraint under its name, with a factory that makes a new instance
 * and with the base constraint's descriptor as its parent. Its edge cost is the edge's stored
 * length alone.
 */
#include "ai/pathfinding/constraint_shortest_path.h"

#include "ai/graph/graph_edge.h"

namespace Tavo {
namespace {

CConstraint* CreateShortestPath() { return new CConstraintShortestPath(); }

// Both Descriptor() and GetClass() hand out this one static object, so every instance shares it.
const CConstraintDescriptor gDescriptor("CConstraintShortestPath", CreateShortestPath, &CConstraint::Descriptor());

}  // namespace

const CConstraintDescriptor& CConstraintShortestPath::Descriptor() { return gDescriptor; }
const CConstraintDescriptor* CConstraintShortestPath::GetClass() const { return &gDescriptor; }

bool CConstraintShortestPath::EdgeCost(CEntity*, const CGraphEdge& edge, float& cost) {
    cost = edge.GetData().length;
    return true;
}

}  // namespace Tavo
