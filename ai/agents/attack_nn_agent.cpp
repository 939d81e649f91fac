/*
 * Drives a close-combat agent from a neural net. Each think, ThinkStep clears the actions and
 * encodes the target's distance band and the side the agent stands on as one-hot net inputs. It
 * then evaluates the net and takes the largest side output and the largest band output as its
 * choices. ComputeGoal turns those choices into a point beside the target. The agent walks there
 * directly (MoveTo, TurnHead) when the entity manager reports a clear line of sight, and through
 * the path finder otherwise. Init must find every service, action and attribute, and Prepare must
 * pick a target and fetch the net's buffers, before ThinkStep acts.
 */
#include "ai/agents/attack_nn_agent.h"

#include <cmath>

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
#include "ai/pathfinding/perception/entity_manager.h"
#include "ai/services/neural_layer.h"
#include "ai/services/neural_net.h"
#include "ai/services/neural_net_manager.h"

namespace Tavo {
namespace {

CAgent* CreateAttackNNAgent(CBrain* brain) { return new CAttackNNAgent(brain); }

// Registered under "CAttackNNAgent"; the registry builds agents through this factory.
const CAgentDescriptor gDescriptor("CAttackNNAgent", CreateAttackNNAgent);

// Ignores height: only x and z count.
float FlatDistance(const CVec3& a, const CVec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Heading in degrees of the vector's horizontal part.
float FlatHeading(const CVec3& v) { return DirectionToAngles(CVec3(v.x, 0.0f, v.z)).y; }

// The first index of the largest of n values.
std::int32_t ArgMax(const float* values, std::int32_t n) {
    std::int32_t best = 0;
    for (std::int32_t i = 1; i < n; ++i) {
        if (values[i] > values[best]) best = i;
    }
    return best;
}

}  // namespace

const CAgentDescriptor& CAttackNNAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CAttackNNAgent::GetClass() const { return &gDescriptor; }

CEntity* CAttackNNAgent::OwnEntity() const { return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr; }

bool CAttackNNAgent::Init(CXmlNode* node) {
    m_goal = CVec3();
    m_sideChoice = m_bandChoice = -1;
    m_band = m_side = 0;
    m_atGoal = false;
    // A far-off sentinel, so the first real goal counts as moved and the walking direction is
    // decided then.
    m_lastGoal = CVec3(-10000.0f, -10000.0f, -10000.0f);
    m_backwards = false;
    m_targetToSelf = CVec3();
    m_inputs = nullptr;
    m_outputs = nullptr;
    m_pathFinder = FindBrainPathFinder(GetBrain());
    m_entityManager = FindBrainEntityManager(GetBrain());
    CWorld* world = GetWorld();
    m_netManager = world != nullptr
                       ? static_cast<CNeuralNetManager*>(world->FindGlobalService(&CNeuralNetManager::Descriptor()))
                       : nullptr;
    // Distances are in world units: the defaults are 1, 5 and 10 meters, with half a meter of
    // imprecision.
    const float oneMeter = GetOneMeter();
    m_distanceContact = oneMeter;
    m_distanceClose = 5.0f * oneMeter;
    m_distanceFar = 10.0f * oneMeter;
    m_imprecision = 0.5f * oneMeter;
    m_slowDist = oneMeter;
    m_canWalkBackwards = true;
    m_net = nullptr;
    // The target slot watches the world, so that a target leaving it is
    // never read again.
    if (node == nullptr || !m_target.Allocate(1)) return false;
    // The net manager is looked up before this call because a "StrategyUsed" child is resolved
    // through it while configuring.
    if (!ConfigureFromChildren(*this, node)) return false;
    // Actions and attributes are looked up only after configuration. Any missing one makes the
    // final check fail.
    const CActionClass* actions = GetActionClass();
    m_shoot = ActionOf<CActionShoot>(actions);
    m_headRotate = ActionOf<CActionHeadRotate>(actions);
    m_rotate = ActionOf<CActionRotate>(actions);
    m_steering = ActionOf<CActionSteering>(actions);
    m_speed = ActionOf<CActionSpeed>(actions);
    m_maxSpeed = AttributeOf<CEntityMaxSpeed>(OwnEntity());
    m_width = AttributeOf<CEntityWidth>(OwnEntity());
    return HasPathFinder() && HasEntityManager() && HasNetManager() && HasActions() && HasAttributes();
}

// Distance tags are given in meters and scaled to world units, so "3" becomes three times
// GetOneMeter(). An unknown tag, or a value that fails to read, fails configuration.
bool CAttackNNAgent::ReadParam(CXmlNode* node) {
    const char* value = node != nullptr ? node->GetValue() : nullptr;
    if (value == nullptr) return false;
    const char* tag = node->GetTag();
    const float oneMeter = GetOneMeter();
    if (AsciiEqualNoCase(tag, "DistanceContact")) return ReadFiniteReal(value, oneMeter, m_distanceContact);
    if (AsciiEqualNoCase(tag, "DistanceClose")) return ReadFiniteReal(value, oneMeter, m_distanceClose);
    if (AsciiEqualNoCase(tag, "DistanceFar")) return ReadFiniteReal(value, oneMeter, m_distanceFar);
    if (AsciiEqualNoCase(tag, "ImprecisionDist")) return ReadFiniteReal(value, oneMeter, m_imprecision);
    if (AsciiEqualNoCase(tag, "SlowDist")) return ReadFiniteReal(value, oneMeter, m_slowDist);
    // Only "true" or "false", in any case, are accepted; anything else is an error.
    if (AsciiEqualNoCase(tag, "CanWalkBackwards")) {
        if (AsciiEqualNoCase(value, "true")) {
            m_canWalkBackwards = true;
        } else if (AsciiEqualNoCase(value, "false")) {
            m_canWalkBackwards = false;
        } else {
            return false;
        }
        return true;
    }
    if (AsciiEqualNoCase(tag, "StrategyUsed")) return SetStrategy(value);
    return false;
}

bool CAttackNNAgent::SetStrategy(const char* name) {
    // Without a manager or a name, the lookup is skipped and the call fails.
    auto* net = m_netManager != nullptr && name != nullptr ? static_cast<CNeuralNet*>(m_netManager->Find(name)) : nullptr;
    if (net == nullptr || net->GetLayerCount() < 2) return false;
    // The agent writes 7 inputs and reads 7 outputs: any other net would be
    // read or written out of bounds.
    const CNeuralLayer* input = net->GetLayer(0);
    const CNeuralLayer* output = net->GetLayer(net->GetLayerCount() - 1);
    if (input == nullptr || output == nullptr || input->GetNeuronCount() != kInputs ||
        output->GetNeuronCount() != kOutputs) {
        return false;
    }
    m_net = net;
    // The old net's buffers are dropped. ThinkStep refuses to run until Prepare fetches the new
    // net's buffers.
    m_inputs = nullptr;
    m_outputs = nullptr;
    return true;
}

// A null target leaves the slot empty, since Add refuses null.
void CAttackNNAgent::SetTarget(CEntity* target) {
    m_target.Clear();
    m_target.Add(target);
}

bool CAttackNNAgent::HasPathFinder() const { return m_pathFinder != nullptr; }
bool CAttackNNAgent::HasEntityManager() const { return m_entityManager != nullptr; }
bool CAttackNNAgent::HasNetManager() const { return m_netManager != nullptr; }
// Head rotation is optional. Turning needs either a rotate or a steering action.
bool CAttackNNAgent::HasActions() const {
    return m_shoot != nullptr && (m_rotate != nullptr || m_steering != nullptr) && m_speed != nullptr;
}
bool CAttackNNAgent::HasAttributes() const { return m_maxSpeed != nullptr && m_width != nullptr; }

// The nearest enemy is taken only when the slot is empty. A target that left the world has already
// been dropped by the slot's watch, so the next Prepare picks again.
bool CAttackNNAgent::Prepare() {
    if (GetTarget() == nullptr) {
        CEntity* enemy = m_entityManager != nullptr ? m_entityManager->FindNearestEnemy() : nullptr;
        if (enemy == nullptr) return false;
        SetTarget(enemy);
    }
    if (m_net == nullptr) return false;
    m_inputs = m_net->GetInputs();
    m_outputs = m_net->GetOutputs();
    return m_inputs != nullptr && m_outputs != nullptr;
}

void CAttackNNAgent::Think() { ThinkStep(); }

// Inputs 0 to 2 carry the band and inputs 3 to 6 the side, each as a single 1 on the zeroed array.
// Both use hysteresis: in the gaps between the ranges, the previous band or side is kept.
void CAttackNNAgent::DescribeSituation(const CEntity& own, const CEntity& target) {
    const CVec3& o = own.GetPosition();
    const CVec3& t = target.GetPosition();
    // Standing on the target there is no direction from it: count as in
    // front of it.
    m_targetToSelf = DirectionToAngles(DirectionOrFallback(t, o, target.GetDirection()));
    m_targetToSelf.z = 0.0f;
    // The agent's bearing as seen from the target, relative to where the target faces; 0 is
    // straight ahead of it. A g of 45 lies in no range, so m_side keeps its last value.
    const float g = WrapDegrees(m_targetToSelf.y - target.GetAngles().y);
    if (g >= -30.0f && g <= 30.0f) {
        m_side = 0;
    } else if (g >= 60.0f && g <= 120.0f) {
        m_side = 1;
    } else if (g >= 150.0f || g <= -150.0f) {
        m_side = 2;
    } else if (g >= -120.0f && g <= -60.0f) {
        m_side = 3;
    }
    m_inputs[3 + m_side] = 1.0f;
    const float v = FlatDistance(t, o);
    // With the defaults (contact 1, close 5, far 10, imprecision 0.5): 1.2 gives band 2, 3 keeps
    // the old band, 5.2 gives 1, 7 keeps the old band, and 9.6 gives 0.
    if (v < m_imprecision + m_distanceContact) {
        m_band = 2;
    } else if (v >= m_distanceClose - m_imprecision) {
        if (v < m_distanceClose + m_imprecision) {
            m_band = 1;
        } else if (v >= m_distanceFar - m_imprecision) {
            m_band = 0;
        }
    }
    m_inputs[m_band] = 1.0f;
    m_inContact = v < m_imprecision + m_distanceContact;
    // Fires only in contact, aimed along the agent's facing. ThinkStep re-aims at the target when
    // it sees it.
    m_shoot->fire = m_inContact ? 1 : 0;
    if (m_inContact) m_shoot->direction = own.GetDirection();
    m_shoot->SetFlag(true);
}

bool CAttackNNAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    // Cleared first, so no action from the last think survives an early return.
    if (actions != nullptr) actions->ClearActions();
    CEntity* own = OwnEntity();
    CEntity* target = GetTarget();
    if (own == nullptr || target == nullptr || m_net == nullptr || m_inputs == nullptr || m_outputs == nullptr ||
        !HasActions() || !HasAttributes()) {
        return false;
    }
    // Zeroed because DescribeSituation sets only one band input and one side input.
    for (int i = 0; i < kInputs; ++i) m_inputs[i] = 0.0f;
    DescribeSituation(*own, *target);
    m_net->Evaluate();
    // Outputs 0 to 3 score the sides and outputs 4 to 6 the bands; ties go to the lowest index.
    m_sideChoice = ArgMax(m_outputs, 4);
    m_bandChoice = ArgMax(m_outputs + 4, 3);
    ComputeGoal();
    const CEntityInfo* info = m_entityManager->GetEntityInfo(target);
    // An unknown target counts as hidden. The path finder then plans the way to the goal, and its
    // actions are copied over.
    if (info == nullptr || info->lineOfSightBlocked != 0) {
        if (!m_pathFinder->FindNextMove(m_goal)) return false;
        CopyPathFinderActions(actions, *m_pathFinder);
        return true;
    }
    // Read before MoveTo, which uses it to decide whether the head turns while walking.
    const bool shooting = m_shoot->IsSet() && m_shoot->fire != 0;
    MoveTo(*own, shooting);
    if (shooting) m_shoot->direction = DirectionOrFallback(own->GetPosition(), target->GetPosition(), own->GetDirection());
    return true;
}

void CAttackNNAgent::ComputeGoal() {
    CEntity* target = GetTarget();
    if (target == nullptr) return;
    // Band choice 0 means far, 1 close, and anything else (including -1) contact.
    float d = m_bandChoice == 0 ? m_distanceFar : (m_bandChoice == 1 ? m_distanceClose : m_distanceContact);
    const CVec3 f = target->GetDirection();
    CVec3 offset;
    // Offsets around the target's facing f: side 0 is in front, 2 behind, and 1 and 3 are the two
    // horizontal perpendiculars. For f = (1,0,0), side 1 gives (0,0,-1) and side 3 gives (0,0,1).
    // Side 0 keeps f's height part; the others drop it.
    switch (m_sideChoice) {
        case 0: offset = f; break;
        case 1: offset = CVec3(f.z, 0.0f, -f.x); break;
        case 2: offset = CVec3(-f.x, 0.0f, -f.z); break;
        case 3: offset = CVec3(-f.z, 0.0f, f.x); break;
        default: offset = CVec3(); break;
    }
    const CVec3& t = target->GetPosition();
    // No side: the goal is the target itself, and a cast of no length
    // would ask the host for nothing.
    if (Vec3LengthSquared(offset) > 0.0f) {
        const CRayHit hit = RayCast(t, Vec3Add(t, Vec3Scale(offset, d)), OwnEntity(), 2);
        // A wall before the goal pulls it in, less the agent's width: d 10, fraction 0.6 and width
        // 0.5 give 5.5.
        if (hit.fraction < 0.999f) d = hit.fraction * d - m_width->value;
    }
    m_goal = Vec3Add(t, Vec3Scale(offset, d));
}

// The head turns at most 45 degrees from the body: body 0 and a target bearing of 100 give a head
// heading of 45.
void CAttackNNAgent::TurnHead(const CEntity& own, float towardsTarget) {
    if (m_headRotate == nullptr) return;
    const float body = own.GetAngles().y;
    float turn = WrapDegrees(towardsTarget - body);
    turn = turn > 45.0f ? 45.0f : (turn < -45.0f ? -45.0f : turn);
    m_headRotate->heading = body + turn;
    // Looking at the target: the opposite of the pitch seen from it.
    m_headRotate->pitch = -m_targetToSelf.x;
    m_headRotate->SetFlag(true);
}

void CAttackNNAgent::MoveTo(const CEntity& own, bool shooting) {
    const float body = own.GetAngles().y;
    // The bearing from the agent to the target, which is the opposite of the target-to-agent
    // bearing.
    const float towardsTarget = WrapDegrees(m_targetToSelf.y + 180.0f);
    const CVec3& o = own.GetPosition();
    const float dist = FlatDistance(o, m_goal);
    const float hd = dist > 0.0f ? FlatHeading(Vec3Subtract(m_goal, o)) : body;
    float heading = hd;
    float speed = 0.0f;
    // Hysteresis: the slow zone is entered within m_slowDist but left only beyond twice that once
    // the goal was reached, so the agent does not toggle at the edge.
    if (dist <= m_slowDist || (dist <= 2.0f * m_slowDist && m_atGoal)) {
        TurnHead(own, towardsTarget);
        if (dist > m_imprecision) {
            // Creeps at a quarter of the remaining distance: 0.8 away gives speed 0.2, negative
            // when walking backwards. Within the imprecision, it stops and faces the target.
            speed = m_backwards ? dist * -0.25f : dist * 0.25f;
            heading = m_backwards ? hd + 180.0f : hd;
        } else {
            m_atGoal = true;
            speed = 0.0f;
            heading = towardsTarget;
        }
    } else {
        m_atGoal = false;
        if (m_canWalkBackwards) {
            // The walking direction is re-decided only when the goal has moved (a squared shift
            // above half of GetOneMeter()), so a steady goal keeps it.
            if (Vec3LengthSquared(Vec3Subtract(m_goal, m_lastGoal)) > 0.5f * GetOneMeter()) {
                m_lastGoal = m_goal;
                // Walks backwards when the goal lies more than 135 degrees from the target's
                // bearing, which keeps the target in front.
                m_backwards = std::fabs(WrapDegrees(towardsTarget - hd)) > 135.0f;
            }
        } else {
            m_backwards = false;
        }
        heading = m_backwards ? hd + 180.0f : hd;
        const float max = m_maxSpeed->value;
        // Full speed when facing within 45 degrees of the goal, otherwise a third, so the agent
        // turns before running.
        if (!m_backwards) {
            speed = std::fabs(WrapDegrees(hd - body)) <= 45.0f ? max : max / 3.0f;
        } else {
            // The angle from body to goal bearing, brought into [0, 360]; backing straight means
            // 180. A goal bearing of 90 and a body of -80 give 170, within 45 of 180, so full
            // reverse speed.
            float e = hd - body;
            if (e < 0.0f) e += 360.0f;
            if (e > 360.0f) e -= 360.0f;
            speed = std::fabs(e - 180.0f) <= 45.0f ? -max : -max / 3.0f;
        }
        if (shooting) TurnHead(own, towardsTarget);
    }
    // The rotate or steering action gets the heading. The speed action is written on every path
    // through MoveTo, with 0 when stopping.
    SteerTowards(m_rotate, m_steering, heading, body);
    m_speed->speed = speed;
    m_speed->SetFlag(true);
}

}  // namespace Tavo
