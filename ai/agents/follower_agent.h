// An agent that keeps its entity at a fixed place relative to a leader: at
// DistFromEntity from it, AngleFromEntity degrees off the leader's heading
// (180, straight behind, by default). A wall between the leader and that
// place pulls the place in so that it stays half the follower's width clear
// of the wall; the clearance is a host ray cast, the time-manager task
// "CFollowerAgent::ComputeRealDistance", at most every 0.1 s. The brain's
// path finder brings the entity there, and it halts on arrival.
#pragma once

#include <cstdint>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CEntityWidth;

class CFollowerAgent : public CAgent {
public:
    static constexpr float kMeasureInterval = 0.1f;

    explicit CFollowerAgent(CBrain* brain) : CAgent(brain) {}

    bool Init(CXmlNode* node) override;
    // "DistFromEntity", "AngleFromEntity", "EntityToFollow" (a name that
    // matches no entity leaves no leader).
    bool ReadParam(CXmlNode* node) override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    virtual bool HasPathFinder() const;
    virtual bool HasTask() const;
    virtual void UpdateGoal();
    virtual void ComputeRealDistance(const CVec3& direction);

    // The leader leaves the agent when it leaves the world; null clears it.
    void SetLeader(CEntity* leader);
    // The think's answer: false without a leader or when the path finder
    // found no move.
    bool ThinkStep();

    CEntity* GetLeader() const { return m_leader.Get(0); }
    const CVec3& GetGoal() const { return m_goal; }
    float GetRealDistance() const { return m_realDistance; }
    bool IsDistanceMeasured() const { return m_distanceMeasured; }
    float GetDistFromEntity() const { return m_distFromEntity; }
    float GetAngleFromEntity() const { return m_angleFromEntity; }
    static const CAgentDescriptor& Descriptor();

private:
    IPathFinder* m_pathFinder = nullptr;
    CEntityWidth* m_width = nullptr;
    CVec3 m_goal;
    CVec3 m_lastLeaderPosition;
    std::int32_t m_distanceTask = -1;
    float m_nextDistanceTime = 0.0f;
    float m_realDistance = 1.0f;
    bool m_distanceMeasured = false;
    CWatchedEntities m_leader;
    float m_distFromEntity = 1.0f;
    float m_angleFromEntity = 180.0f;
};

}  // namespace Tavo
