/*
 * Estimates the remaining cost as VertexDistance between the two vertices; the entity argument is
 * ignored, so every entity, or none, gets the same value.
 */
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"

#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {

bool CHeuristicEuclidianDistance::Estimate(CEntity*, const CGraphVertex& from, const CGraphVertex& to, float& value) {
    value = VertexDistance(from, to);
    return true;
}

}  // namespace Tavo
