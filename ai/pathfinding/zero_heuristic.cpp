/*
 * Registers CZeroHeuristic under its class name with a factory that makes a new one, and estimates
 * zero between any two vertices, whatever the entity.
 */
#include "ai/pathfinding/zero_heuristic.h"

namespace Tavo {
namespace {

CHeuristic* CreateZeroHeuristic() { return new CZeroHeuristic(); }

const CHeuristicDescriptor gDescriptor("CZeroHeuristic", CreateZeroHeuristic);

}  // namespace

const CHeuristicDescriptor& CZeroHeuristic::Descriptor() { return gDescriptor; }
const CHeuristicDescriptor* CZeroHeuristic::GetClass() const { return &gDescriptor; }

bool CZeroHeuristic::Estimate(CEntity*, const CGraphVertex&, const CGraphVertex&, float& value) {
    value = 0.0f;
    return true;
}

}  // namespace Tavo
