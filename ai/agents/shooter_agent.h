// An agent that fights one named target: while the target is within gun
// range and in line of sight it turns towards it and shoots, with a random
// aiming error and only when no friend stands in a cone around the line of
// fire; otherwise it closes in through the brain's path finder. Aiming is
// the time-manager task "CShooterAgent::BotShootAtEnemy", repeated at most
// every AimAtTargetInterval seconds; between aims the last decision stands.
#pragma once

#include <cstdint>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CActionRotate;
class CActionShoot;
class CActionSteering;
class CEntityGunPosition;
class CEntityTeamSide;

class CShooterAgent : public CAgent {
public:
    explicit CShooterAgent(CBrain* brain) : CAgent(brain) {}

    bool Init(CXmlNode* node) override;
    // "TargetBot", "GunRange", "DangerousConeAngle", "MaxInaccuracy",
    // "AimAtTargetInterval".
    bool ReadParam(CXmlNode* node) override;
    const CAgentDescriptor* GetClass() const override;
    // True with a target at a known, non-zero distance and a positive range;
    // stores that distance and the gun position.
    bool Prepare() override;
    void Think() override;
    virtual bool HasServices() const;
    virtual bool HasActions() const;
    virtual bool HasTask() const;
    // No friend within the danger cone around the direction.
    virtual bool IsLineOfFireClear(const CVec3& direction);

    // The aim: the exact heading, then the shot direction with its random
    // error, and whether firing is allowed.
    void BotShootAtEnemy();
    // The think's answer: false when the path finder could not chase.
    bool ThinkStep();

    // The target leaves the agent when it leaves the world.
    void SetTarget(CEntity* target);
    CEntity* GetTarget() const { return m_target.Get(0); }
    float GetGunRange() const { return m_gunRange; }
    float GetDangerousConeAngle() const { return m_coneAngle; }
    float GetMaxInaccuracy() const { return m_maxInaccuracy; }
    float GetAimInterval() const { return m_aimInterval; }
    float GetTargetDistance() const { return m_targetDistance; }
    const CVec3& GetGunPosition() const { return m_gunPosition; }
    const CVec3& GetShotDirection() const { return m_shotDirection; }
    float GetAimHeading() const { return m_aimHeading; }
    bool IsShooting() const { return m_shoot; }
    const CVec3& GetChasePoint() const { return m_chasePoint; }
    float GetNextAimTime() const { return m_nextAimTime; }
    static const CAgentDescriptor& Descriptor();

private:
    CEntity* OwnEntity() const;

    CWatchedEntities m_target;
    float m_gunRange = 30.0f;
    float m_coneAngle = 0.0f;
    float m_maxInaccuracy = 0.0f;
    float m_targetDistance = 0.0f;
    CVec3 m_gunPosition;
    CVec3 m_shotDirection{0.0f, 0.0f, 1.0f};
    float m_aimHeading = 0.0f;
    bool m_shoot = false;
    CVec3 m_chasePoint;
    CEntityManager* m_entityManager = nullptr;
    IPathFinder* m_pathFinder = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionShoot* m_shootAction = nullptr;
    CEntityTeamSide* m_teamSide = nullptr;
    CEntityGunPosition* m_gunAttribute = nullptr;
    std::int32_t m_aimTask = -1;
    float m_nextAimTime = 0.0f;
    float m_aimInterval = 0.5f;
};

}  // namespace Tavo
