/*
 * Drives a test soldier from one command record shared through a function-local static. Init reads
 * the agent's parameters and publishes its DeltaAngle and Speed into the record. Prepare copies
 * the record, and ThinkStep turns that copy into rotate, speed, crouch, head, jump and shoot
 * actions, then applies the face and teleport commands to the entity directly. An agent sees only
 * the changes written before its Prepare.
 */
#include "demo/agents/test_agent.h"

#include "ai/agents/agent_support.h"
#include "ai/core/brains/action.h"
#include "ai/core/brains/brain.h"
#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "demo/ai_classes/demo_class_registrations.h"

// A function-local static, made on first call, so it exists before any agent's Init writes to it,
// whatever the order of static construction.
CTestCommands& TestCommands() {
    static CTestCommands commands;
    return commands;
}

const Tavo::CAgentDescriptor* CTestAgent::GetClass() const { return &TestAgentDescriptor(); }

Tavo::CAgent* CTestAgent::Create(Tavo::CBrain* brain) { return new CTestAgent(brain); }

bool CTestAgent::Init(Tavo::CXmlNode* node) {
    // Defaults are set before the base Init reads the parameters, so a parameter overrides them
    // and a re-initialised agent starts from them again.
    m_deltaAngle = kDefaultDeltaAngle;
    m_speed = Tavo::GetOneMeter();
    m_startingPoint = Tavo::CVec3();
    if (!Tavo::CAgent::Init(node)) return false;
    // Written after the parameters, so the record holds the last initialised agent's values.
    TestCommands().deltaAngle = m_deltaAngle;
    TestCommands().speed = m_speed;
    // Each lookup gives null when the set lacks that action, and ThinkStep skips null ones.
    const Tavo::CActionClass* actions = GetActionClass();
    m_rotate = Tavo::ActionOf<Tavo::CActionRotate>(actions);
    m_speedAction = Tavo::ActionOf<Tavo::CActionSpeed>(actions);
    m_crouch = Tavo::ActionOf<Tavo::CActionCrouch>(actions);
    m_head = Tavo::ActionOf<Tavo::CActionHeadRotate>(actions);
    m_jump = Tavo::ActionOf<Tavo::CActionJump>(actions);
    m_shoot = Tavo::ActionOf<Tavo::CActionShoot>(actions);
    return true;
}

bool CTestAgent::ReadParam(Tavo::CXmlNode* node) {
    if (node == nullptr) return false;
    const char* tag = node->GetTag();
    // The scale multiplies the value read: DeltaAngle stays in degrees, while Speed 2 becomes 2 x
    // OneMeter.
    if (Tavo::AsciiEqualNoCase(tag, "DeltaAngle")) return Tavo::ReadFiniteReal(node->GetValue(), 1.0f, m_deltaAngle);
    if (Tavo::AsciiEqualNoCase(tag, "Speed")) return Tavo::ReadFiniteReal(node->GetValue(), Tavo::GetOneMeter(), m_speed);
    if (Tavo::AsciiEqualNoCase(tag, "StartingPoint")) {
        // Read into a local, so a missing or non-finite coordinate leaves the previous starting
        // point untouched.
        Tavo::CVec3 point;
        if (!Tavo::ReadFiniteReal(node->GetAttribute("x"), 1.0f, point.x) ||
            !Tavo::ReadFiniteReal(node->GetAttribute("y"), 1.0f, point.y) ||
            !Tavo::ReadFiniteReal(node->GetAttribute("z"), 1.0f, point.z)) {
            return false;
        }
        m_startingPoint = point;
        return true;
    }
    return false;
}

bool CTestAgent::Prepare() {
    // A copy, so one think step works from fixed values even if a test changes the shared record
    // in the meantime.
    m_commands = TestCommands();
    return true;
}

bool CTestAgent::ThinkStep() {
    if (Tavo::CActionClass* actions = GetActionClass()) actions->ClearActions();
    Tavo::CEntity* own = GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
    // Without a brain or entity the agent still answers true, with its actions cleared.
    if (own == nullptr) return true;
    if (m_rotate != nullptr) {
        // The turn is relative: turn 1 with DeltaAngle 45 and a current yaw of 10 asks for heading
        // 55, and turn 0 holds the heading.
        m_rotate->heading = m_deltaAngle * m_commands.turn + own->angles.y;
        m_rotate->SetFlag(true);
    }
    if (m_speedAction != nullptr) {
        m_speedAction->speed = m_speed * m_commands.forward;
        m_speedAction->SetFlag(true);
    }
    if (m_crouch != nullptr) {
        m_crouch->crouch = 0;
        m_crouch->SetFlag(true);
    }
    if (m_head != nullptr) {
        // One offset goes on both angles, so an offset of 10 tilts the head and turns it by 10
        // degrees.
        m_head->pitch = own->angles.x + m_commands.headOffset;
        m_head->heading = own->angles.y + m_commands.headOffset;
        m_head->SetFlag(true);
    }
    if (m_jump != nullptr) {
        m_jump->jump = m_commands.jump;
        m_jump->SetFlag(true);
    }
    if (m_shoot != nullptr) {
        m_shoot->direction = own->direction;
        m_shoot->fire = m_commands.shoot;
        m_shoot->SetFlag(true);
    }
    if (m_commands.faceZero != 0 || m_commands.faceNinety != 0) {
        // faceZero wins when both face commands are set, and the notify call tells the AI world
        // about the new yaw.
        own->angles.y = m_commands.faceZero != 0 ? 0.0f : 90.0f;
        Tavo::AiNotifyEntityTurned(own);
    }
    if (m_commands.teleport != 0) {
        // This repeats on every step while teleport stays set, which keeps the soldier pinned to
        // its starting point.
        own->position = m_startingPoint;
        Tavo::AiNotifyEntityMoved(own);
    }
    return true;
}
