/*
 * Writes 0 for any vertex pair and any entity, and reports success every time.
 */
#include "ai/pathfinding/constraints/zero_heuristic.h"

namespace Tavo {

bool CZeroHeuristic::Estimate(CEntity*, const CGraphVertex&, const CGraphVertex&, float& value) {
    value = 0.0f;
    return true;
}

}  // namespace Tavo
