// An agent that walks its entity along a designer-made route: towards each
// waypoint through the brain's path finder at the waypoint's gait, then,
// on arrival, the waypoint's one-line script ("pause", "rotate", "orient")
// before the next waypoint. A cyclic route starts again at its first
// waypoint; otherwise the agent stops after the last one.
#pragma once

#include <cstdint>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/agent.h"

namespace Tavo {

class CActionAcceleration;
class CActionCrouch;
class CActionJump;
class CActionRotate;
class CActionSpeed;
class CActionSteering;
class CEntityMaxSpeed;
class CPathWay;
class CPathWayManager;
class IPathFinder;

class CPathWayAgent : public CAgent {
public:
    // Script words longer than this are refused (the script does nothing).
    static constexpr int kMaxScriptWord = 15;

    explicit CPathWayAgent(CBrain* brain) : CAgent(brain) {}

    bool Init(CXmlNode* node) override;
    // "PathWayName": a route of the world's path-way manager.
    bool ReadParam(CXmlNode* node) override;
    // Back to the first waypoint with no script running; answers false.
    bool Update() override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    virtual bool HasPathFinder() const;
    virtual bool HasPathWayManager() const;
    // Exactly one of speed and acceleration, and exactly one of rotate and
    // steering.
    virtual bool HasMoveActions() const;
    // True when the waypoint's script is done.
    virtual bool RunScript(std::int32_t waypoint);

    // Another route restarts the agent at its first waypoint.
    void SetPathWay(CPathWay* pathWay);
    // The think's answer: false without a current waypoint or when the path
    // finder found no move.
    bool ThinkStep();

    CPathWay* GetPathWay() const { return m_pathWay; }
    std::int32_t GetCurrentWaypoint() const { return m_current; }
    bool IsAtWaypoint() const { return m_atWaypoint; }
    bool IsFinished() const { return m_finished; }
    bool IsPausing() const { return m_pausing; }
    bool IsRotating() const { return m_rotating; }
    bool IsOrienting() const { return m_orienting; }
    float GetPauseEnd() const { return m_pauseEnd; }
    float GetRotateHeading() const { return m_rotateHeading; }
    // Waypoints given up because the way to them stayed blocked.
    std::int32_t GetGivenUpCount() const { return m_givenUp; }
    static const CAgentDescriptor& Descriptor();

private:
    void Reset();
    void StandStill();
    // One call of a turning command towards `target`; false once within 3
    // degrees.
    bool Turn(float target);
    // On to the waypoint after the current one (back to the first on a
    // cyclic route, finished otherwise).
    void NextWaypoint();

    IPathFinder* m_pathFinder = nullptr;
    CPathWayManager* m_manager = nullptr;
    CEntityMaxSpeed* m_maxSpeed = nullptr;
    CActionSpeed* m_speed = nullptr;
    CActionAcceleration* m_acceleration = nullptr;
    CActionCrouch* m_crouch = nullptr;
    CActionJump* m_jump = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionSpeed* m_finderSpeed = nullptr;
    CActionAcceleration* m_finderAcceleration = nullptr;
    CPathWay* m_pathWay = nullptr;
    std::int32_t m_current = -1;
    bool m_atWaypoint = false;
    bool m_finished = false;
    bool m_pausing = false;
    float m_pauseEnd = 0.0f;
    bool m_rotating = false;
    float m_rotateHeading = 0.0f;
    bool m_orienting = false;
    float m_orientHeading = 0.0f;
    // The way to the current waypoint, watched from the start of each leg.
    CBlockedWay m_way;
    bool m_legStarted = false;
    std::int32_t m_givenUp = 0;
};

}  // namespace Tavo
