/*
 * Drives an attack-team member through a repeating cycle: travel to its team position, fire from
 * it for a timed spell, run back to cover, wait, then return and fire again. Init sets every
 * tuning field to its default, then looks up the action, attribute and service handles the steps
 * use; ReadParam can override the delays and the arrival distance. SetTeam binds the agent to an
 * attack team, and Prepare finds its slot and the edge the team gives that slot, whose To vertex
 * is the attack position and whose From vertex is cover. ThinkStep clears the last step's actions
 * and runs the handler for the current state, which sets action flags and may move the state on
 * for the next step.
 */
#include "demo/agents/skirmhold_agent.h"

#include <cmath>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/action.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/pathfinding/perception/entity_manager.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/teams/attack_team.h"
#include "platform/crt/rand.h"

using Tavo::CVec3;

namespace {

// A value from 0 to 1 drawn from qfcrt::rand.
float Draw() { return static_cast<float>(qfcrt::rand()) / static_cast<float>(qfcrt::kRandMax); }

float Length(const CVec3& v) { return std::sqrt(Tavo::Vec3LengthSquared(v)); }

}  // namespace

const Tavo::CAgentDescriptor* CSkirmholdAgent::GetClass() const { return &SkirmholdAgentDescriptor(); }

Tavo::CAgent* CSkirmholdAgent::Create(Tavo::CBrain* brain) { return new CSkirmholdAgent(brain); }

// Null when there is no brain, so callers check it before use.
Tavo::CEntity* CSkirmholdAgent::OwnEntity() const { return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr; }

// Every field is set before the base Init, so a failed base Init still leaves the defaults in
// place.
bool CSkirmholdAgent::Init(Tavo::CXmlNode* node) {
    const float oneMeter = Tavo::GetOneMeter();
    m_state = EState::kGoToAttackPosition;
    m_arrived = 0;
    m_edge = nullptr;
    m_aimJitter = kAimJitter;
    // A squared arrival radius of 0.3 m: with a meter of 100 units this is 30 * 30 = 900.
    m_distGoal2 = (0.3f * oneMeter) * (0.3f * oneMeter);
    m_team = nullptr;
    m_slot = -1;
    m_extraAttackTime = kExtraAttackTime;
    m_crouchWhileAttacking = 1;
    m_attackDraw = 0.0f;
    m_target = nullptr;
    m_nearDelay = 0.5f;
    m_farDelay = 5.0f;
    m_hideDelay = 1.5f;
    m_nearDistance = kNearDistance;
    m_farDistance = kFarDistance;
    if (!Tavo::CAgent::Init(node)) return false;
    const Tavo::CActionClass* actions = GetActionClass();
    m_rotate = Tavo::ActionOf<Tavo::CActionRotate>(actions);
    m_shoot = Tavo::ActionOf<Tavo::CActionShoot>(actions);
    m_torso = Tavo::ActionOf<Tavo::CActionTorsoRotate>(actions);
    m_speed = Tavo::ActionOf<Tavo::CActionSpeed>(actions);
    m_crouch = Tavo::ActionOf<Tavo::CActionCrouch>(actions);
    const Tavo::CEntity* own = OwnEntity();
    m_maxSpeed = Tavo::AttributeOf<Tavo::CEntityMaxSpeed>(own);
    m_gun = Tavo::AttributeOf<Tavo::CEntityGunPosition>(own);
    // Either service may still be missing here; Prepare looks for it again.
    m_pathFinder = Tavo::FindBrainPathFinder(GetBrain());
    m_entityManager = Tavo::FindBrainEntityManager(GetBrain());
    return true;
}

