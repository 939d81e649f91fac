/*
 * Drives an entity along a route from the world's path-way manager, one waypoint at a time. Init
 * binds the brain's path finder, the manager and the move actions, and ReadParam picks the route
 * through SetPathWay. Each Think then either moves towards the current waypoint, copying the path
 * finder's actions and adding a speed chosen by the waypoint's gait, or, once arrived, runs that
 * waypoint's two-word script over as many thinks as it needs. The script flags and the leg flag
 * carry state from think to think, and Reset clears them.
 */
#include "ai/agents/path_way_agent.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/action.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/services/path_way.h"
#include "ai/services/path_way_manager.h"

namespace Tavo {
namespace {

CAgent* CreatePathWayAgent(CBrain* brain) { return new CPathWayAgent(brain); }

const CAgentDescriptor gDescriptor("CPathWayAgent", CreatePathWayAgent);

// Null when there is no world; Init fails on a null result.
CPathWayManager* WorldPathWays() {
    CWorld* world = GetWorld();
    return world != nullptr ? static_cast<CPathWayManager*>(world->FindGlobalService(&CPathWayManager::Descriptor()))
                            : nullptr;
}

// One byte beyond the longest accepted word, for the terminator, so a 15-character word fits
// exactly.
constexpr int kWordBuffer = CPathWayAgent::kMaxScriptWord + 1;

// The next blank-separated word of `text` into `word`; false at the end of
// the text or for a word too long for the buffer.
bool NextWord(const char*& text, char (&word)[kWordBuffer], bool& tooLong) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    if (*text == '\0') return false;
    std::size_t length = 0;
    while (text[length] != '\0' && text[length] != ' ' && text[length] != '\t' && text[length] != '\r' &&
           text[length] != '\n') {
        ++length;
    }
    // An over-long word is still consumed from the text but not copied, so `word` keeps its
    // earlier contents; a 16-character word sets tooLong and answers false.
    tooLong = length > static_cast<std::size_t>(CPathWayAgent::kMaxScriptWord);
    if (!tooLong) {
        std::memcpy(word, text, length);
        word[length] = '\0';
    }
    text += length;
    return !tooLong;
}

}  // namespace

const CAgentDescriptor& CPathWayAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CPathWayAgent::GetClass() const { return &gDescriptor; }

bool CPathWayAgent::Init(CXmlNode* node) {
    // The script flags are cleared before the null check, so even a failed Init leaves no command
    // half-run.
    m_pausing = m_rotating = m_orienting = false;
    m_pauseEnd = m_rotateHeading = m_orientHeading = 0.0f;
    if (node == nullptr) return false;
    m_pathFinder = FindBrainPathFinder(GetBrain());
    // The manager must be found before ConfigureFromChildren, since ReadParam looks routes up
    // through it.
    m_manager = WorldPathWays();
    if (!HasPathFinder() || !HasPathWayManager()) return false;
    if (!ConfigureFromChildren(*this, node)) return false;
    // Resetting after configuration puts the agent on the first waypoint even when the configured
    // route was already set, because SetPathWay skips a route it already holds.
    Reset();
    // The path finder's own speed and acceleration actions, read later as caps on what this agent
    // asks for.
    m_finderSpeed = ActionOf<CActionSpeed>(m_pathFinder->GetActionClass());
    m_finderAcceleration = ActionOf<CActionAcceleration>(m_pathFinder->GetActionClass());
    m_speed = ActionOf<CActionSpeed>(GetActionClass());
    m_acceleration = ActionOf<CActionAcceleration>(GetActionClass());
    m_rotate = ActionOf<CActionRotate>(GetActionClass());
    m_steering = ActionOf<CActionSteering>(GetActionClass());
    m_crouch = ActionOf<CActionCrouch>(GetActionClass());
    m_jump = ActionOf<CActionJump>(GetActionClass());
    if (!HasMoveActions()) return false;
    m_maxSpeed = AttributeOf<CEntityMaxSpeed>(GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr);
    return true;
}

