/*
 * The agent base takes its own action set from CreateActionSetLike, so the brain's action set must
 * exist first, and it deletes that set when destroyed.
 */
#include "ai/core/brains/agent.h"

#include "ai/core/brains/action.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"

namespace Tavo {

CAgent::CAgent(CBrain* brain) : m_actions(CreateActionSetLike(brain)), m_brain(brain) {}

CAgent::~CAgent() { delete m_actions; }

bool CAgent::Init(CXmlNode* node) { return ConfigureFromChildren(*this, node); }
bool CAgent::ReadParam(CXmlNode*) { return false; }
bool CAgent::Update() { return true; }

}  // namespace Tavo
