// ai/pathfinding/path_finder/ holds the path-finder service and its
// replaceable strategies.
//
// What the path finder's replaceable strategies read and change: its
// configuration values, its path and sub-goal, its entity and the
// dynamic-avoidance state. The path finder holds one; the strategies are
// plain functions over it, so each can be run on its own.
#pragma once

#include <cstdint>

#include "ai/core/engine/vec3.h"
#include "ai/pathfinding/search/path_buffer.h"

namespace Tavo {

class CConstraint;
class CEntity;
class CEntityMaxSpeed;
class CEntityWidth;
class CFindNearestData;
class CGraphVertex;
class CSpatialGraph;
struct CPathFinderState;

// One step's movement: a speed (world units per second) and a direction.
struct CPathFinderMove {
    float speed = 0.0f;
    CVec3 direction;
};

using StopStrategy = bool (*)(CPathFinderState& finder);
using FindVertexStrategy = CGraphVertex* (*)(CPathFinderState& finder, const CVec3& point, bool start, bool goal);
using GoCheckStrategy = bool (*)(CPathFinderState& finder, const CVec3& point);
using MoveStrategy = bool (*)(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point);

struct CPathFinderState {
    static constexpr int kMaxColliders = 25;

    CPathFinderState() = default;
    CPathFinderState(const CPathFinderState&) = delete;
    CPathFinderState& operator=(const CPathFinderState&) = delete;

    // Distances are world units (already multiplied by OneMeter).
    float distMinNewGoal = 0.0f;
    float distGoal = 0.0f;
    float distStop = 0.0f;
    float distSlowDown = 0.0f;
    float distGoalSlowDown = 0.0f;
    float maxDeltaHeight = 0.0f;
    float distSubgoalMax = 0.0f;
    float maxDeltaAngle = 45.0f;
    std::int32_t nbMaxSubgoal = 1;
    float holeHeight = 0.0f;
    float widthRatioForHoleDetection = 1.0f;
    float holeDistToEdge = 0.0f;
    float cpuPrudence = 0.2f;
    std::int32_t avoidCpuPeaks = 0;
    float dynDelayTime = 0.4f;
    float dynRatioAttrRep = 0.5f;
    float timeMinTrigger = -1.0f;
    float timeMaxTrigger = 10.0f;

    CEntity* entity = nullptr;
    CSpatialGraph* graph = nullptr;
    CFindNearestData* findNearest = nullptr;
    CConstraint* constraint = nullptr;
    CPathBuffer path;

    StopStrategy stopCondition = nullptr;
    FindVertexStrategy findVertex = nullptr;
    GoCheckStrategy canGo = nullptr;
    StopStrategy nextSubgoal = nullptr;
    GoCheckStrategy moveModeCheck = nullptr;
    MoveStrategy simpleMove = nullptr;
    MoveStrategy complexMove = nullptr;

    bool waiting = false;
    bool goalShortcut = false;
    bool forceReplan = false;

    CVec3 goal;
    CVec3 goalVector;  // position - goal
    CVec3 subGoal;
    CVec3 position;    // the entity's, copied at the start of the step
    CGraphVertex* startVertex = nullptr;
    CGraphVertex* goalVertex = nullptr;
    std::int32_t subGoalIndex = -1;
    std::int32_t holeCounter = 0;

    CEntityMaxSpeed* maxSpeed = nullptr;
    CEntityWidth* width = nullptr;
    std::int32_t newSubGoalTask = -1;
    // The class flag bit that marks entities with a path finder.
    std::uint32_t pathFinderFlag = 0;

    // Dynamic avoidance.
    bool avoiding = false;
    float smallestCollisionTime = 1e6f;
    CEntity* colliders[kMaxColliders] = {};
    std::int32_t colliderCount = 0;
    CVec3 avoidDirection;
    double avoidEndTime = 0.0;
    bool avoidActive = false;

    float GetMaxSpeed() const;
    float GetWidth() const;
    // Restarts the NewSubGoal period of the entity (nothing without a task).
    void MarkNewSubGoalDone() const;
};

}  // namespace Tavo
