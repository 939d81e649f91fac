/*
 * The path-finder interface registers as "IPathFinder" without a creator. Each finder owns an
 * action set of the brain's class and one constraint slot per registered constraint class. A
 * target-based FindNextMove reduces to the point version through the target's position.
 * SetConstraint creates the object of a class on first use and makes it current.
 */
#include "ai/core/brains/path_finder_interface.h"

#include "ai/core/brains/action.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/constraint.h"
#include "ai/graph/vertex_target.h"

namespace Tavo {

namespace {
const CServiceDescriptor gPathFinderInterface("IPathFinder", nullptr);
}  // namespace

const CServiceDescriptor& IPathFinder::Descriptor() { return gPathFinderInterface; }

IPathFinder::IPathFinder(CBrain* brain) : CService(brain), m_actions(CreateActionSetLike(brain)) {
    const int count = CConstraintDescriptor::GetCount();
    if (count > 0) {
        m_constraints = AiAllocArray<CConstraint*>(static_cast<std::size_t>(count));
        if (m_constraints != nullptr) m_constraintCount = count;
    }
}

IPathFinder::~IPathFinder() {
    delete m_actions;
    for (int i = 0; i < m_constraintCount; ++i) delete m_constraints[i];
    AiFree(m_constraints);
}

bool IPathFinder::FindNextMove(const CVertexTarget& target) {
    const CVec3* position = target.GetPosition();
    // A target without a position answers false without calling the point version, so no move is
    // computed.
    return position != nullptr && FindNextMove(*position);
}

bool IPathFinder::SetConstraint(const CConstraintDescriptor* descriptor) {
    if (descriptor == nullptr) return false;
    const int index = descriptor->GetIndex();
    // Classes registered after construction fall outside the slot range and are refused.
    if (index < 0 || index >= m_constraintCount) return false;
    if (m_constraints[index] == nullptr) {
        if (descriptor->GetCreator() == nullptr) return false;
        // The created object stays in its slot for reuse and is deleted with the finder.
        m_constraints[index] = descriptor->GetCreator()();
        if (m_constraints[index] == nullptr) return false;
    }
    m_current = m_constraints[index];
    return true;
}

}  // namespace Tavo
