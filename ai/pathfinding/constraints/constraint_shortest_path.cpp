/*
 * Each edge costs exactly its stored length, whatever the entity, and the cost always succeeds.
 */
#include "ai/pathfinding/constraints/constraint_shortest_path.h"

#include "ai/graph/graph_edge.h"

namespace Tavo {

bool CConstraintShortestPath::EdgeCost(CEntity*, const CGraphEdge& edge, float& cost) {
    cost = edge.GetData().length;
    return true;
}

}  // namespace Tavo
