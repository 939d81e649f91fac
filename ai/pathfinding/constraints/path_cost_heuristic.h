// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// The estimate read from the graph's precomputed path costs: the stored
// byte divided by the table's scale. A pair marked unreachable, or a graph
// without the table, gives no estimate. The table is looked up through the
// world's graph manager when the path finder sets the graph. Registered as
// "CPathCostHeuristic".
#pragma once

#include "ai/pathfinding/constraints/heuristic.h"

namespace Tavo {

class CPathCostData;

class CPathCostHeuristic : public CHeuristic {
public:
    bool Estimate(CEntity* entity, const CGraphVertex& from, const CGraphVertex& to, float& value) override;
    void SetGraph(CSpatialGraph* graph) override;
    const CHeuristicDescriptor* GetClass() const override;

    CPathCostData* GetTable() const { return m_table; }
    void SetTable(CPathCostData* table) { m_table = table; }

    static const CHeuristicDescriptor& Descriptor();

private:
    CPathCostData* m_table = nullptr;
};

}  // namespace Tavo
