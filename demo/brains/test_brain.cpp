/*
 * Runs the test mode's soldier. Init sets the default visibility distance before the base init, so
 * a value read during that init replaces it, and then arms the first-call flag. On the first Think
 * the brain finds its test agent and moves the soldier to the agent's starting point. Every Think
 * after that draws the probes, clears the brain's actions, lets the agent prepare and step, and
 * copies the agent's actions into the brain's own.
 */
#include "demo/brains/test_brain.h"

#include "ai/agents/agent_support.h"
#include "ai/core/brains/action.h"
#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "demo/agents/test_agent.h"
#include "demo/ai_classes/demo_class_registrations.h"

using Tavo::CVec3;

namespace {

// The probes look through the level's dynamic shapes.
constexpr int kProbeKind = 1;
// A ray that stops before this fraction of its length hit something.
constexpr float kHitFraction = 0.99f;

// Red marks a blocked or hit probe and green a clear one; blue is always 0 here.
void Line(const CVec3& from, const CVec3& to, bool red) {
    Tavo::DrawDebugLine(from, to, red ? 255 : 0, red ? 0 : 255, 0);
}

}  // namespace

const Tavo::CBrainDescriptor* CTestBrain::GetClass() const { return &TestBrainDescriptor(); }

Tavo::CBrain* CTestBrain::Create(Tavo::CEntity* entity, const Tavo::CActionClassDescriptor* actionClass) {
    return new CTestBrain(entity, actionClass);
}

bool CTestBrain::Init(Tavo::CXmlNode* node) {
    m_visibilityDistance = kDefaultVisibilityDistance;
    if (!Tavo::CBrain::Init(node)) return false;
    m_firstCall = 1;
    return true;
}

bool CTestBrain::ReadParam(Tavo::CXmlNode* node) {
    if (node == nullptr || !Tavo::AsciiEqualNoCase(node->GetTag(), "VisibilityDistance")) return false;
    // Any other tag, or a null node, is not this brain's parameter and answers false.
    return Tavo::ReadFiniteReal(node->GetValue(), 1.0f, m_visibilityDistance);
}

void CTestBrain::DrawProbes() {
    Tavo::CEntity* own = GetEntity();
    const float oneMeter = Tavo::GetOneMeter();
    const CVec3 p = own->GetPosition();
    // f lies m_visibilityDistance metres ahead along the facing direction; with the default 10 and
    // a OneMeter of 100, it is 1000 units ahead of p.
    const CVec3 f = Tavo::Vec3Add(p, Tavo::Vec3Scale(own->GetDirection(), m_visibilityDistance * oneMeter));
    const CVec3 up(0.0f, oneMeter, 0.0f);

    const bool visible = Tavo::IsSegmentClear(p, f, own, kProbeKind);
    // The segment test's line is drawn one metre higher, so the ray's line drawn at p does not
    // cover it.
    Line(Tavo::Vec3Add(p, up), Tavo::Vec3Add(f, up), !visible);

    const Tavo::CRayHit forward = Tavo::RayCast(p, f, own, kProbeKind);
    // A fraction under 0.99 means the ray stopped short of f; the hit's normal is then drawn one
    // metre long in yellow.
    const bool hit = forward.fraction < kHitFraction;
    if (hit) {
        Tavo::DrawDebugLine(forward.point, Tavo::Vec3Add(forward.point, Tavo::Vec3Scale(forward.normal, oneMeter)), 255,
                            255, 0);
    }
    Line(p, f, hit);
    Tavo::DrawDebugCross(f, hit ? 255 : 0, hit ? 0 : 255, 0);

    // The ground probe runs two metres straight down from p.
    const CVec3 ground = Tavo::Vec3Subtract(p, Tavo::Vec3Scale(up, 2.0f));
    Line(p, ground, Tavo::RayCast(p, ground, own, kProbeKind).fraction < kHitFraction);

    Tavo::DrawDebugCross(CVec3(150.0f, 52.0f, -776.0f), 0, 0, 255);
    Tavo::DrawDebugCross(CVec3(150.0f, 166.0f, -776.0f), 255, 0, 0);
}

int CTestBrain::Think() {
    Tavo::CEntity* own = GetEntity();
    if (own == nullptr) return 0;
    if (m_firstCall != 0) {
        // The agent is looked up on the first think, not in Init. Without one the brain answers 0,
        // and m_firstCall stays set, so the lookup is tried again on the next think.
        m_agent = static_cast<CTestAgent*>(FindAgent(&TestAgentDescriptor()));
        if (m_agent == nullptr) return 0;
        own->position = m_agent->GetStartingPoint();
        Tavo::AiNotifyEntityMoved(own);
        m_firstCall = 0;
    }
    DrawProbes();
    // Actions are cleared before the agent runs, so a think whose Prepare fails leaves the brain
    // with no actions.
    if (Tavo::CActionClass* actions = GetActionClass()) actions->ClearActions();
    if (!m_agent->Prepare()) return 0;
    m_agent->ThinkStep();
    // The agent's actions are copied only when both action classes exist; the answer is 1 either
    // way.
    if (GetActionClass() != nullptr && m_agent->GetActionClass() != nullptr) {
        GetActionClass()->CopyFrom(*m_agent->GetActionClass());
    }
    return 1;
}
