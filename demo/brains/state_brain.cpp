/*
 * Drives a soldier's AI by states. Init finds the brain's services, agents and two teams, gives it
 * a route and access-ways data, then a role by creation order that sets its first state. Role and
 * route come from file-wide counters, so each new brain takes the next number until
 * ResetSharedCounters starts both again. Each Think clears the actions, looks the player up by
 * name until found, and runs the current state. Patrols walk their route, sentries wait for a
 * radio alarm and guards for their own; an alarm heard or raised turns a soldier to Attack, which
 * chases the player and falls back on hiding.
 */
#include "demo/brains/state_brain.h"

#include <cstdio>

#include "ai/agents/agent_support.h"
#include "ai/agents/hide_agent.h"
#include "ai/agents/path_way_agent.h"
#include "ai/core/brains/action.h"
#include "ai/core/config/xml_node.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/world.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/entities/team.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/pathfinding/path_finder/path_finder.h"
#include "ai/pathfinding/perception/entity_manager.h"
#include "ai/services/path_way.h"
#include "ai/services/path_way_manager.h"
#include "demo/agents/skirmhold_agent.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/teams/attack_team.h"
#include "demo/teams/com_team.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace {

// Shared by every state brain: the next role and the next route.
int gRoleCounter = 0;
int gPathWayCounter = 0;
// Routes are named level0 to level2, and the route counter wraps at this count, so the fourth
// brain walks level0 again.
constexpr int kRouteCount = 3;

// Roles by creation order: patrols, sentries of the attack team, guards,
// then sentries without a team.
constexpr int kLastPatrol = 2;
// With these bounds, roles 0 to 2 patrol, 3 to 6 wait with the attack team, 7 to 10 guard, and 11
// on wait without a team.
constexpr int kLastSentry = 6;
constexpr int kLastGuard = 10;

// Where a computed access-ways block is written; a longer path given to SetAccessWaysFile is cut
// to 255 characters.
char gAccessWaysFile[256] = "dense.awl";

// Prepare, then think: the agent's actions go into the brain's set when
// both answer true.
template <class Agent>
bool RunAgent(Tavo::CActionClass* brainActions, Agent* agent) {
    // ThinkStep runs only after Prepare succeeds, and a null agent fails without either.
    if (agent == nullptr || !agent->Prepare() || !agent->ThinkStep()) return false;
    // Only a successful agent's actions reach the brain's set; a failed one leaves it as it was.
    if (brainActions != nullptr && agent->GetActionClass() != nullptr) brainActions->CopyFrom(*agent->GetActionClass());
    return true;
}

}  // namespace

// Only a block this brain computed and the graph would not take is deleted here; one the graph
// holds is not.
CStateBrain::~CStateBrain() { delete m_ownAccessWays; }

const Tavo::CBrainDescriptor* CStateBrain::GetClass() const { return &StateBrainDescriptor(); }

Tavo::CBrain* CStateBrain::Create(Tavo::CEntity* entity, const Tavo::CActionClassDescriptor* actionClass) {
    return new CStateBrain(entity, actionClass);
}

// The next brain made then patrols on level0 again.
void CStateBrain::ResetSharedCounters() {
    gRoleCounter = 0;
    gPathWayCounter = 0;
}
int CStateBrain::GetRoleCounter() { return gRoleCounter; }
int CStateBrain::GetPathWayCounter() { return gPathWayCounter; }

void CStateBrain::SetAccessWaysFile(const char* path) {
    // A null path restores kDefaultAccessWaysFile.
    std::snprintf(gAccessWaysFile, sizeof gAccessWaysFile, "%s", path != nullptr ? path : kDefaultAccessWaysFile);
}
const char* CStateBrain::GetAccessWaysFile() { return gAccessWaysFile; }

CComTeam* CStateBrain::GetComTeam() const {
    // Only a second team of the com team's class serves as the radio; otherwise null, which every
    // state treats as having no radio.
    return m_secondTeam != nullptr && m_secondTeam->GetClass() == &ComTeamDescriptor()
               ? static_cast<CComTeam*>(m_secondTeam)
               : nullptr;
}

