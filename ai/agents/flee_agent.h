// An agent that takes its entity away from fixed points and entities to
// flee. Every ComputeDestInterval seconds (the time-manager task
// "CFleeAgent::ComputeDestination") it explores the graph from the vertex
// nearest to the entity along every path of up to PathLength edges and
// takes the end of the best one: far from the dangers on average and not
// passing close by any of them. With StopWhenHidden it stands while no
// danger can see it, checked at the pace of the periodic task
// "CFleeAgent::CheckDangerVisible". The brain's path finder walks.
#pragma once

#include <cstdint>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CFindNearestData;
class CGraphVertex;
class CSpatialGraph;

class CFleeAgent : public CAgent {
public:
    static constexpr std::int32_t kDefaultMaxDangers = 20;

    explicit CFleeAgent(CBrain* brain) : CAgent(brain) {}
    ~CFleeAgent() override;

    bool Init(CXmlNode* node) override;
    // "ComputeDestInterval", "PathLength", "StopWhenHidden",
    // "MaxDeltaHeight", "Graph", "MaxPointsToFlee", "MaxEntitiesToFlee".
    bool ReadParam(CXmlNode* node) override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    virtual bool HasServices() const;
    virtual bool HasTasks() const;
    // sum / (depth + 1) / (10 x blocked + 1).
    virtual float ScorePath(std::int32_t blocked, float distanceSum, std::int32_t depth) const;

    // The lists the owner fills: false when full (or never allocated).
    bool AddPointToFlee(const CVec3& point);
    bool AddEntityToFlee(CEntity* entity);
    void ClearDangers();
    // False when the world has no graph manager.
    bool SetGraph(CSpatialGraph* graph);
    // Whether the segment a -> b passes within 2 m of x (beside it, not
    // beyond its ends).
    bool PassesNear(const CVec3& a, const CVec3& b, const CVec3& x) const;
    // The best path end from the vertex: its score and vertex. One
    // exploration (a call at depth 0) visits at most kMaxExploredVertices
    // path ends, depth first: the paths number (out-degree)^PathLength, and a
    // large PathLength would otherwise stall the game.
    static constexpr std::int32_t kMaxExploredVertices = 4096;
    float Explore(CGraphVertex* vertex, std::int32_t depth, std::int32_t blocked, float sum, CGraphVertex*& best);
    // Path ends the last exploration visited, and explorations so far.
    std::int32_t GetExploredCount() const { return m_explored; }
    std::int32_t GetExplorationCount() const { return m_explorations; }
    // The think's answer: false when the path finder found no move.
    bool ThinkStep();

    const CVec3& GetDestination() const { return m_destination; }
    CGraphVertex* GetDestinationVertex() const { return m_destinationVertex; }
    CGraphVertex* GetStartVertex() const { return m_startVertex; }
    bool IsDestinationValid() const { return m_destinationValid; }
    bool IsSeen() const { return m_seen; }
    bool GetStopWhenHidden() const { return m_stopWhenHidden; }
    std::int32_t GetPathLength() const { return m_pathLength; }
    float GetComputeInterval() const { return m_computeInterval; }
    std::int32_t GetPointCount() const { return m_pointCount; }
    const CWatchedEntities& GetEntitiesToFlee() const { return m_entities; }
    std::uint16_t GetContainer() const { return m_links.container; }
    static const CAgentDescriptor& Descriptor();

private:
    CEntity* OwnEntity() const;
    bool ComputeDestination();
    // Sum of the distances from the position to every point and entity.
    float DistanceSum(const CVec3& position) const;
    bool IsSeenByDanger(CEntity* own);

    IPathFinder* m_pathFinder = nullptr;
    CSpatialGraph* m_graph = nullptr;
    CEntityManager* m_entityManager = nullptr;
    CVec3* m_points = nullptr;
    std::int32_t m_pointCount = 0;
    std::int32_t m_maxPoints = kDefaultMaxDangers;
    CWatchedEntities m_entities;
    std::int32_t m_maxEntities = kDefaultMaxDangers;
    CVec3 m_destination;
    CGraphVertex* m_destinationVertex = nullptr;
    bool m_started = false;
    CVec3 m_lastStartPosition;
    float m_oneMeterSquared = 1.0f;
    CGraphVertex* m_startVertex = nullptr;
    std::int32_t m_checkTask = -1;
    float m_nextComputeTime = 0.0f;
    float m_computeInterval = 1.0f;
    bool m_seen = true;
    bool m_destinationValid = true;
    std::int32_t m_computeTask = -1;
    std::int32_t m_pathLength = 2;
    std::int32_t m_explored = 0;
    std::int32_t m_explorations = 0;
    bool m_stopWhenHidden = false;
    // The graph's point-mapper container and find-nearest data.
    CGraphLinks m_links;
    float m_maxDeltaHeight = 1.0f;
};

}  // namespace Tavo