// Tags match without regard to case. A null node, an unknown tag or a value ReadFiniteReal rejects
// returns false.
bool CSkirmholdAgent::ReadParam(Tavo::CXmlNode* node) {
    if (node == nullptr) return false;
    const char* tag = node->GetTag();
    const char* value = node->GetValue();
    if (Tavo::AsciiEqualNoCase(tag, "NearAttackTimeDelay")) return Tavo::ReadFiniteReal(value, 1.0f, m_nearDelay);
    if (Tavo::AsciiEqualNoCase(tag, "FarAttackTimeDelay")) return Tavo::ReadFiniteReal(value, 1.0f, m_farDelay);
    if (Tavo::AsciiEqualNoCase(tag, "HideTimeDelay")) return Tavo::ReadFiniteReal(value, 1.0f, m_hideDelay);
    if (Tavo::AsciiEqualNoCase(tag, "DistGoal")) {
        float distance = 0.0f;
        if (!Tavo::ReadFiniteReal(value, Tavo::GetOneMeter(), distance)) return false;
        // Kept squared so that RunTowards compares without a square root. DistGoal is read in the
        // one-meter unit, where the delays use 1.
        m_distGoal2 = distance * distance;
        return true;
    }
    return false;
}

void CSkirmholdAgent::SetTeam(Tavo::CTeam* team) {
    if (team == nullptr) {
        m_team = nullptr;
        m_slot = -1;
        return;
    }
    // A team of any other class is ignored, and the previous team stays.
    if (team->GetClass() != &AttackTeamDescriptor()) return;
    m_team = static_cast<CAttackTeam*>(team);
    // A negative slot is accepted here and retried in Prepare.
    m_slot = m_team->FindMember(OwnEntity());
}

bool CSkirmholdAgent::Prepare() {
    // A brain lists its services after its agents as it likes: they are
    // found once they exist.
    if (m_pathFinder == nullptr) m_pathFinder = Tavo::FindBrainPathFinder(GetBrain());
    if (m_entityManager == nullptr) m_entityManager = Tavo::FindBrainEntityManager(GetBrain());
    if (m_team == nullptr) return false;
    // A slot the entity no longer holds (it left the team) is looked up
    // again.
    if (m_slot < 0 || m_team->GetMember(m_slot) != OwnEntity()) m_slot = m_team->FindMember(OwnEntity());
    if (m_slot < 0) return false;
    // No edge idles the agent. A different edge restarts the trip to the attack position, while
    // the same edge leaves the state as it is.
    Tavo::CGraphEdge* edge = m_team->GetPosition(m_slot);
    if (edge == nullptr) {
        m_arrived = 0;
        m_state = EState::kIdle;
    } else if (edge != m_edge) {
        m_state = EState::kGoToAttackPosition;
        m_arrived = 0;
    }
    m_edge = edge;
    return true;
}

bool CSkirmholdAgent::ThinkStep() {
    // Only the flags set by this step's handler remain in effect.
    if (Tavo::CActionClass* actions = GetActionClass()) actions->ClearActions();
    switch (m_state) {
        case EState::kGoToAttackPosition: return GoToAttackPosition();
        case EState::kAttack: return Attack();
        case EState::kGoToHidingPosition: return GoToHidingPosition();
        case EState::kWaitHidden: return WaitHidden();
        case EState::kReturnToAttackPosition: return ReturnToAttackPosition();
        case EState::kIdle: return Idle();
    }
    return false;
}

CVec3 CSkirmholdAgent::GunPosition() const {
    if (m_gun != nullptr) return m_gun->GetValue();
    const Tavo::CEntity* own = OwnEntity();
    return own != nullptr ? own->GetPosition() : CVec3();
}

CVec3 CSkirmholdAgent::AimAtTarget() {
    const Tavo::CEntity* own = OwnEntity();
    // Without a target, the current angles are returned and the torso is left alone.
    if (own == nullptr || m_target == nullptr) return own != nullptr ? own->GetAngles() : CVec3();
    const CVec3 direction = Tavo::DirectionOrFallback(own->GetPosition(), m_target->GetPosition(), own->GetDirection());
    const CVec3 aim = Tavo::DirectionToAngles(direction);
    if (m_torso != nullptr) {
        m_torso->pitch = aim.x;
        m_torso->heading = aim.y;
        m_torso->SetFlag(true);
    }
    return aim;
}

