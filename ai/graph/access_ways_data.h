// Per-graph data holding, for every vertex V, its access ways: the edges by
// which one comes into view of V (the edge's end vertex is seen from V, its
// start vertex is not). Computed from the graph with the host's clear-segment
// test, or read from and written to the "Halvern AccessWays Data" block. The
// graph's vertex indices must be dense (0 to N - 1); counts and edge indices
// are kept in 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/graph/graph_data.h"

namespace Tavo {

class CVec3;
class IBlockInput;
class IBlockOutput;

class CAccessWaysData : public CGraphData {
public:
    explicit CAccessWaysData(CSpatialGraph* graph) : m_graph(graph) {}
    ~CAccessWaysData() override;
    CAccessWaysData(const CAccessWaysData&) = delete;
    CAccessWaysData& operator=(const CAccessWaysData&) = delete;

    // Reads the block of the node's "RawData" child.
    bool Read(CXmlNode* node) override;
    const CGraphDataDescriptor* GetClass() const override;
    // False for a graph without vertices or edges, with empty vertex slots,
    // beyond the 16-bit limits, or when memory runs out.
    bool Compute() override;
    bool Write(const char* path) override;

    // The block over any byte source or sink.
    bool ReadBlock(IBlockInput& in);
    bool WriteBlock(IBlockOutput& out) const;

    // Computes one vertex's access ways as Compute does: the edge indices go
    // to `ways` (room for the graph's edge count), each vertex's seen mark to
    // `marks` (room for the vertex count); answers how many. The graph must
    // be one Compute accepts.
    std::size_t ComputeVertexAccessWays(std::int32_t vertex, std::uint8_t* marks, std::uint16_t* ways) const;

    // The vertex's access-way count, its list in `list`; 0 and null for an
    // index below 0 or not below the vertex count.
    std::uint16_t GetVertexAccessWays(std::int32_t vertex, const std::uint16_t*& list) const;

    CSpatialGraph* GetGraph() const { return m_graph; }
    std::int16_t GetVertexCount() const { return m_count; }

    static const CGraphDataDescriptor& Descriptor();

private:
    bool Allocate(std::int32_t count);
    void Release();
    // Marks every vertex seen from the position (1) or not (0).
    void MarkSeen(const CVec3& from, std::uint8_t* marks) const;

    CSpatialGraph* m_graph;
    std::uint16_t** m_lists = nullptr;
    std::uint16_t* m_counts = nullptr;
    std::int16_t m_count = 0;
};

// Whether `to` is seen from `from` through one of the six offset segments
// (straight, raised, and to either side), tested with the host's
// clear-segment test; `oneMeter` scales the offsets.
bool IsVertexSeen(const CVec3& from, const CVec3& to, float oneMeter);

}  // namespace Tavo
