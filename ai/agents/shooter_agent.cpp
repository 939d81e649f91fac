/*
 * Runs a fighter against one target. Init binds the path finder, entity manager, turning and shoot
 * actions and the aim task; ReadParam sets the target and the gun figures; Prepare takes a
 * snapshot of the target's distance and the gun position for the think. Each ThinkStep chooses
 * between shooting and chasing. When shooting is possible it runs BotShootAtEnemy under the time
 * manager, which sets the aim heading, the shot direction with its error and the fire decision,
 * checked by IsLineOfFireClear. These stored results go into the actions on every think until the
 * next aim replaces them.
 */
#include "ai/agents/shooter_agent.h"

#include <cmath>

#include "ai/core/brains/action.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/pathfinding/perception/entity_manager.h"
#include "platform/crt/rand.h"

namespace Tavo {
namespace {

CAgent* CreateShooterAgent(CBrain* brain) { return new CShooterAgent(brain); }

const CAgentDescriptor gDescriptor("CShooterAgent", CreateShooterAgent);

// A uniform error in -max .. +max from one draw of the 15-bit generator.
float AimError(float max) {
    // With max 4, a draw of 0 gives -4, kRandMax gives +4, and half of kRandMax gives about 0.
    return static_cast<float>(qfcrt::rand()) * max * 2.0f / static_cast<float>(qfcrt::kRandMax) - max;
}

bool IsFinite(const CVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

const CAgentDescriptor& CShooterAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CShooterAgent::GetClass() const { return &gDescriptor; }

CEntity* CShooterAgent::OwnEntity() const { return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr; }

bool CShooterAgent::Init(CXmlNode* node) {
    // The lookups run before the node check, so the pointers and defaults are set even when Init
    // fails.
    m_pathFinder = FindBrainPathFinder(GetBrain());
    m_entityManager = FindBrainEntityManager(GetBrain());
    m_rotate = ActionOf<CActionRotate>(GetActionClass());
    m_steering = ActionOf<CActionSteering>(GetActionClass());
    m_shootAction = ActionOf<CActionShoot>(GetActionClass());
    m_teamSide = AttributeOf<CEntityTeamSide>(OwnEntity());
    m_gunAttribute = AttributeOf<CEntityGunPosition>(OwnEntity());
    CTimeManager* time = GetTimeManager();
    // -1 when there is no time manager; HasTask then fails Init.
    m_aimTask = time != nullptr ? time->FindAperiodicTask("CShooterAgent::BotShootAtEnemy") : -1;
    m_nextAimTime = 0.0f;
    m_shotDirection = CVec3(0.0f, 0.0f, 1.0f);
    m_shoot = false;
    m_chasePoint = CVec3();
    m_aimHeading = 0.0f;
    if (node == nullptr) return false;
    // The target slot watches the world, so that a target leaving it is
    // never read again.
    if (!m_target.Allocate(1)) return false;
    // Defaults are set before the children are read, so configured values override them; the range
    // default is 30 times GetOneMeter.
    m_gunRange = 30.0f * GetOneMeter();
    m_coneAngle = 0.0f;
    m_maxInaccuracy = 0.0f;
    m_aimInterval = 0.5f;
    if (!ConfigureFromChildren(*this, node)) return false;
    return HasServices() && HasActions() && HasTask();
}

bool CShooterAgent::ReadParam(CXmlNode* node) {
    const char* value = node != nullptr ? node->GetValue() : nullptr;
    if (value == nullptr) return false;
    const char* tag = node->GetTag();
    if (AsciiEqualNoCase(tag, "TargetBot")) {
        CWorld* world = GetWorld();
        CEntity* target = world != nullptr ? world->FindEntity(value) : nullptr;
        if (target == nullptr) return false;
        SetTarget(target);
        return true;
    }
    // Only GunRange passes GetOneMeter as its factor, matching its default; an unknown tag or a
    // missing value fails the parameter.
    if (AsciiEqualNoCase(tag, "GunRange")) return ReadFiniteReal(value, GetOneMeter(), m_gunRange);
    if (AsciiEqualNoCase(tag, "DangerousConeAngle")) return ReadFiniteReal(value, 1.0f, m_coneAngle);
    if (AsciiEqualNoCase(tag, "MaxInaccuracy")) return ReadFiniteReal(value, 1.0f, m_maxInaccuracy);
    if (AsciiEqualNoCase(tag, "AimAtTargetInterval")) return ReadFiniteReal(value, 1.0f, m_aimInterval);
    return false;
}

void CShooterAgent::SetTarget(CEntity* target) {
    // Clearing before adding keeps only the latest target in the single slot.
    m_target.Clear();
    m_target.Add(target);
}

bool CShooterAgent::HasServices() const { return m_pathFinder != nullptr && m_entityManager != nullptr; }
// Either turning action will do here, and both may be present.
bool CShooterAgent::HasActions() const { return (m_rotate != nullptr || m_steering != nullptr) && m_shootAction != nullptr; }
bool CShooterAgent::HasTask() const { return m_aimTask >= 0; }

bool CShooterAgent::Prepare() {
    CEntity* target = GetTarget();
    CEntity* own = OwnEntity();
    if (target == nullptr || own == nullptr || m_entityManager == nullptr) return false;
    const CEntityInfo* info = m_entityManager->GetEntityInfo(target);
    if (info == nullptr) return false;
    // Distance and gun position are taken only here; ThinkStep and the aim use this snapshot, and
    // a zero distance refuses the think.
    m_targetDistance = info->distance;
    m_gunPosition = m_gunAttribute != nullptr ? m_gunAttribute->GetValue() : own->GetPosition();
    return m_targetDistance != 0.0f && m_gunRange > 0.0f;
}

void CShooterAgent::Think() { ThinkStep(); }

bool CShooterAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    if (actions != nullptr) actions->ClearActions();
    CEntity* own = OwnEntity();
    CEntity* target = GetTarget();
    if (own == nullptr || target == nullptr || m_pathFinder == nullptr || m_entityManager == nullptr) return false;
    const CEntityInfo* info = m_entityManager->GetEntityInfo(target);
    // Out of range, unknown to the entity manager or out of sight: stop firing and chase instead.
    if (m_targetDistance >= m_gunRange || info == nullptr || info->lineOfSightBlocked != 0) {
        m_shoot = false;
    } else {
        CTimeManager* time = GetTimeManager();
        const float now = AgentFrameStart();
        // m_nextAimTime moves on only when the task was granted, so a refused aim is tried again
        // on the next think; an aim at 2.0 with interval 0.5 allows the next one only after 2.5.
        if (time != nullptr && now > m_nextAimTime && time->BeginAperiodicTask(m_aimTask, own)) {
            BotShootAtEnemy();
            time->EndAperiodicTask(m_aimTask, own);
            m_nextAimTime = now + m_aimInterval;
        }
    }
    // Turns towards the last aim heading on every think, while chasing too; before any aim that
    // heading is 0.
    SteerTowards(m_rotate, m_steering, m_aimHeading, own->GetAngles().y);
    if (m_shootAction != nullptr) {
        m_shootAction->direction = m_shotDirection;
        // Written on every think, so a chase frame explicitly holds fire.
        m_shootAction->fire = m_shoot ? 1 : 0;
        m_shootAction->SetFlag(true);
    }
    if (m_shoot) {
        m_chasePoint = own->GetPosition();
        // It stands to fire: without a speed of its own the body would keep
        // the chase's last speed.
        if (actions != nullptr) StopEntity(*actions, GetBrain());
        return true;
    }
    // The chase sends the path finder straight at the target's current position.
    m_chasePoint = target->GetPosition();
    if (!m_pathFinder->FindNextMove(m_chasePoint)) return false;
    CopyPathFinderActions(actions, *m_pathFinder);
    return true;
}

void CShooterAgent::BotShootAtEnemy() {
    CEntity* own = OwnEntity();
    CEntity* target = GetTarget();
    if (own == nullptr || target == nullptr) return;
    // A target at the gun's muzzle has no direction: aim along the body.
    const CVec3 exact = DirectionOrFallback(m_gunPosition, target->GetPosition(), own->GetDirection());
    CVec3 angles = DirectionToAngles(exact);
    // The aim heading keeps the exact yaw, so the body turns precisely and only the shot carries
    // the error.
    m_aimHeading = WrapAngle180(angles.y);
    // Yaw and pitch get separate draws, each within plus or minus m_maxInaccuracy.
    angles.y += AimError(m_maxInaccuracy);
    angles.x += AimError(m_maxInaccuracy);
    m_shotDirection = AnglesToDirection(angles);
    // Straight up or down the heading is undefined; never hand the host a
    // direction that is no direction.
    if (!IsFinite(m_shotDirection)) m_shotDirection = IsFinite(exact) ? exact : CVec3(0.0f, 0.0f, 1.0f);
    m_shoot = IsLineOfFireClear(m_shotDirection);
}

bool CShooterAgent::IsLineOfFireClear(const CVec3& direction) {
    // With no cone or no team-side attribute every line of fire counts as clear; the attribute is
    // only checked for presence.
    if (m_coneAngle <= 0.0f || m_teamSide == nullptr) return true;
    CEntity* own = OwnEntity();
    CEntity* target = GetTarget();
    CWorld* world = own != nullptr ? own->GetWorld() : nullptr;
    if (world == nullptr || world->GetEntities() == nullptr || m_entityManager == nullptr) return true;
    for (auto node = world->GetEntities()->First(); node != nullptr; node = CPooledList::Next(node)) {
        auto* other = static_cast<CEntity*>(node->item);
        // Only entities with the lowest flag bit set are considered, and the shooter and its
        // target never block.
        if (other == own || other == target || (other->GetFlags() & 1u) == 0) continue;
        const CEntityInfo* info = m_entityManager->GetEntityInfo(other);
        // Entities the manager marks as enemies are ignored; any other one in range and inside the
        // cone blocks the shot, including one the manager has no info on.
        if (info != nullptr && info->enemy != 0) continue;
        if (IsInRangeAndCone(other->GetPosition(), m_gunPosition, direction, m_coneAngle, m_gunRange)) return false;
    }
    return true;
}

}  // namespace Tavo
