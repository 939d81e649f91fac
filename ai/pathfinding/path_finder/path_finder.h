// ai/pathfinding/path_finder/ holds the path-finder service and its
// replaceable strategies.
//
// The brain service that moves an entity towards a goal over a spatial
// graph: it keeps a path (from the precomputed table or the A* search,
// whole or time-sliced), walks it sub-goal by sub-goal through its
// strategies, replans when the goal moves, the path ends early or the
// entity stops making progress, and writes heading and speed actions into
// its own action set.
#pragma once

#include <cstdint>

#include "ai/core/brains/path_finder_interface.h"
#include "ai/pathfinding/path_finder/path_finder_state.h"
#include "ai/pathfinding/search/search_stats.h"

namespace Tavo {

class CActionAcceleration;
class CActionRotate;
class CActionSpeed;
class CActionSteering;
class CAstarData;
class CHeuristic;
class CPathObject;
class CPointMapper;

class CPathFinder : public IPathFinder {
public:
    static constexpr std::int32_t kDefaultPathSize = 50;

    explicit CPathFinder(CBrain* brain);
    ~CPathFinder() override;
    CPathFinder(const CPathFinder&) = delete;
    CPathFinder& operator=(const CPathFinder&) = delete;

    bool Init(CXmlNode* node) override;
    bool ReadParam(CXmlNode* node) override;
    void Update() override;
    const CServiceDescriptor* GetClass() const override;
    bool FindNextMove(const CVertexTarget& target) override;
    bool FindNextMove(const CVec3& goal) override;
    bool EstimateCost(float& cost, const CVertexTarget& from, const CVertexTarget& to) override;
    bool SetConstraint(const CConstraintDescriptor* descriptor) override;
    bool IsArrived() override;
    float GetDistanceToGoal() override;
    virtual bool SetGraph(CSpatialGraph* graph);
    virtual bool SetGraph(const char* name);
    virtual bool SetHeuristic(const CHeuristicDescriptor* descriptor);
    virtual CHeuristic* GetHeuristic() const { return m_heuristic; }
    virtual void ForceReplan() { m_state.forceReplan = true; }
    virtual bool HasHeadingAction() const;
    virtual bool HasSpeedAction() const;
    virtual bool HasMaxSpeed() const;
    virtual bool HasWidth() const;
    virtual bool CheckFindVertexData() const;
    virtual bool ApplyMove(CPathFinderMove& move);
    virtual void CheckAccident();
    virtual void OnPathObjectChanged(CPathObject* object);

    CPathFinderState& GetState() { return m_state; }
    bool IsPathValid() const { return m_pathValid; }
    bool IsSuspended() const { return m_suspended; }
    bool HasAccident() const override { return m_accident; }
    std::uint32_t GetAccidentCount() const override { return m_accidentCount; }
    static const CServiceDescriptor& Descriptor();

private:
    bool Step(const CVec3& goal, const CVertexTarget* target);
    bool ComputePath(const CVertexTarget* target);
    CGraphVertex* GetTargetVertex(const CVertexTarget& target);
    void OnSubGoalChanged();
    void SetDefaults();
    bool IsTaskDue(std::int32_t task);
    void MarkTaskDone(std::int32_t task);
    void ClearActionFlags();

    CHeuristic** m_heuristics = nullptr;
    CHeuristic* m_heuristic = nullptr;
    std::int32_t m_heuristicCount = 0;
    CPathFinderState m_state;
    std::uint16_t m_container = 0xFFFF;
    bool m_arrived = true;
    bool m_pathValid = false;
    bool m_suspended = false;
    bool m_goalVectorCurrent = true;
    CVec3 m_lastRequestGoal;
    // No goal has been asked for since the start or the last restart: the
    // first request always plans, wherever the goal lies.
    bool m_goalRequested = false;
    CVec3 m_computedGoal;
    CPathFinderMove m_cachedMove;
    CGraphVertex* m_lastStartVertex = nullptr;
    CGraphVertex* m_lastGoalVertex = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionAcceleration* m_acceleration = nullptr;
    CActionSpeed* m_speed = nullptr;
    CAstarData* m_astar = nullptr;
    CPointMapper* m_pointMapper = nullptr;
    std::int32_t m_astarTask = -1;
    std::int32_t m_checkAccidentTask = -1;
    std::int32_t m_gotoTask = -1;
    bool m_accident = false;
    std::uint32_t m_accidentCount = 0;
    float m_progressDistance = -1.0f;
    CSearchStats* m_stats = nullptr;
    std::int32_t m_statsCount = 0;
    bool m_applyMove = true;
    bool m_pathSizeGiven = false;
    bool m_listening = false;
};

// True when the path finder's descriptor got a registry slot.
bool CheckPathFinderRegistered();

}  // namespace Tavo
