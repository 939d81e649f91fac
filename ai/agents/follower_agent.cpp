/*
 * Keeps a goal at a set distance and angle from a leader and drives the entity there through the
 * brain's path finder. Each think clears the actions, lets UpdateGoal refresh the goal and copies
 * the path finder's move. UpdateGoal recomputes only after the leader moves or after a measurement
 * was missed. ComputeRealDistance, throttled and run inside a time-manager task, shortens the
 * distance with a ray cast. The flag m_distanceMeasured links the two: clearing it forces the next
 * UpdateGoal to recompute.
 */
#include "ai/agents/follower_agent.h"

#include "ai/core/brains/action.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

CAgent* CreateFollowerAgent(CBrain* brain) { return new CFollowerAgent(brain); }

const CAgentDescriptor gDescriptor("CFollowerAgent", CreateFollowerAgent);

bool SamePoint(const CVec3& a, const CVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

const CAgentDescriptor& CFollowerAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CFollowerAgent::GetClass() const { return &gDescriptor; }

bool CFollowerAgent::Init(CXmlNode* node) {
    m_distanceMeasured = false;
    m_goal = CVec3();
    CTimeManager* time = GetTimeManager();
    m_distanceTask = time != nullptr ? time->FindAperiodicTask("CFollowerAgent::ComputeRealDistance") : -1;
    m_nextDistanceTime = 0.0f;
    m_angleFromEntity = 180.0f;
    // The leader slot watches the world, so that a leader leaving it (or
    // destroyed) is never read again.
    if (!m_leader.Allocate(1)) return false;
    m_distFromEntity = m_realDistance = GetOneMeter();
    // This must follow the slot's allocation, because an "EntityToFollow" child calls SetLeader,
    // which adds to that slot.
    if (!ConfigureFromChildren(*this, node)) return false;
    m_pathFinder = FindBrainPathFinder(GetBrain());
    m_width = AttributeOf<CEntityWidth>(GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr);
    return HasPathFinder() && HasTask();
}

bool CFollowerAgent::ReadParam(CXmlNode* node) {
    const char* value = node != nullptr ? node->GetValue() : nullptr;
    if (value == nullptr) return false;
    const char* tag = node->GetTag();
    if (AsciiEqualNoCase(tag, "DistFromEntity")) return ReadFiniteReal(value, GetOneMeter(), m_distFromEntity);
    if (AsciiEqualNoCase(tag, "AngleFromEntity")) return ReadFiniteReal(value, 1.0f, m_angleFromEntity);
    if (AsciiEqualNoCase(tag, "EntityToFollow")) {
        CWorld* world = GetWorld();
        SetLeader(world != nullptr ? world->FindEntity(value) : nullptr);
        return true;
    }
    return false;
}

void CFollowerAgent::SetLeader(CEntity* leader) {
    m_leader.Clear();
    // Clearing the flag makes the next UpdateGoal recompute, even if the new leader stands where
    // the old one last stood.
    m_leader.Add(leader);
    m_distanceMeasured = false;
}

bool CFollowerAgent::Prepare() { return GetLeader() != nullptr && m_distFromEntity >= 0.0f; }

bool CFollowerAgent::HasPathFinder() const { return m_pathFinder != nullptr; }
bool CFollowerAgent::HasTask() const { return m_distanceTask >= 0; }

void CFollowerAgent::Think() { ThinkStep(); }

bool CFollowerAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    // The actions are cleared before any early return, so a frame with no leader or no move sends
    // no stale actions.
    if (actions != nullptr) actions->ClearActions();
    UpdateGoal();
    if (GetLeader() == nullptr || m_pathFinder == nullptr) return false;
    if (!m_pathFinder->FindNextMove(m_goal)) return false;
    CopyPathFinderActions(actions, *m_pathFinder);
    // At its place the follower halts rather than coast past it.
    if (m_pathFinder->IsArrived() && actions != nullptr) StopEntity(*actions, GetBrain());
    return true;
}

void CFollowerAgent::UpdateGoal() {
    CEntity* leader = GetLeader();
    if (leader == nullptr) return;
    const CVec3 position = leader->GetPosition();
    // Only the positions are compared, and exactly: any move triggers a new goal, while a leader
    // that turns in place keeps the old one.
    if (m_distanceMeasured && SamePoint(position, m_lastLeaderPosition)) return;
    if (m_distFromEntity == 0.0f) {
        m_goal = position;
        m_distanceMeasured = true;
        m_lastLeaderPosition = position;
        return;
    }
    const CVec3& angles = leader->GetAngles();
    // The first angle is zeroed and only the second gets the offset: a leader at 90 with the
    // default 180 gives 270.
    const CVec3 direction = AnglesToDirection(CVec3(0.0f, angles.y + m_angleFromEntity, angles.z));
    ComputeRealDistance(direction);
    m_goal = Vec3Add(position, Vec3Scale(direction, m_realDistance));
    m_lastLeaderPosition = position;
}

void CFollowerAgent::ComputeRealDistance(const CVec3& direction) {
    // The flag is cleared first, so a throttled or refused measurement leaves it false and
    // UpdateGoal tries again next frame.
    m_distanceMeasured = false;
    const float now = AgentFrameStart();
    CEntity* own = GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
    CEntity* leader = GetLeader();
    CTimeManager* time = GetTimeManager();
    if (!(now > m_nextDistanceTime) || leader == nullptr || time == nullptr) return;
    if (!time->BeginAperiodicTask(m_distanceTask, own)) return;
    const float width = m_width != nullptr ? m_width->value : GetOneMeter();
    const float half = width * 0.5f;
    // The cast starts at the leader's position and reaches no farther than the set distance plus
    // half the width. With a width of 0.6 and a distance of 2 the cast reaches 2.3. A returned 1.5
    // gives 1.2, a returned 0.2 gives 0, and the full 2.3 gives 2.
    const float d = RayCastDistance(leader->GetPosition(), direction, leader, 2, half + m_distFromEntity);
    m_realDistance = d - half > 0.0f ? d - half : 0.0f;
    m_distanceMeasured = true;
    time->EndAperiodicTask(m_distanceTask, own);
    m_nextDistanceTime = now + kMeasureInterval;
}

}  // namespace Tavo
