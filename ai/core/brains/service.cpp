/*
 * Base service: Init passes every non-"Class" child to ReadParam, which refuses all of them, and
 * Update does nothing.
 */
#include "ai/core/brains/service.h"

#include "ai/core/brains/brain_component.h"

namespace Tavo {

bool CService::Init(CXmlNode* node) { return ConfigureFromChildren(*this, node); }
bool CService::ReadParam(CXmlNode*) { return false; }
void CService::Update() {}

}  // namespace Tavo
