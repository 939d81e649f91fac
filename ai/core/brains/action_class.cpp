/*
 * An action set holds one slot per action class registered when the set is built, and each slot is
 * indexed by its descriptor's index. CreateAction fills or replaces a slot. ClearActions lowers
 * every set flag but keeps the values. CopyFrom moves only the set actions of another set into
 * slots that already hold an action.
 */
#include "ai/core/brains/action.h"

#include "ai/core/memory/ai_memory.h"

namespace Tavo {

CActionClass::CActionClass() {
    const int count = CActionDescriptor::GetCount();
    if (count <= 0) return;
    m_actions = AiAllocArray<CAction*>(static_cast<std::size_t>(count));
    // If allocation fails, the count stays 0 and every lookup or creation returns null.
    if (m_actions != nullptr) m_count = count;
}

CActionClass::~CActionClass() {
    for (int i = 0; i < m_count; ++i) delete m_actions[i];
    AiFree(m_actions);
}

CAction* CActionClass::GetAction(const CActionDescriptor* descriptor) const {
    if (descriptor == nullptr) return nullptr;
    const int index = descriptor->GetIndex();
    return (index >= 0 && index < m_count) ? m_actions[index] : nullptr;
}

CAction* CActionClass::CreateAction(const CActionDescriptor* descriptor) {
    if (descriptor == nullptr) return nullptr;
    const int index = descriptor->GetIndex();
    if (index < 0 || index >= m_count || descriptor->GetCreator() == nullptr) return nullptr;
    CAction* action = descriptor->GetCreator()(this);
    if (action == nullptr) return nullptr;
    // The old action is deleted only after its replacement exists, so a failing creator leaves the
    // slot as it was.
    delete m_actions[index];
    m_actions[index] = action;
    return action;
}

void CActionClass::ClearActions() {
    for (int i = 0; i < m_count; ++i) {
        if (m_actions[i] != nullptr) m_actions[i]->SetFlag(false);
    }
}

void CActionClass::CopyFrom(const CActionClass& other) {
    // Taking the smaller count keeps sets built at different registry sizes in range; with counts
    // 10 and 12, only slots 0 to 9 are copied.
    const int count = m_count < other.m_count ? m_count : other.m_count;
    for (int i = 0; i < count; ++i) {
        const CAction* source = other.m_actions[i];
        // Copying never creates an action, so a slot this set never filled ignores the source.
        if (source == nullptr || !source->IsSet() || m_actions[i] == nullptr) continue;
        m_actions[i]->CopyFrom(*source);
        m_actions[i]->SetFlag(true);
    }
}

}  // namespace Tavo
