/*
 * Implements the base team class, its descriptor, and the functions that create teams in the
 * current world and look them up by slot. A team's member list has a fixed capacity. Each
 * membership is recorded both in the team's list and in the entity's team list, and AddMember and
 * RemoveMember change both. CreateTeam builds the team through the descriptor named by the tree's
 * Class attribute, initialises it from the tree, and only then adds it to the world.
 */
#include "ai/core/entities/team.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

CTeam* CreateBaseTeam(int capacity, const char* name) { return new CTeam(capacity, name); }
const CTeamDescriptor gTeamDescriptor("CTeam", CreateBaseTeam);

}  // namespace

const CTeamDescriptor& CTeam::Descriptor() { return gTeamDescriptor; }

CTeam::CTeam(int memberCapacity, const char* name) : m_name(AiStrDup(name)) {
    // A negative capacity becomes 0.
    m_members = new CPooledList(memberCapacity > 0 ? static_cast<std::uint32_t>(memberCapacity) : 0);
}

CTeam::~CTeam() {
    while (m_members != nullptr && m_members->First() != nullptr) {
        // Inside the destructor this call resolves to CTeam::RemoveMember. Each call removes the
        // first member, so the loop empties the list.
        RemoveMember(static_cast<CEntity*>(m_members->First()->item));
    }
    AiFree(m_name);
    delete m_members;
}

const CTeamDescriptor* CTeam::GetClass() const { return &gTeamDescriptor; }

bool CTeam::AddMember(CEntity* entity) {
    if (entity == nullptr || m_members == nullptr || m_members->IsFull()) return false;
    // The entity side is recorded first; if the entity's list cannot grow, the team records
    // nothing.
    if (!entity->AddTeam(this)) return false;
    m_members->Insert(entity);
    return true;
}

void CTeam::RemoveMember(CEntity* entity) {
    if (entity == nullptr) return;
    entity->RemoveTeam(this);
    if (m_members != nullptr) m_members->Remove(m_members->Find(entity));
}

void CTeam::SetFlag(bool value) { m_flag = value ? 1 : 0; }
// Init reads the child nodes through ConfigureFromChildren; ReadParam returns false for every
// node.
bool CTeam::Init(CXmlNode* node) { return ConfigureFromChildren(*this, node); }
bool CTeam::ReadParam(CXmlNode*) { return false; }

int GetTeamSlot(const CTeam* team) {
    const CWorld* world = GetWorld();
    if (team == nullptr || world == nullptr || world->GetTeams() == nullptr) return -1;
    return world->GetTeams()->SlotOf(team->GetWorldNode());
}

CTeam* CreateTeam(CXmlNode* tree, int memberCapacity, const char* name) {
    CWorld* world = GetWorld();
    if (!IsAiEngineInitialised() || world == nullptr || world->GetTeams() == nullptr ||
        world->GetTeams()->IsFull() || tree == nullptr || memberCapacity < 0) {
        return nullptr;
    }
    const CTeamDescriptor* cls = CTeamDescriptor::Find(tree->GetAttribute("Class"));
    if (cls == nullptr || cls->GetCreator() == nullptr) return nullptr;
    CTeam* team = cls->GetCreator()(memberCapacity, name);
    if (team == nullptr) return nullptr;
    if (!team->Init(tree) || !world->AddTeam(team)) {
        delete team;
        return nullptr;
    }
    return team;
}

bool AddTeamMember(CTeam* team, CEntity* entity) {
    // Only an entity already in a world may join.
    if (team == nullptr || entity == nullptr || entity->GetWorld() == nullptr) return false;
    return team->AddMember(entity);
}

void SetTeamFlag(CTeam* team, bool value) {
    if (team != nullptr) team->SetFlag(value);
}

CTeam* GetTeamByIndex(int slot) {
    const CWorld* world = GetWorld();
    if (world == nullptr || world->GetTeams() == nullptr) return nullptr;
    const CPooledListNode* node = world->GetTeams()->NodeAt(slot);
    // A slot whose node is not in use yields null.
    return (node != nullptr && node->inUse) ? static_cast<CTeam*>(node->item) : nullptr;
}

}  // namespace Tavo