bool CStateBrain::Init(Tavo::CXmlNode* node) {
    if (!Tavo::CBrain::Init(node)) return false;
    m_pathFinder = static_cast<Tavo::CPathFinder*>(FindService(&Tavo::CPathFinder::Descriptor()));
    m_entityManager = static_cast<Tavo::CEntityManager*>(FindService(&Tavo::CEntityManager::Descriptor()));
    m_hide = static_cast<Tavo::CHideAgent*>(FindAgent(&Tavo::CHideAgent::Descriptor()));
    m_pathWay = static_cast<Tavo::CPathWayAgent*>(FindAgent(&Tavo::CPathWayAgent::Descriptor()));
    // A brain missing any of these services or agents refuses to initialise.
    if (m_pathFinder == nullptr || m_entityManager == nullptr || m_hide == nullptr || m_pathWay == nullptr) return false;

    Tavo::CWorld* world = Tavo::GetWorld();
    auto* routes = world != nullptr ? static_cast<Tavo::CPathWayManager*>(
                                          world->FindGlobalService(&Tavo::CPathWayManager::Descriptor()))
                                    : nullptr;
    if (routes == nullptr) return false;
    char routeName[16];
    // The name is taken before the counter advances: brains 0, 1, 2, 3 get level0, level1, level2,
    // level0. A route not found has still used up its turn.
    std::snprintf(routeName, sizeof routeName, "level%d", gPathWayCounter);
    gPathWayCounter = (gPathWayCounter + 1) % kRouteCount;
    auto* route = static_cast<Tavo::CPathWay*>(routes->Find(routeName));
    if (route == nullptr) return false;
    m_pathWay->SetPathWay(route);

    m_skirmhold = static_cast<CSkirmholdAgent*>(FindAgent(&SkirmholdAgentDescriptor()));
    m_torso = Tavo::ActionOf<Tavo::CActionTorsoRotate>(GetActionClass());
    m_speed = Tavo::ActionOf<Tavo::CActionSpeed>(GetActionClass());
    m_vision = Tavo::AttributeOf<Tavo::CEntityVisualAcuteness>(GetEntity());
    m_health = Tavo::AttributeOf<Tavo::CEntityHealth>(GetEntity());
    // Teams are taken by index: 0 serves as the attack team, and 1 as the radio, once GetComTeam
    // has checked its class.
    m_attackTeam = Tavo::GetTeamByIndex(0);
    m_secondTeam = Tavo::GetTeamByIndex(1);
    if (m_skirmhold == nullptr || m_torso == nullptr || m_speed == nullptr || m_vision == nullptr ||
        m_health == nullptr || m_attackTeam == nullptr || m_secondTeam == nullptr) {
        return false;
    }
    // The graph comes before TakeRole, so a brain failing here takes no role number.
    if (!InitGraph()) return false;
    TakeRole();
    // Every waiting state does nothing until this time.
    m_startTime = Tavo::AgentFrameStart() + kStartDelay;
    return true;
}

bool CStateBrain::InitGraph() {
    Tavo::CGraphManager* graphs = Tavo::GetWorldGraphManager();
    m_graph = graphs != nullptr ? graphs->FindGraph(kGraphName) : nullptr;
    if (m_graph == nullptr) return false;
    // Find-nearest data may be absent without failing Init.
    m_nearest = static_cast<Tavo::CFindNearestData*>(graphs->FindGraphData(m_graph, &Tavo::CFindNearestData::Descriptor()));
    m_accessWays =
        static_cast<Tavo::CAccessWaysData*>(graphs->FindGraphData(m_graph, &Tavo::CAccessWaysData::Descriptor()));
    if (m_accessWays != nullptr) return true;
    // The game ships the block. Without it the first brain computes the
    // ways over the level, writes them where the next run can take them
    // from and hands them to the graph, where every later brain and the
    // attack team find them: the work is done once, not once per soldier.
    // It costs seconds over the level, so it is never done unsaid.
    char text[160];
    std::snprintf(text, sizeof text,
                  "The AI data holds no readable access ways for the graph '%s' (missing or damaged): computing them "
                  "over the level, which takes a while",
                  kGraphName);
    SkelWarning(text);
    auto* computed = new Tavo::CAccessWaysData(m_graph);
    char path[sizeof gAccessWaysFile];
    // A failure to compute, convert the path or write drops the block and fails Init.
    if (computed == nullptr || !computed->Compute() || !Tavo::ToBackslashPath(gAccessWaysFile, path) ||
        !computed->Write(path)) {
        delete computed;
        return false;
    }
    // Either way m_accessWays points at the block; only who owns it differs.
    m_accessWays = computed;
    // A graph entry with no room left: the brain keeps its own copy.
    if (!graphs->AttachGraphData(m_graph, computed)) {
        delete m_ownAccessWays;
        m_ownAccessWays = computed;
    }
    return true;
}