void CSkirmholdAgent::RandomizeAim(CVec3& angles) const {
    // Each angle moves by up to the jitter either way: a draw of 0.75 gives +0.5 * m_aimJitter.
    const float pitch = (2.0f * static_cast<float>(qfcrt::rand()) / static_cast<float>(qfcrt::kRandMax) - 1.0f) * m_aimJitter;
    const float yaw = (2.0f * static_cast<float>(qfcrt::rand()) / static_cast<float>(qfcrt::kRandMax) - 1.0f) * m_aimJitter;
    angles.x = Tavo::WrapAngle180(angles.x + pitch);
    angles.y = Tavo::WrapAngle180(angles.y + yaw);
}

// aim is a copy, so the jitter never reaches the caller; a non-firing call still points the shot.
void CSkirmholdAgent::Shoot(CVec3 aim, bool fire) {
    if (m_shoot == nullptr) return;
    if (fire) RandomizeAim(aim);
    m_shoot->direction = Tavo::AnglesToDirection(aim);
    m_shoot->fire = fire ? 1 : 0;
    m_shoot->SetFlag(true);
}

bool CSkirmholdAgent::IsTeamMateInLineOfFire(const CVec3& direction, float distance) const {
    if (m_team == nullptr) return false;
    const Tavo::CEntity* own = OwnEntity();
    const CVec3 gun = GunPosition();
    const float oneMeter = Tavo::GetOneMeter();
    for (int slot = 0; slot < m_team->GetCapacity(); ++slot) {
        const Tavo::CEntity* mate = m_team->GetMember(slot);
        if (mate == nullptr || mate == own) continue;
        const CVec3 w = Tavo::Vec3Subtract(mate->GetPosition(), gun);
        // A mate blocks when it is no farther than distance, ahead of the gun (dot at least 0),
        // and less than a meter from the line. For a unit direction, the cross product's length is
        // that distance from the line, so a mate 10 m out and 0.5 m aside blocks.
        if (Length(w) <= distance && Tavo::Vec3Dot(w, direction) >= 0.0f &&
            Length(Tavo::Vec3Cross(w, direction)) < oneMeter) {
            return true;
        }
    }
    return false;
}

bool CSkirmholdAgent::LineOfFireBlocked(const CVec3& aim) const {
    if (m_target == nullptr) return false;
    // Measured to the target, so mates beyond it do not block.
    const float distance = Length(Tavo::Vec3Subtract(m_target->GetPosition(), GunPosition()));
    return IsTeamMateInLineOfFire(Tavo::AnglesToDirection(aim), distance);
}

void CSkirmholdAgent::StandAndFace(float heading) {
    if (m_rotate != nullptr) {
        m_rotate->heading = heading;
        m_rotate->SetFlag(true);
    }
    if (m_speed != nullptr) {
        m_speed->speed = 0.0f;
        m_speed->SetFlag(true);
    }
}

bool CSkirmholdAgent::RunTowards(const CVec3& point) {
    const Tavo::CEntity* own = OwnEntity();
    if (own == nullptr) return false;
    const CVec3 here = own->GetPosition();
    // Only the horizontal offset counts; height is dropped.
    const CVec3 way(point.x - here.x, 0.0f, point.z - here.z);
    if (m_rotate != nullptr) {
        m_rotate->heading = Tavo::DirectionToAngles(Tavo::DirectionOrFallback(CVec3(), way, own->GetDirection())).y;
        m_rotate->SetFlag(true);
    }
    if (m_speed != nullptr) {
        // Without a max-speed attribute, the speed is 0.
        m_speed->speed = m_maxSpeed != nullptr ? m_maxSpeed->value : 0.0f;
        m_speed->SetFlag(true);
    }
    // True once inside the arrival radius: an offset of (20, 15) gives 625 < 900 with the default
    // above.
    return way.x * way.x + way.z * way.z < m_distGoal2;
}

float CSkirmholdAgent::AttackEndTime(float now, float distance, float r) {
    // The distance is clamped to [near, far] and the delay interpolated between m_nearDelay and
    // m_farDelay. Halfway gives 0.5 + 4.5 * 0.5 = 2.75 s with the default delays, then r *
    // m_extraAttackTime is added. The near and far distances must differ.
    float d = distance;
    if (d < m_nearDistance) d = m_nearDistance;
    if (d > m_farDistance) d = m_farDistance;
    // The same draw decides crouching: below 0.5 the agent crouches.
    m_crouchWhileAttacking = r < 0.5f ? 1 : 0;
    m_attackDraw = r;
    return now + m_nearDelay + (m_farDelay - m_nearDelay) * (d - m_nearDistance) / (m_farDistance - m_nearDistance) +
           r * m_extraAttackTime;
}

