// demo/teams/ holds the game's AI teams: the attack team, the
// communication team and the communication team's per-graph data.
//
// The communication team's data for its graph: one byte per vertex, zeroed
// when read. Nothing is computed or written: the bytes live only while the
// game runs.
#pragma once

#include <cstdint>

#include "ai/graph/graph_data.h"

namespace Tavo {
class CSpatialGraph;
}

class CTeamGraphData : public Tavo::CGraphData {
public:
    // One byte per vertex slot of the graph (none for a null graph or when
    // memory runs out: Read then answers false).
    explicit CTeamGraphData(Tavo::CSpatialGraph* graph);
    ~CTeamGraphData() override;
    CTeamGraphData(const CTeamGraphData&) = delete;
    CTeamGraphData& operator=(const CTeamGraphData&) = delete;

    // Zeroes every vertex byte; reads nothing.
    bool Read(Tavo::CXmlNode* node) override;
    const Tavo::CGraphDataDescriptor* GetClass() const override;
    bool Compute() override { return true; }
    bool Write(const char*) override { return true; }

    Tavo::CSpatialGraph* GetGraph() const { return m_graph; }
    std::int32_t GetByteCount() const { return m_count; }
    std::uint8_t* GetBytes() const { return m_bytes; }

    // The registered creator: null when memory runs out.
    static Tavo::CGraphData* Create(Tavo::CSpatialGraph* graph);

private:
    Tavo::CSpatialGraph* m_graph;
    std::uint8_t* m_bytes = nullptr;
    std::int32_t m_count = 0;
};