void CStateBrain::TakeRole() {
    // Unlike the route counter, the role counter never wraps.
    m_role = gRoleCounter++;
    if (m_role <= kLastPatrol) {
        m_skirmhold->SetTeam(m_attackTeam);
        m_state = EState::kPatrol;
    } else if (m_role <= kLastSentry) {
        m_skirmhold->SetTeam(m_attackTeam);
        m_state = EState::kWaitForAlert;
    } else if (m_role <= kLastGuard) {
        m_state = EState::kGuard;
    } else {
        m_state = EState::kWaitForAlert;
    }
}

bool CStateBrain::IsAlarmed() {
    // Any damage taken alarms the soldier before sight is checked.
    if (m_health != nullptr && m_health->current < m_health->initial) return true;
    if (m_player == nullptr || m_entityManager == nullptr) return false;
    const Tavo::CEntityInfo* info = m_entityManager->GetEntityInfo(m_player);
    return info != nullptr && info->visible != 0;
}

int CStateBrain::Think() {
    // Cleared each frame, so a state that runs no agent issues no action.
    if (Tavo::CActionClass* actions = GetActionClass()) actions->ClearActions();
    if (m_player == nullptr) {
        const Tavo::CWorld* world = Tavo::GetWorld();
        // Looked up until found, so a player entity made after this brain is still picked up.
        m_player = world != nullptr ? world->FindEntity(kPlayerName) : nullptr;
    }
    const float now = Tavo::AgentFrameStart();
    bool answer = false;
    switch (m_state) {
        case EState::kPatrol: answer = Patrol(now); break;
        case EState::kWaitForAlert: answer = WaitForAlert(now); break;
        case EState::kGuard: answer = Guard(now); break;
        case EState::kAttack: answer = Attack(); break;
    }
    // Patrol answers with its agent's result and WaitForAlert fails without a radio; Guard and
    // Attack always answer true.
    return answer ? 1 : 0;
}

bool CStateBrain::Patrol(float now) {
    if (now < m_startTime) return true;
    CComTeam* radio = GetComTeam();
    // A patrol alarm from another soldier comes first; only without one is the soldier's own alarm
    // checked and broadcast.
    if (radio != nullptr && radio->TakeMessage(GetEntity()) == kMessagePatrolAlarm) {
        m_state = EState::kAttack;
    } else if (IsAlarmed()) {
        if (radio != nullptr) radio->BroadcastMessage(kMessagePatrolAlarm);
        m_state = EState::kAttack;
    }
    // The route is still walked in the frame the state turns to Attack; attacking starts on the
    // next Think.
    return RunAgent(GetActionClass(), m_pathWay);
}

bool CStateBrain::WaitForAlert(float now) {
    if (now < m_startTime) return true;
    CComTeam* radio = GetComTeam();
    if (radio == nullptr) return false;
    if (radio->TakeMessage(GetEntity()) == kMessagePatrolAlarm) m_state = EState::kAttack;
    return true;
}

bool CStateBrain::Guard(float now) {
    if (now < m_startTime) return true;
    CComTeam* radio = GetComTeam();
    // Guards react to kMessageGuardAlarm only.
    bool join = radio != nullptr && radio->TakeMessage(GetEntity()) == kMessageGuardAlarm;
    if (!join && IsAlarmed()) {
        if (radio != nullptr) radio->BroadcastMessage(kMessageGuardAlarm);
        join = true;
    }
    if (join) {
        if (m_attackTeam != nullptr) {
            // The attack agent's team is set as well, as TakeRole does for patrols and sentries.
            m_attackTeam->AddMember(GetEntity());
            m_skirmhold->SetTeam(m_attackTeam);
        }
        m_state = EState::kAttack;
    }
    return true;
}

bool CStateBrain::Attack() {
    // The target is set only while none is held, and given to the agent's team too.
    if (m_skirmhold->GetTarget() == nullptr && m_player != nullptr) {
        m_skirmhold->SetTarget(m_player);
        if (CAttackTeam* team = m_skirmhold->GetTeam()) team->SetTarget(m_player);
    }
    // The player is added as a danger only while the hide agent lists none.
    if (m_hide->GetDangers().GetCount() == 0 && m_player != nullptr) m_hide->AddDangerousEntity(m_player);
    float& goalDistance = m_pathFinder->GetState().distGoal;
    const float saved = goalDistance;
    // The path finder's goal distance is changed only for the attack agent's run, scaled by the
    // world's one-meter unit, and restored right after, so the path finder's other users keep
    // their own.
    goalDistance = kAttackGoalDistance * Tavo::GetOneMeter();
    const bool fought = RunAgent(GetActionClass(), m_skirmhold);
    goalDistance = saved;
    // When the attack agent fails, the soldier hides instead; the hide agent's result is not used,
    // and Attack answers true.
    if (!fought) RunAgent(GetActionClass(), m_hide);
    return true;
}
