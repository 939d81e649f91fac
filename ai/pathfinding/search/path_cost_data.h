// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// Per-graph data: every ordered pair's path cost times the scale, rounded
// down into a byte (at most 254; 255 when there is no path; 0 on the
// diagonal), which `CPathCostHeuristic` divides back by the scale. N is the
// graph's vertex count at creation. Reads and writes the "Halvern PathCost
// Data" block.
#pragma once

#include <cstdint>

#include "ai/graph/graph_data.h"

namespace Tavo {

class IBlockInput;
class IBlockOutput;

class CPathCostData : public CGraphData {
public:
    static constexpr std::uint8_t kNoPath = 255;
    static constexpr std::uint8_t kLargestCost = 254;

    explicit CPathCostData(CSpatialGraph* graph);
    ~CPathCostData() override;
    CPathCostData(const CPathCostData&) = delete;
    CPathCostData& operator=(const CPathCostData&) = delete;

    bool Read(CXmlNode* node) override;
    const CGraphDataDescriptor* GetClass() const override;
    // N (N - 1) whole searches; each pair's cost is the sum of the costs its
    // path's edges received during that search.
    bool Compute() override;
    bool Write(const char* path) override;

    bool ReadBlock(IBlockInput& in);
    bool WriteBlock(IBlockOutput& out) const;

    CSpatialGraph* GetGraph() const { return m_graph; }
    std::int32_t GetCount() const { return m_count; }
    float GetScale() const { return m_scale; }
    // The byte for (from, to); kNoPath without a table or outside 0..N-1.
    std::uint8_t GetCost(std::int32_t from, std::int32_t to) const;

    static const CGraphDataDescriptor& Descriptor();

private:
    bool Allocate();
    void Release();

    CSpatialGraph* m_graph;
    std::uint8_t* m_table = nullptr;  // N rows of N
    std::int32_t m_count = 0;
    float m_scale = 0.0f;
};

}  // namespace Tavo
