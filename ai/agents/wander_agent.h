// An agent that roams a graph: it picks a random vertex, walks there through
// the brain's path finder, and picks another on arrival or when the path
// finder cannot get there.
#pragma once

#include <cstdint>

#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CSpatialGraph;
class IPathFinder;

class CWanderAgent : public CAgent {
public:
    explicit CWanderAgent(CBrain* brain) : CAgent(brain) {}

    bool Init(CXmlNode* node) override;
    // "Graph": a graph of the world's graph manager.
    bool ReadParam(CXmlNode* node) override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    virtual bool HasPathFinder() const;
    // A random vertex of the graph; false (keeping the last choice) when the
    // graph holds no vertex in the slots drawn.
    virtual bool PickDestination();
    void SetGraph(CSpatialGraph* graph);
    bool ThinkStep();

    const CVec3& GetDestination() const { return m_destination; }
    std::int32_t GetDestinationIndex() const { return m_destinationIndex; }
    std::uint16_t GetContainer() const { return m_container; }
    bool IsReached() const { return m_reached; }
    static const CAgentDescriptor& Descriptor();

private:
    CVec3 m_destination;
    std::int32_t m_destinationIndex = -1;
    std::uint16_t m_container = 0xFFFF;
    IPathFinder* m_pathFinder = nullptr;
    CSpatialGraph* m_graph = nullptr;
    bool m_reached = false;
};

}  // namespace Tavo
