/*
 * Creates, configures and destroys AI entities, and keeps each entity's attribute slots and team
 * list. CreateEntity checks the engine, world and pool, then picks a name and builds the entity
 * through the descriptor named by the tree's Class attribute. It runs Init, then creates and
 * initialises a brain when the tree's Brain child names a known class, and only after that inserts
 * the entity into the global pool. DestroyEntity undoes this in reverse: out of the world, out of
 * the pool, then delete. Team membership is recorded on both sides.
 */
#include "ai/core/entities/entity.h"

#include <cstdio>
#include <cstring>

#include "ai/core/brains/action.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/brains/brain.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

// Source of the generated names _0, _1, and so on; only ResetGeneratedEntityNames sets it back.
int gUnnamedCounter = 0;

}  // namespace

CEntity::CEntity(const char* name, void* hostData) : m_hostData(hostData) {
    // Truncated to kMaxNameLength characters; CreateEntity rejects longer names before they reach
    // here.
    m_name = AiStrNDup(name != nullptr ? name : "none", kMaxNameLength);
    const int count = CAttributeDescriptor::GetCount();
    if (count > 0) {
        m_attributes = AiAllocArray<CEntityAttribute*>(static_cast<std::size_t>(count));
        // If the array cannot be allocated, the count stays 0, so every GetAttribute and
        // CreateAttribute returns null.
        if (m_attributes != nullptr) m_attributeCount = count;
    }
    m_teams = new CPooledList(kInitialTeamCapacity);
}

CEntity::~CEntity() {
    // Leaves the teams first, while m_teams still exists, so that no team keeps a pointer to this
    // entity.
    LeaveAllTeams();
    delete m_brain;
    delete m_teams;
    AiFree(m_name);
    for (int i = 0; i < m_attributeCount; ++i) delete m_attributes[i];
    AiFree(m_attributes);
}

bool CEntity::Init(CXmlNode*) { return true; }

void CEntity::UpdateBrain() {
    if (m_brain != nullptr) m_brain->UpdateComponents();
}

CEntityAttribute* CEntity::GetAttribute(const CAttributeDescriptor* descriptor) const {
    if (descriptor == nullptr) return nullptr;
    const int index = descriptor->GetIndex();
    // An index outside the slots counted at construction yields null rather than a read past the
    // array.
    return (index >= 0 && index < m_attributeCount) ? m_attributes[index] : nullptr;
}

CEntityAttribute* CEntity::CreateAttribute(const CAttributeDescriptor* descriptor) {
    if (descriptor == nullptr) return nullptr;
    const int index = descriptor->GetIndex();
    if (index < 0 || index >= m_attributeCount || descriptor->GetCreator() == nullptr) return nullptr;
    CEntityAttribute* attribute = descriptor->GetCreator()(this);
    if (attribute == nullptr) return nullptr;
    // An existing attribute of the same class is deleted and replaced.
    delete m_attributes[index];
    m_attributes[index] = attribute;
    return attribute;
}

bool CEntity::AddTeam(CTeam* team) {
    if (m_teams == nullptr) return false;
    // A full list is replaced by a new one of twice the capacity (4 when the old one had none),
    // filled from the old list in order, e.g. 4 → 8 → 16. A capacity above UINT32_MAX/2 refuses to
    // grow, so the doubling cannot wrap.
    if (m_teams->IsFull()) {
        const std::uint32_t capacity = m_teams->GetCapacity();
        if (capacity > UINT32_MAX / 2) return false;
        auto* grown = new CPooledList(capacity == 0 ? kInitialTeamCapacity : capacity * 2);
        // A capacity of 0 means the new list could not get its storage.
        if (grown == nullptr || grown->GetCapacity() == 0) {
            delete grown;
            return false;
        }
        for (auto p = m_teams->First(); p != nullptr; p = CPooledList::Next(p)) grown->Insert(p->item);
        delete m_teams;
        m_teams = grown;
    }
    return m_teams->Insert(team) != nullptr;
}

