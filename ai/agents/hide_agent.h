// An agent that brings its entity to a graph vertex that none of its
// dangerous entities can see, and keeps it there while the place stays safe.
// "FAR_FROM_ENEMY" takes the hidden vertex farthest from the dangers,
// "CLOSE_TO_ME" the hidden vertex nearest to the entity. The search visits
// every vertex and is spread over frames by two time-manager tasks: one
// grants a search step (at most every 0.1 s), the other each candidate's
// line-of-sight test; a refused test suspends the sweep at that vertex and
// the next step resumes there. Every better hidden vertex found becomes the
// destination at once; the brain's path finder walks there.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CEntityEyePosition;
class CFindNearestData;
class CGraphVertex;
class CPointMapper;
class CSpatialGraph;

class CHideAgent : public CAgent {
public:
    enum EResearchType : std::uint8_t { kFarFromEnemy = 1, kCloseToMe = 2 };
    static constexpr std::int32_t kDefaultMaxDangerous = 20;
    static constexpr float kSearchInterval = 0.1f;

    explicit CHideAgent(CBrain* brain) : CAgent(brain) {}
    ~CHideAgent() override;

    bool Init(CXmlNode* node) override;
    // "Graph", "ResearchType", "MaxDeltaHeight", "MaxDangerousEntities".
    bool ReadParam(CXmlNode* node) override;
    // Back to the initial search state with no danger; answers false.
    bool Update() override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    virtual bool HasServices() const;
    virtual bool HasTasks() const;
    // Scores the vertex (accepted when it beats the sweep's best and no
    // danger sees it); `granted` is false when the time manager refused
    // the line-of-sight test.
    virtual bool EvaluateVertex(CGraphVertex* vertex, const CVec3& eyeOffset, bool& granted);
    virtual void ResetScores();

    // False when the list is full.
    bool AddDangerousEntity(CEntity* entity);
    // False when the world has no graph manager.
    bool SetGraph(CSpatialGraph* graph);
    // The think's answer: false when no destination is known or the path
    // finder found no move.
    bool ThinkStep();

    const CVec3& GetDestination() const { return m_destination; }
    std::int32_t GetDestinationIndex() const { return m_destinationIndex; }
    bool IsDestinationKnown() const { return m_destinationKnown; }
    bool IsSearchIdle() const { return m_searchIdle; }
    std::int32_t GetResumeIndex() const { return m_resumeIndex; }
    bool IsHidden() const { return m_hidden; }
    bool IsReached() const { return m_reached; }
    // The last destination given up as blocked, -1 when none.
    std::int32_t GetGivenUpIndex() const { return m_givenUp.empty() ? -1 : m_givenUp.back(); }
    // Whether the destination of that index was given up since the last
    // reset: it stays out of every sweep until then.
    bool IsGivenUp(std::int32_t index) const;
    float GetBestSum() const { return m_bestSum; }
    float GetBestDistance() const { return m_bestDistance; }
    std::uint8_t GetResearchType() const { return m_researchType; }
    std::uint16_t GetContainer() const { return m_links.container; }
    float GetMaxDeltaHeight() const { return m_maxDeltaHeight; }
    std::int32_t GetMaxDangerousEntities() const { return m_maxDangerous; }
    const CWatchedEntities& GetDangers() const { return m_dangers; }
    static const CAgentDescriptor& Descriptor();

private:
    void ResetSearch();
    CEntity* OwnEntity() const;
    CVec3 EyeOffset() const;
    bool ComputeDestination();
    void SearchStep(const CVec3& eyeOffset);
    bool StartSweep();
    bool TryVertex(CGraphVertex* vertex, const CVec3& eyeOffset);
    // False when the time manager refused; `hidden` then stays false.
    bool CheckPositionVisible(CGraphVertex* vertex, const CVec3& eyeOffset, bool& hidden);
    CGraphVertex* NearestVertex(const CVec3& position, CEntity* entity);
    void GiveUpDestination();

    CEntityManager* m_entityManager = nullptr;
    IPathFinder* m_pathFinder = nullptr;
    // The entity its destination is claimed for (ai/graph/cover_claims.h),
    // null while it claims none.
    const CEntity* m_coverEntity = nullptr;
    CVec3 m_destination;
    CGraphVertex* m_destinationVertex = nullptr;
    std::int32_t m_destinationIndex = -1;
    std::int32_t m_computeTask = -1;
    float m_nextComputeTime = 0.0f;
    std::int32_t m_checkTask = -1;
    bool m_reached = false;
    bool m_hidden = false;
    CEntityEyePosition* m_eye = nullptr;
    std::uint8_t m_researchType = kCloseToMe;
    CWatchedEntities m_dangers;
    CGraphVertex** m_dangerVertices = nullptr;
    std::int32_t m_maxDangerous = kDefaultMaxDangerous;
    CSpatialGraph* m_graph = nullptr;
    bool m_destinationKnown = false;
    bool m_searchIdle = true;
    std::int32_t m_resumeIndex = -1;
    float m_bestSum = 0.0f;
    float m_bestDistance = 3.4028235e38f;
    bool m_candidateFound = false;
    CPointMapper* m_pointMapper = nullptr;
    CGraphVertex* m_ownVertex = nullptr;
    float m_maxDeltaHeight = 1.0f;
    // The graph's point-mapper container and find-nearest data.
    CGraphLinks m_links;
    // Removals from the danger list seen when the current sweep started: a
    // danger leaving mid-sweep shifts the list under the danger vertices.
    std::uint32_t m_sweepRemovals = 0;
    // Watches the way to the destination of index m_watchedIndex; a
    // blocked destination is given up and left out of later sweeps until a
    // reset. Every one is kept: remembering only the last, two blocked
    // covers would be taken and given up in turn for ever.
    CBlockedWay m_way;
    std::int32_t m_watchedIndex = -1;
    std::vector<std::int32_t> m_givenUp;
};

}  // namespace Tavo
