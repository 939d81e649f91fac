/*
 * Defines the heuristic base's SetGraph as doing nothing, so a heuristic that needs no graph data
 * need not override it.
 */
#include "ai/pathfinding/heuristic.h"

namespace Tavo {

void CHeuristic::SetGraph(CSpatialGraph*) {}

}  // namespace Tavo
