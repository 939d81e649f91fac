/*
 * Gives the heuristic base a SetGraph that ignores the graph passed to it.
 */
#include "ai/pathfinding/constraints/heuristic.h"

namespace Tavo {

void CHeuristic::SetGraph(CSpatialGraph*) {}

}  // namespace Tavo