void CSkirmholdAgent::StartAttack(float now) {
    const Tavo::CEntity* own = OwnEntity();
    const float distance = own != nullptr && m_target != nullptr
                               ? Length(Tavo::Vec3Subtract(m_target->GetPosition(), own->GetPosition()))
                               : m_farDistance;
    m_endTime = AttackEndTime(now, distance, Draw());
    m_state = EState::kAttack;
}

bool CSkirmholdAgent::GoToAttackPosition() {
    if (m_arrived == 0) {
        if (m_pathFinder == nullptr || m_edge == nullptr) return false;
        // Having no path finder, no edge or no next move fails the step.
        if (!m_pathFinder->FindNextMove(m_edge->GetTo()->GetPosition())) return false;
        Tavo::CopyPathFinderActions(GetActionClass(), *m_pathFinder);
        if (m_target != nullptr) {
            const CVec3 aim = AimAtTarget();
            if (m_shoot != nullptr) {
                const Tavo::CEntityInfo* info =
                    m_entityManager != nullptr ? m_entityManager->GetEntityInfo(m_target) : nullptr;
                // Fires on the move only when the entity manager reports the target visible and no
                // mate is in the line of fire.
                Shoot(aim, info != nullptr && info->visible != 0 && !LineOfFireBlocked(aim));
            }
        }
        m_arrived = m_pathFinder->IsArrived() ? 1 : 0;
    }
    // On arrival, the attack starts in this same step.
    if (m_arrived != 0) StartAttack(Tavo::AgentFrameStart());
    return true;
}

bool CSkirmholdAgent::Attack() {
    // Running out of time changes the state for the next step, but this step still aims and may
    // fire.
    if (Tavo::AgentFrameStart() > m_endTime) {
        m_state = EState::kGoToHidingPosition;
        m_arrived = 0;
    }
    const CVec3 aim = AimAtTarget();
    StandAndFace(aim.y);
    if (m_shoot == nullptr || m_target == nullptr) return true;
    // A mate in the line sends the agent to cover at once, without firing.
    if (LineOfFireBlocked(aim)) {
        m_state = EState::kGoToHidingPosition;
        m_arrived = 0;
        return true;
    }
    if (m_crouchWhileAttacking != 0 && m_crouch != nullptr) {
        m_crouch->crouch = 1;
        m_crouch->SetFlag(true);
    }
    Shoot(aim, true);
    return true;
}

bool CSkirmholdAgent::GoToHidingPosition() {
    if (m_arrived == 0 && m_edge != nullptr) {
        AimAtTarget();
        // Cover is the edge's From vertex, reached by a straight run rather than through the path
        // finder.
        m_arrived = RunTowards(m_edge->GetFrom()->GetPosition()) ? 1 : 0;
    }
    if (m_arrived != 0) {
        m_endTime = Tavo::AgentFrameStart() + m_hideDelay;
        m_state = EState::kWaitHidden;
    }
    return true;
}

bool CSkirmholdAgent::WaitHidden() {
    const CVec3 aim = AimAtTarget();
    StandAndFace(aim.y);
    if (Tavo::AgentFrameStart() > m_endTime) {
        m_state = EState::kReturnToAttackPosition;
        m_arrived = 0;
    }
    return true;
}

bool CSkirmholdAgent::ReturnToAttackPosition() {
    if (m_arrived == 0 && m_edge != nullptr) {
        AimAtTarget();
        // Returns by a straight run to the To vertex; arrival starts a new attack with a fresh
        // draw.
        m_arrived = RunTowards(m_edge->GetTo()->GetPosition()) ? 1 : 0;
    }
    if (m_arrived != 0) StartAttack(Tavo::AgentFrameStart());
    return true;
}
