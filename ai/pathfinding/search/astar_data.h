// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// Per-graph data: for every ordered pair of vertices (i, j), the index of the
// first edge of a shortest path from i to j (-1 when there is none; [i][i]
// holds i and is never read), so that a whole path is read without search.
// N is the graph's vertex count, taken at creation and again by Compute; the
// graph's indices must be dense (0 to N - 1). Reads and writes the "Halvern
// Astar Data" block.
#pragma once

#include <cstdint>

#include "ai/graph/graph_data.h"

namespace Tavo {

class CPathBuffer;
class IBlockInput;
class IBlockOutput;

class CAstarData : public CGraphData {
public:
    explicit CAstarData(CSpatialGraph* graph);
    ~CAstarData() override;
    CAstarData(const CAstarData&) = delete;
    CAstarData& operator=(const CAstarData&) = delete;

    bool Read(CXmlNode* node) override;
    const CGraphDataDescriptor* GetClass() const override;
    // N (N - 1) whole searches with the graph's constraint and heuristic (a
    // shortest-path constraint and a zero heuristic when it has none).
    bool Compute() override;
    bool Write(const char* path) override;

    bool ReadBlock(IBlockInput& in);
    bool WriteBlock(IBlockOutput& out) const;

    // Fills the buffer from the table, as the A* search would: false when
    // there is no path (or the table leads nowhere).
    bool GetPath(std::int32_t from, std::int32_t to, CPathBuffer& path) const;

    CSpatialGraph* GetGraph() const { return m_graph; }
    std::int32_t GetCount() const { return m_count; }
    // Row i of the table; null without a table or for i outside 0..N-1.
    const std::int32_t* GetRow(std::int32_t i) const;

    static const CGraphDataDescriptor& Descriptor();

private:
    bool Allocate();
    void Release();
    // Every entry is -1, the row's own index on the diagonal, or an edge of
    // the graph that leaves the row's vertex.
    bool IsConsistent() const;

    CSpatialGraph* m_graph;
    std::int32_t m_count = 0;
    std::int32_t* m_table = nullptr;  // N rows of N
};

}  // namespace Tavo