bool CPathWayAgent::ReadParam(CXmlNode* node) {
    // Only the PathWayName tag is understood; an unknown route name fails the parameter and leaves
    // the current route in place.
    if (node == nullptr || !AsciiEqualNoCase(node->GetTag(), "PathWayName") || m_manager == nullptr) return false;
    auto* pathWay = static_cast<CPathWay*>(m_manager->Find(node->GetValue()));
    if (pathWay == nullptr) return false;
    SetPathWay(pathWay);
    return true;
}

void CPathWayAgent::Reset() {
    m_current = 0;
    m_atWaypoint = m_finished = m_pausing = m_rotating = m_orienting = false;
    m_legStarted = false;
}

void CPathWayAgent::NextWaypoint() {
    m_atWaypoint = false;
    m_legStarted = false;
    // With 3 waypoints, leaving index 2 gives 3. On a cyclic route that wraps to 0; otherwise the
    // index stays at 3 and only m_finished guards it.
    if (++m_current >= m_pathWay->GetCount()) {
        if (m_pathWay->IsCyclic()) {
            m_current = 0;
        } else {
            m_finished = true;
        }
    }
}

bool CPathWayAgent::Update() {
    Reset();
    return false;
}

void CPathWayAgent::SetPathWay(CPathWay* pathWay) {
    if (pathWay == m_pathWay) return;
    m_pathWay = pathWay;
    Reset();
}

bool CPathWayAgent::Prepare() { return m_pathWay != nullptr && m_pathWay->GetCount() >= 1; }

bool CPathWayAgent::HasPathFinder() const { return m_pathFinder != nullptr; }
bool CPathWayAgent::HasPathWayManager() const { return m_manager != nullptr; }

bool CPathWayAgent::HasMoveActions() const {
    // Each pair is an exclusive or: with both speed and acceleration actions, or with neither,
    // Init fails.
    return ((m_speed != nullptr) != (m_acceleration != nullptr)) && ((m_rotate != nullptr) != (m_steering != nullptr));
}

void CPathWayAgent::Think() { ThinkStep(); }

bool CPathWayAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    // Cleared first on every think, so a finished route or a failed step leaves no action from the
    // previous frame.
    if (actions != nullptr) actions->ClearActions();
    if (m_finished) return true;
    if (m_current < 0 || m_pathWay == nullptr || m_pathFinder == nullptr) return false;
    const CWaypoint* waypoint = m_pathWay->GetWaypoint(m_current);
    if (waypoint == nullptr) return false;
    // Arrival is noted on one think and the script runs from the next; the waypoint changes only
    // once RunScript reports the script done.
    if (m_atWaypoint) {
        if (RunScript(m_current)) NextWaypoint();
        return true;
    }
    // The blocked-way watch restarts once per leg, not once per think, so blocking is judged from
    // the leg's start.
    if (!m_legStarted) {
        m_way.Restart(*m_pathFinder);
        m_legStarted = true;
    }
    if (!m_pathFinder->FindNextMove(waypoint->position)) return false;
    CopyPathFinderActions(actions, *m_pathFinder);
    if (m_pathFinder->IsArrived()) {
        m_atWaypoint = true;
        return true;
    }
    if (m_way.IsBlocked(*m_pathFinder, AgentFrameStart())) {
        // Something the graph does not hold stands in the way: the patrol
        // goes on with the next waypoint, this one's script unrun.
        ++m_givenUp;
        NextWaypoint();
        StandStill();
        return true;
    }
    CEntity* entity = GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
    // Without a max-speed attribute the speed is six times GetOneMeter. A walk waypoint quarters
    // it, e.g. 6 becomes 1.5; crouch and jump only raise their action and keep the speed.
    float s = m_maxSpeed != nullptr ? m_maxSpeed->value : 6.0f * GetOneMeter();
    if (std::strcmp(waypoint->move, "walk") == 0) {
        s *= 0.25f;
    } else if (std::strcmp(waypoint->move, "crouch") == 0 && m_crouch != nullptr) {
        m_crouch->crouch = 1;
        m_crouch->SetFlag(true);
    } else if (std::strcmp(waypoint->move, "jump") == 0 && m_jump != nullptr) {
        m_jump->jump = 1;
        m_jump->SetFlag(true);
    }
    if (m_speed != nullptr) {
        if (m_finderSpeed != nullptr && m_finderSpeed->speed < s) s = m_finderSpeed->speed;
        m_speed->speed = s;
        m_speed->SetFlag(true);
    }
    // Hysteresis around s: with s = 4, above 4.2 it brakes at -1, from 3.8 to 4.2 it holds at 0,
    // and below 3.8 it takes the path finder's acceleration capped at 1.
    if (m_acceleration != nullptr && entity != nullptr) {
        const float v = entity->GetSpeed();
        if (v > 1.05f * s) {
            m_acceleration->acceleration = -1.0f;
            m_acceleration->SetFlag(true);
        } else if (v >= 0.95f * s) {
            m_acceleration->acceleration = 0.0f;
            m_acceleration->SetFlag(true);
        } else if (m_finderAcceleration != nullptr) {
            m_acceleration->acceleration = m_finderAcceleration->acceleration >= 1.0f ? 1.0f
                                                                                       : m_finderAcceleration->acceleration;
            m_acceleration->SetFlag(true);
        }
    }
    return true;
}