void CEntity::RemoveTeam(CTeam* team) {
    if (m_teams != nullptr) m_teams->Remove(m_teams->Find(team));
}

void CEntity::LeaveAllTeams() {
    // Each pass removes the current first team, so the loop runs until the list is empty.
    while (m_teams != nullptr && m_teams->First() != nullptr) {
        CTeam* team = static_cast<CTeam*>(m_teams->First()->item);
        team->RemoveMember(this);
        if (m_teams->Find(team) != nullptr) team->CTeam::RemoveMember(this);
    }
}

void ResetGeneratedEntityNames() { gUnnamedCounter = 0; }

int GetEntitySlot(const CEntity* entity) {
    if (entity == nullptr || entity->GetWorld() == nullptr) return -1;
    return entity->GetWorld()->GetEntities()->SlotOf(entity->GetWorldNode());
}

CEntity* CreateEntity(const char* name, CXmlNode* tree, std::uint32_t flags, void* hostData) {
    CPooledList* pool = GetGlobalEntityPool();
    if (!IsAiEngineInitialised() || GetWorld() == nullptr || tree == nullptr || pool == nullptr ||
        pool->IsFull()) {
        return nullptr;
    }
    // Room for '_', the sign and digits of any int up to 32 bits, and the terminator.
    char generated[16];
    if (name != nullptr) {
        // strnlen stops at 1024, so any name of 1024 or more characters is rejected without
        // scanning further.
        if (strnlen(name, CEntity::kMaxNameLength + 1) > CEntity::kMaxNameLength) return nullptr;
    } else {
        std::snprintf(generated, sizeof generated, "_%d", gUnnamedCounter++);
        name = generated;
    }
    const CEntityDescriptor* cls = CEntityDescriptor::Find(tree->GetAttribute("Class"));
    if (cls == nullptr || cls->GetCreator() == nullptr) return nullptr;
    CEntity* entity = cls->GetCreator()(name, hostData);
    if (entity == nullptr) return nullptr;
    // The entity is kept only when exactly one world exists.
    if (GetWorldCount() != 1) {
        delete entity;
        return nullptr;
    }
    // The entity is not in a world yet. The config node stays set only while Init and the brain
    // read it, and is cleared after pool insertion.
    entity->SetWorldNode(nullptr, nullptr);
    entity->SetConfigNode(tree);
    if (!entity->Init(tree)) {
        delete entity;
        return nullptr;
    }
    CXmlNode* brainNode = tree->FindChild("Brain");
    const CBrainDescriptor* brainClass =
        brainNode != nullptr ? CBrainDescriptor::Find(brainNode->GetAttribute("Class")) : nullptr;
    if (brainClass != nullptr) {
        const CActionClassDescriptor* actionClass =
            CActionClassDescriptor::Find(tree->GetAttribute("ActionClass"));
        // Without a known ActionClass no brain is made. The entity is then deleted below, because
        // a named brain class must succeed.
        CBrain* brain = (actionClass != nullptr && brainClass->GetCreator() != nullptr)
                            ? brainClass->GetCreator()(entity, actionClass)
                            : nullptr;
        entity->SetBrain(brain);  // the entity destroys it on failure
        if (brain == nullptr || !brain->Init(brainNode)) {
            delete entity;
            return nullptr;
        }
    }
    // Pool insertion comes last, so every failure above only has to delete the entity.
    entity->SetPoolNode(pool->Insert(entity));
    entity->SetFlags(flags);
    entity->SetConfigNode(nullptr);
    return entity;
}

bool DestroyEntity(CEntity* entity) {
    // A null entity counts as destroyed.
    if (entity == nullptr) return true;
    if (entity->GetWorld() != nullptr) RemoveEntity(entity->GetWorld(), entity);
    if (CPooledList* pool = GetGlobalEntityPool()) pool->Remove(entity->GetPoolNode());
    delete entity;
    return true;
}

}  // namespace Tavo
