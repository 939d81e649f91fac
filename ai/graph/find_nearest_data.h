// Per-graph data that keeps the vertex indices sorted along each axis, with
// each vertex's rank in every row, so that the vertices in a box around a
// point are listed with a few binary searches and one slab scan. Reads and
// writes the "Halvern FindNearest Data" block; the graph's indices must be
// dense (0 to N - 1), as in every graph read from a block.
#pragma once

#include <cstdint>

#include "ai/graph/graph_data.h"

namespace Tavo {

class CVec3;
class IBlockInput;
class IBlockOutput;

class CFindNearestData : public CGraphData {
public:
    explicit CFindNearestData(CSpatialGraph* graph);
    ~CFindNearestData() override;
    CFindNearestData(const CFindNearestData&) = delete;
    CFindNearestData& operator=(const CFindNearestData&) = delete;

    // False when the graph has no vertices or the node has no readable
    // "RawData" block.
    bool Read(CXmlNode* node) override;
    const CGraphDataDescriptor* GetClass() const override;
    bool Compute() override;
    bool Write(const char* path) override;

    // The block over any byte source (for N taken at creation).
    bool ReadBlock(IBlockInput& in);
    bool WriteBlock(IBlockOutput& out) const;

    // The vertices whose coordinates lie in the box around the position
    // (the graph's radius across, the height window up and down), widened
    // by at most one run of equal coordinates at each end. The list is
    // valid until the next call.
    std::int32_t FindCandidates(const CVec3& position, float heightWindow);
    const std::int32_t* GetCandidates() const { return m_candidates; }

    // A vertex's position as the data holds it (the graph's, when the data
    // was computed or read); the index must be below the count.
    CVec3 PositionOf(std::int32_t vertex) const;

    CSpatialGraph* GetGraph() const { return m_graph; }
    std::int32_t GetCount() const { return m_count; }
    // Row a (0 x, 1 y, 2 z) of the sorted indices and of the ranks.
    const std::int32_t* GetSorted(int axis) const;
    const std::int32_t* GetRanks(int axis) const;

    static const CGraphDataDescriptor& Descriptor();

private:
    bool Allocate();
    void Release();
    float Coordinate(int axis, std::int32_t position) const { return m_keys[axis * m_count + position]; }
    // The coordinate of the vertex at that place of the row, from the graph.
    float VertexCoordinate(int axis, std::int32_t position) const;
    // Position of the window end in the row, or -1 for none.
    std::int32_t RangeEnd(int axis, float value, bool first) const;
    std::int32_t RunEnd(int axis, std::int32_t position, bool first) const;
    // Rows are permutations, each the inverse of its ranks, in coordinate
    // order.
    bool IsConsistent() const;
    void FillSearchCaches();

    CSpatialGraph* m_graph;
    std::int32_t m_count = 0;
    std::int32_t* m_sorted = nullptr;  // 3 rows of N
    std::int32_t* m_ranks = nullptr;   // 3 rows of N
    std::int32_t* m_candidates = nullptr;
    // Derived from the rows, never stored: the coordinates in row order (3
    // rows of N) for the binary searches, and for each row and place the
    // ranks of that vertex in the two other rows (3 rows of N pairs), so
    // that a slab is scanned front to back.
    float* m_keys = nullptr;
    std::int32_t* m_crossRanks = nullptr;
};

}  // namespace Tavo