void CPathWayAgent::StandStill() {
    if (m_speed != nullptr) {
        m_speed->speed = 0.0f;
        m_speed->SetFlag(true);
    }
    CEntity* entity = GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
    if (m_acceleration != nullptr && entity != nullptr) {
        // The acceleration pulls the speed towards 0.05 of GetOneMeter: -1 above it, +1 below it,
        // 0 exactly at it.
        const float hold = 0.05f * GetOneMeter();
        const float v = entity->GetSpeed();
        m_acceleration->acceleration = v > hold ? -1.0f : (v < hold ? 1.0f : 0.0f);
        m_acceleration->SetFlag(true);
    }
}

bool CPathWayAgent::Turn(float target) {
    CEntity* entity = GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
    const float heading = entity != nullptr ? entity->GetAngles().y : 0.0f;
    // Already within 3 degrees, e.g. heading 88 and target 90: nothing is steered and the turn
    // reports done.
    if (std::fabs(WrapDegrees(target - heading)) <= 3.0f) return false;
    StandStill();
    SteerTowards(m_rotate, m_steering, target, heading);
    return true;
}

bool CPathWayAgent::RunScript(std::int32_t index) {
    const CWaypoint* waypoint = m_pathWay != nullptr ? m_pathWay->GetWaypoint(index) : nullptr;
    if (waypoint == nullptr) return true;
    // Two words at most kMaxScriptWord long each: anything else is no
    // command and the script is done.
    const char* text = waypoint->script;
    char word[kWordBuffer] = {};
    char argument[kWordBuffer] = {};
    bool tooLong = false;
    if (!NextWord(text, word, tooLong) || !NextWord(text, argument, tooLong)) return true;
    // strtod yields 0 for a word that is no number, so "pause abc" is a pause of zero; an overflow
    // such as 1e400 becomes infinity and is caught below.
    const float value = static_cast<float>(std::strtod(argument, nullptr));
    // A turn towards a heading that is no number would never end.
    if (!std::isfinite(value)) return true;
    CEntity* entity = GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
    const float heading = entity != nullptr ? entity->GetAngles().y : 0.0f;
    const float now = AgentFrameStart();
    if (std::strcmp(word, "pause") == 0) {
        if (!m_pausing) {
            m_pausing = true;
            // The end is fixed on the first call only: at time 10, "pause 2" holds the entity
            // still until 12.
            m_pauseEnd = now + value;
        }
        if (m_pauseEnd <= now) {
            m_pausing = false;
        } else {
            StandStill();
        }
    } else if (std::strcmp(word, "rotate") == 0) {
        if (!m_rotating) {
            // rotate is relative to the heading when the command starts, taken once; orient below
            // takes an absolute heading.
            m_rotateHeading = WrapDegrees(heading + value);
            m_rotating = true;
        }
        m_rotating = Turn(m_rotateHeading);
    } else if (std::strcmp(word, "orient") == 0) {
        if (!m_orienting) {
            m_orientHeading = WrapDegrees(value);
            m_orienting = true;
        }
        m_orienting = Turn(m_orientHeading);
    }
    return !m_pausing && !m_rotating && !m_orienting;
}

}  // namespace Tavo
