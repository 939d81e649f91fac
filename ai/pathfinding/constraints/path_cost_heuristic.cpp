#include "ai/pathfinding/constraints/path_cost_heuristic.h"

#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/pathfinding/search/path_cost_data.h"

namespace Tavo {

void CPathCostHeuristic::SetGraph(CSpatialGraph* graph) {
    m_table = nullptr;
    const CGraphManager* manager = GetWorldGraphManager();
    if (graph == nullptr || manager == nullptr) return;
    m_table = static_cast<CPathCostData*>(manager->FindGraphData(graph, &CPathCostData::Descriptor()));
}

bool CPathCostHeuristic::Estimate(CEntity*, const CGraphVertex& from, const CGraphVertex& to, float& value) {
    value = 0.0f;
    if (m_table == nullptr) return false;
    const std::uint8_t cost = m_table->GetCost(from.GetIndex(), to.GetIndex());
    // A table read with a scale that is not above 0 gives no estimate
    // rather than an infinite or NaN one.
    if (cost == CPathCostData::kNoPath || !(m_table->GetScale() > 0.0f)) return false;
    value = static_cast<float>(cost) / m_table->GetScale();
    return true;
}

}  // namespace Tavo
