// The generator's working data for the graph it builds: one record per
// vertex index (exploration state and the fan of sector samples) and one per
// edge index (claimed by a step, seed). Reading a record at or beyond the
// capacity grows the array to twice that index, keeping the records. Records
// follow their vertices and edges when the graph compacts (MoveVertexRecord,
// MoveEdgeRecord), so seed flags stay with the right slots.
#pragma once

#include <cstdint>

#include "ai/core/engine/vec3.h"
#include "ai/graph/graph_data.h"

namespace Tavo {

class CSpatialGraph;

constexpr int kMaxGeneratorSectors = 36;

struct CGenVertexInfo {
    std::uint8_t explored = 0;
    std::uint8_t seed = 0;
    std::int32_t owner = -1;
    float sampleRadius = 0.0f;
    CVec3 sectorPoints[kMaxGeneratorSectors];
    float sectorValues[kMaxGeneratorSectors] = {};
    std::uint8_t sectorOpen[kMaxGeneratorSectors] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

struct CGenEdgeInfo {
    std::uint8_t taken = 0;
    std::uint8_t seed = 0;
};

class CGraphGenData : public CGraphData {
public:
    static constexpr std::int32_t kInitialCapacity = 10000;

    explicit CGraphGenData(CSpatialGraph* graph) : m_graph(graph) {}
    ~CGraphGenData() override;
    CGraphGenData(const CGraphGenData&) = delete;
    CGraphGenData& operator=(const CGraphGenData&) = delete;

    // Allocates both record arrays (the node is not read).
    bool Read(CXmlNode* node) override;
    const CGraphDataDescriptor* GetClass() const override;
    bool Compute() override { return true; }
    // An empty file: the data lives only while the generator runs.
    bool Write(const char* path) override;

    // Null for a negative index or when the array could not grow.
    CGenVertexInfo* GetVertexInfo(std::int32_t index);
    CGenEdgeInfo* GetEdgeInfo(std::int32_t index);
    // The record moves to its new slot; the old slot becomes fresh.
    void MoveVertexRecord(std::int32_t from, std::int32_t to);
    void MoveEdgeRecord(std::int32_t from, std::int32_t to);

    CSpatialGraph* GetGraph() const { return m_graph; }
    std::int32_t GetVertexCapacity() const { return m_vertexCapacity; }
    std::int32_t GetEdgeCapacity() const { return m_edgeCapacity; }

    static const CGraphDataDescriptor& Descriptor();

private:
    CSpatialGraph* m_graph;
    CGenVertexInfo* m_vertices = nullptr;
    std::int32_t m_vertexCapacity = 0;
    CGenEdgeInfo* m_edges = nullptr;
    std::int32_t m_edgeCapacity = 0;
};

}  // namespace Tavo
