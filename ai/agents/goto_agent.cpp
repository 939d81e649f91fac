/*
 * Drives its entity toward one owner-set destination through the brain's path finder and records
 * whether it got there. Each think clears the frame's actions, asks for the next move toward the
 * destination and copies the path finder's actions.
 */
#include "ai/agents/goto_agent.h"

#include "ai/core/brains/action.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/entities/entity.h"
#include "ai/core/brains/path_finder_interface.h"

namespace Tavo {
namespace {

CAgent* CreateGotoAgent(CBrain* brain) { return new CGotoAgent(brain); }

const CAgentDescriptor gDescriptor("CGotoAgent", CreateGotoAgent);

}  // namespace

const CAgentDescriptor& CGotoAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CGotoAgent::GetClass() const { return &gDescriptor; }

bool CGotoAgent::Init(CXmlNode* node) {
    if (!ConfigureFromChildren(*this, node)) return false;
    m_pathFinder = FindBrainPathFinder(GetBrain());
    // The destination is reset after configuration, so it stays at the origin until the owner sets
    // one.
    m_destination = CVec3();
    m_reached = false;
    return HasPathFinder();
}

bool CGotoAgent::ReadParam(CXmlNode*) { return false; }

bool CGotoAgent::Prepare() { return true; }

bool CGotoAgent::HasPathFinder() const { return m_pathFinder != nullptr; }

void CGotoAgent::Think() { ThinkStep(); }

bool CGotoAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    if (actions != nullptr) actions->ClearActions();
    if (m_pathFinder == nullptr) return false;
    if (!m_pathFinder->FindNextMove(m_destination)) {
        // A failed search also clears arrival, so IsReached never keeps a success from an earlier
        // think.
        m_reached = false;
        return false;
    }
    CopyPathFinderActions(actions, *m_pathFinder);
    m_reached = m_pathFinder->IsArrived();
    // On arrival the path finder sets no action, which would let the
    // entity coast past its goal: the agent brakes it.
    if (m_reached && actions != nullptr) StopEntity(*actions, GetBrain());
    return true;
}

}  // namespace Tavo
