/*
 * Gives each agent and path finder its own action set of the brain's action class, built through
 * that class's creator. A path finder also gets one constraint slot per constraint class
 * registered at construction, filled on first selection. Base Init sends every child except
 * "Class" to ReadParam, and base ReadParam refuses all of them, so a base component accepts only
 * an empty definition.
 */
#include "ai/core/agent.h"

#include "ai/core/action.h"
#include "ai/core/brain.h"
#include "ai/core/ai_memory.h"
#include "ai/core/brain_component.h"
#include "ai/core/constraint.h"
#include "ai/core/path_finder_interface.h"
#include "ai/core/service.h"

namespace Tavo {

namespace {

// A new action set of the same class as the brain's, or null.
CActionClass* MakeSetLike(const CBrain* brain) {
    // Null when the brain, its action set or the set's creator is missing; the component then has
    // no set of its own.
    if (brain == nullptr || brain->GetActionClass() == nullptr) return nullptr;
    const CActionClassDescriptor* cls = brain->GetActionClass()->GetClass();
    if (cls == nullptr || cls->GetCreator() == nullptr) return nullptr;
    return cls->GetCreator()();
}

}  // namespace

CAgent::CAgent(CBrain* brain) : m_actions(MakeSetLike(brain)), m_brain(brain) {}

CAgent::~CAgent() { delete m_actions; }

bool CAgent::Init(CXmlNode* node) { return ConfigureFromChildren(*this, node); }
bool CAgent::ReadParam(CXmlNode*) { return false; }
bool CAgent::Update() { return true; }

bool CService::Init(CXmlNode* node) { return ConfigureFromChildren(*this, node); }
bool CService::ReadParam(CXmlNode*) { return false; }
void CService::Update() {}

namespace {
const CServiceDescriptor gPathFinderInterface("IPathFinder", nullptr);
}  // namespace

const CServiceDescriptor& IPathFinder::Descriptor() { return gPathFinderInterface; }

IPathFinder::IPathFinder(CBrain* brain) : CService(brain), m_actions(MakeSetLike(brain)) {
    const int count = CConstraintDescriptor::GetCount();
    if (count > 0) {
        // The slot count is fixed here, so a constraint class registered later gets an index past
        // the count and SetConstraint refuses it.
        m_constraints = AiAllocArray<CConstraint*>(static_cast<std::size_t>(count));
        if (m_constraints != nullptr) m_constraintCount = count;
    }
}

IPathFinder::~IPathFinder() {
    delete m_actions;
    // Every constraint that SetConstraint created is owned by this finder and deleted here.
    for (int i = 0; i < m_constraintCount; ++i) delete m_constraints[i];
    AiFree(m_constraints);
}

bool IPathFinder::SetConstraint(const CConstraintDescriptor* descriptor) {
    if (descriptor == nullptr) return false;
    const int index = descriptor->GetIndex();
    if (index < 0 || index >= m_constraintCount) return false;
    // A constraint is created on its first selection and reused after that, so selecting a class
    // again returns the same object.
    if (m_constraints[index] == nullptr) {
        if (descriptor->GetCreator() == nullptr) return false;
        m_constraints[index] = descriptor->GetCreator()();
        if (m_constraints[index] == nullptr) return false;
    }
    m_current = m_constraints[index];
    return true;
}

}  // namespace Tavo
