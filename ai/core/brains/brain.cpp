/*
 * Builds a brain's components from its definition. The constructor sizes the agent and service
 * arrays by the number of registered classes and creates the brain's action set. Init creates each
 * "Service" and "Agent" child by class, then passes the remaining children to ReadParam. ThinkWith
 * runs one agent and copies its set actions into the brain's set.
 */
#include "ai/core/brains/brain.h"

#include "ai/core/brains/action.h"
#include "ai/core/brains/agent.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/service.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

// If the count is zero or allocation fails, the capacity stays 0, so any component that is then
// created finds no room.
template <class T>
void AllocateSlots(T**& array, int& capacity, int count) {
    if (count <= 0) return;
    array = AiAllocArray<T*>(static_cast<std::size_t>(count));
    if (array != nullptr) capacity = count;
}

enum class Placed { Stored, Dropped, NoRoom };

// Creates one component from its definition; a missing class, a missing
// creator or a failing Init drops it silently.
template <class Component, class Descriptor>
Placed CreateComponent(CBrain* brain, CXmlNode* definition, Component** array, int& count,
                       int capacity) {
    // The "Class" attribute selects the descriptor; an unknown class is dropped, not refused.
    const Descriptor* descriptor = Descriptor::Find(definition->GetAttribute("Class"));
    if (descriptor == nullptr || descriptor->GetCreator() == nullptr) return Placed::Dropped;
    Component* component = descriptor->GetCreator()(brain);
    if (component == nullptr) return Placed::Dropped;
    if (!component->Init(definition)) {
        delete component;
        return Placed::Dropped;
    }
    // Room is checked only after a successful Init, so a component that does not fit is built,
    // configured and then deleted.
    if (count >= capacity) {
        delete component;
        return Placed::NoRoom;
    }
    array[count++] = component;
    return Placed::Stored;
}

}  // namespace

// With no action class or no creator, m_actions stays null and Init refuses the brain.
CBrain::CBrain(CEntity* entity, const CActionClassDescriptor* actionClass) : m_entity(entity) {
    AllocateSlots(m_agents, m_agentCapacity, CAgentDescriptor::GetCount());
    AllocateSlots(m_services, m_serviceCapacity, CServiceDescriptor::GetCount());
    if (actionClass != nullptr && actionClass->GetCreator() != nullptr) {
        m_actions = actionClass->GetCreator()();
    }
}

CBrain::~CBrain() {
    delete m_actions;
    for (int i = 0; i < m_agentCount; ++i) delete m_agents[i];
    for (int i = 0; i < m_serviceCount; ++i) delete m_services[i];
    AiFree(m_agents);
    AiFree(m_services);
}

bool CBrain::Init(CXmlNode* node) {
    if (m_actions == nullptr) return false;
    if (node == nullptr) return true;
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) {
        CXmlNode* child = node->GetChild(i);
        Placed placed = Placed::Dropped;
        if (AsciiEqualNoCase(child->GetTag(), "Service")) {
            placed = CreateComponent<CService, CServiceDescriptor>(this, child, m_services,
                                                                   m_serviceCount, m_serviceCapacity);
        } else if (AsciiEqualNoCase(child->GetTag(), "Agent")) {
            placed = CreateComponent<CAgent, CAgentDescriptor>(this, child, m_agents, m_agentCount,
                                                               m_agentCapacity);
        }
        // Only running out of slots fails the brain. Dropped components are skipped, so with five
        // agent classes registered, a sixth accepted agent fails Init.
        if (placed == Placed::NoRoom) return false;
    }
    // Parameters are read after every component exists. Tags are compared without case, so "agent"
    // is skipped here too.
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) {
        CXmlNode* child = node->GetChild(i);
        const char* tag = child->GetTag();
        if (AsciiEqualNoCase(tag, "Class") || AsciiEqualNoCase(tag, "Service") ||
            AsciiEqualNoCase(tag, "Agent")) {
            continue;
        }
        if (!ReadParam(child)) return false;
    }
    return true;
}

bool CBrain::ReadParam(CXmlNode*) { return false; }

void CBrain::UpdateComponents() {
    // Services update before agents, so agents see this tick's service state.
    for (int i = 0; i < m_serviceCount; ++i) m_services[i]->Update();
    for (int i = 0; i < m_agentCount; ++i) m_agents[i]->Update();
}

CAgent* CBrain::FindAgent(const CAgentDescriptor* descriptor) const {
    for (int i = 0; i < m_agentCount; ++i) {
        // Agents match their exact class, while FindService also accepts subclasses through
        // IsKindOf.
        if (m_agents[i]->GetClass() == descriptor) return m_agents[i];
    }
    return nullptr;
}

CService* CBrain::FindService(const CServiceDescriptor* descriptor) const {
    for (int i = 0; i < m_serviceCount; ++i) {
        if (IsKindOf(m_services[i]->GetClass(), descriptor)) return m_services[i];
    }
    return nullptr;
}

CAgent* CBrain::GetAgent(int index) const {
    return (index >= 0 && index < m_agentCount) ? m_agents[index] : nullptr;
}

CService* CBrain::GetService(int index) const {
    return (index >= 0 && index < m_serviceCount) ? m_services[index] : nullptr;
}

CActionClass* CreateActionSetLike(const CBrain* brain) {
    if (brain == nullptr || brain->GetActionClass() == nullptr) return nullptr;
    const CActionClassDescriptor* cls = brain->GetActionClass()->GetClass();
    if (cls == nullptr || cls->GetCreator() == nullptr) return nullptr;
    return cls->GetCreator()();
}

int CBrain::ThinkWith(CAgent* agent) {
    // The brain's set is cleared even when Prepare fails, so a 0 answer leaves no stale action
    // behind.
    if (m_actions != nullptr) m_actions->ClearActions();
    if (agent == nullptr || !agent->Prepare()) return 0;
    agent->Think();
    if (m_actions != nullptr && agent->GetActionClass() != nullptr) {
        // Only the agent's set actions are copied; the brain's other slots stay cleared.
        m_actions->CopyFrom(*agent->GetActionClass());
    }
    return 1;
}

}  // namespace Tavo
