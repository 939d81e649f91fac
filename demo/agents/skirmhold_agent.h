// demo/agents/ holds the game's behaviour agents: the enemy soldier's
// fighting agent and the test mode's agent.
//
// The fighting behaviour of an enemy soldier. It takes its attack edge A->B
// from its attack team, walks the AI's path to B (the attack position)
// aiming and, when it sees the target with no team-mate in the line of
// fire, shooting; at B it stands and fires for a time that grows with the
// distance to the target, then runs back to A (cover), waits there, returns
// to B and attacks again. A team-mate in the line of fire ends an attack at
// once. A new edge from the team restarts the cycle; no edge leaves the
// agent idle, and an idle agent answers false so that its brain hides.
#pragma once

#include <cstdint>

#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {
class CActionCrouch;
class CActionRotate;
class CActionShoot;
class CActionSpeed;
class CActionTorsoRotate;
class CEntity;
class CEntityGunPosition;
class CEntityManager;
class CEntityMaxSpeed;
class CGraphEdge;
class CTeam;
class IPathFinder;
}  // namespace Tavo
class CAttackTeam;

class CSkirmholdAgent : public Tavo::CAgent {
public:
    enum class EState : std::uint8_t {
        kGoToAttackPosition,
        kAttack,
        kGoToHidingPosition,
        kWaitHidden,
        kReturnToAttackPosition,
        kIdle,
    };
    static constexpr float kAimJitter = 5.0f;  // degrees
    static constexpr float kExtraAttackTime = 1.0f;
    // Unscaled world units.
    static constexpr float kNearDistance = 5.0f;
    static constexpr float kFarDistance = 30.0f;

    explicit CSkirmholdAgent(Tavo::CBrain* brain) : Tavo::CAgent(brain) {}

    // Defaults, the parameters, then the actions, attributes and services
    // (missing ones stay null); false only when a parameter is refused.
    bool Init(Tavo::CXmlNode* node) override;
    // "NearAttackTimeDelay", "FarAttackTimeDelay", "HideTimeDelay"
    // (seconds), "DistGoal" (times OneMeter); false for another tag or a
    // missing or non-finite value.
    bool ReadParam(Tavo::CXmlNode* node) override;
    const Tavo::CAgentDescriptor* GetClass() const override;
    // False without a team or a member slot in it; otherwise takes the
    // team's edge for the member (none: idle; another: back to going to the
    // attack position) and answers true.
    bool Prepare() override;
    void Think() override { ThinkStep(); }
    // Clears the agent's actions and runs the current state: false when
    // idle or when the path finder found no move.
    bool ThinkStep();

    // Null clears the team. Only a team of exactly the attack team's class
    // is taken (its member slot looked up); any other is ignored.
    void SetTeam(Tavo::CTeam* team);
    CAttackTeam* GetTeam() const { return m_team; }
    int GetMemberSlot() const { return m_slot; }
    void SetTarget(Tavo::CEntity* target) { m_target = target; }
    Tavo::CEntity* GetTarget() const { return m_target; }

    // Whether another member of the team stands in the line of fire: the
    // unit shot direction from the gun and the distance to the target.
    bool IsTeamMateInLineOfFire(const Tavo::CVec3& direction, float distance) const;
    // Adds the aim jitter to pitch, then yaw (one draw each), wrapped.
    void RandomizeAim(Tavo::CVec3& angles) const;
    // The end of an attack beginning now, for the distance to the target
    // and a draw r in [0, 1] (which also chooses to crouch when below 0.5).
    float AttackEndTime(float now, float distance, float r);

    EState GetState() const { return m_state; }
    void SetState(EState state) { m_state = state; }
    float GetEndTime() const { return m_endTime; }
    bool IsArrived() const { return m_arrived != 0; }
    bool CrouchesWhileAttacking() const { return m_crouchWhileAttacking != 0; }
    // The draw r the last attack's end time was given.
    float GetAttackDraw() const { return m_attackDraw; }
    const Tavo::CGraphEdge* GetEdge() const { return m_edge; }
    float GetNearAttackTimeDelay() const { return m_nearDelay; }
    float GetFarAttackTimeDelay() const { return m_farDelay; }
    float GetHideTimeDelay() const { return m_hideDelay; }
    float GetDistGoalSquared() const { return m_distGoal2; }

    static Tavo::CAgent* Create(Tavo::CBrain* brain);

private:
    bool GoToAttackPosition();
    bool Attack();
    bool GoToHidingPosition();
    bool WaitHidden();
    bool ReturnToAttackPosition();
    bool Idle() { return false; }

    Tavo::CEntity* OwnEntity() const;
    // The pitch and yaw towards the target, set into the torso action.
    Tavo::CVec3 AimAtTarget();
    // The gun's position (the entity's without one).
    Tavo::CVec3 GunPosition() const;
    // The shot along the angles (randomised when firing).
    void Shoot(Tavo::CVec3 aim, bool fire);
    bool LineOfFireBlocked(const Tavo::CVec3& aim) const;
    void StandAndFace(float heading);
    // Runs towards the point; true once horizontally within DistGoal.
    bool RunTowards(const Tavo::CVec3& point);
    void StartAttack(float now);

    EState m_state = EState::kGoToAttackPosition;
    float m_endTime = 0.0f;
    Tavo::CGraphEdge* m_edge = nullptr;
    std::uint8_t m_arrived = 0;
    Tavo::IPathFinder* m_pathFinder = nullptr;
    Tavo::CEntityManager* m_entityManager = nullptr;
    Tavo::CActionRotate* m_rotate = nullptr;
    Tavo::CActionShoot* m_shoot = nullptr;
    Tavo::CActionTorsoRotate* m_torso = nullptr;
    Tavo::CActionSpeed* m_speed = nullptr;
    Tavo::CActionCrouch* m_crouch = nullptr;
    Tavo::CEntityMaxSpeed* m_maxSpeed = nullptr;
    Tavo::CEntityGunPosition* m_gun = nullptr;
    float m_aimJitter = kAimJitter;
    float m_distGoal2 = 0.09f;
    CAttackTeam* m_team = nullptr;
    int m_slot = -1;
    float m_extraAttackTime = kExtraAttackTime;
    std::uint8_t m_crouchWhileAttacking = 1;
    float m_attackDraw = 0.0f;
    Tavo::CEntity* m_target = nullptr;
    float m_nearDelay = 0.5f;
    float m_farDelay = 5.0f;
    float m_hideDelay = 1.5f;
    float m_nearDistance = kNearDistance;
    float m_farDistance = kFarDistance;
};
