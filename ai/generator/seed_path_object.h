// A path object that offers the vertices and edges of an existing graph as
// seeds of the graph the generator builds: one segment per vertex (both ends
// at the vertex), then one per edge, built on the first request. Its
// constructor records it as the generator's seed object.
#pragma once

#include <cstdint>

#include "ai/pathfinding/path_objects/path_object.h"

namespace Tavo {

class CSeedPathObject : public CPathObject {
public:
    static constexpr std::size_t kMaxGraphNameLength = 255;

    CSeedPathObject(const char* name, void* hostData);
    ~CSeedPathObject() override;

    // "SEED_GRAPH" must name a graph of the world's graph manager.
    bool Init(CXmlNode* node) override;
    const CEntityDescriptor* GetClass() const override;
    bool Update() override { return true; }
    std::int32_t GetSegmentCount() override;
    const CPathSegment* GetSegments() override;
    void BindGraph(CSpatialGraph*) override {}

    const char* GetGraphName() const { return m_graphName; }
    CSpatialGraph* GetGraph() const { return m_graph; }

    static const CEntityDescriptor& Descriptor();

private:
    char m_graphName[kMaxGraphNameLength + 1] = {};
    CSpatialGraph* m_graph = nullptr;
    CPathSegment* m_segments = nullptr;
    std::int32_t m_segmentCount = 0;
};

}  // namespace Tavo
