/*
 * Keeps one heap record per slot, each holding a member entity and a one-code mailbox, plus an
 * optional per-graph data object. AddMember claims a free record and RemoveMember clears it.
 * FindRecord scans every record linearly to link an entity back to its mailbox for TakeMessage.
 */
#include "demo/teams/com_team.h"

#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/graph/graph_manager.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/teams/team_graph_data.h"

CComTeam::CComTeam(int memberCapacity, const char* name) : Tavo::CTeam(memberCapacity, name) {
    // A non-positive capacity leaves m_capacity at 0, so every loop over the records runs zero
    // times.
    if (memberCapacity <= 0) return;
    m_records = Tavo::AiAllocArray<CComTeamMember*>(static_cast<std::size_t>(memberCapacity));
    if (m_records == nullptr) return;
    m_capacity = memberCapacity;
    for (int i = 0; i < m_capacity; ++i) {
        m_records[i] = new CComTeamMember();
        if (m_records[i] == nullptr) {
            // Capacity shrinks to the records actually made, which bounds every later loop, the
            // destructor's deletes included.
            m_capacity = i;
            return;
        }
    }
}

CComTeam::~CComTeam() {
    for (int i = 0; i < m_capacity; ++i) delete m_records[i];
    Tavo::AiFree(m_records);
    delete m_graphData;
}

const Tavo::CTeamDescriptor* CComTeam::GetClass() const { return &ComTeamDescriptor(); }

Tavo::CTeam* CComTeam::Create(int memberCapacity, const char* name) { return new CComTeam(memberCapacity, name); }

CComTeamMember* CComTeam::FindRecord(const Tavo::CEntity* entity) const {
    if (entity == nullptr) return nullptr;
    for (int i = 0; i < m_capacity; ++i) {
        if (m_records[i]->entity == entity) return m_records[i];
    }
    return nullptr;
}

const CComTeamMember* CComTeam::GetMemberRecord(int slot) const {
    return slot >= 0 && slot < m_capacity ? m_records[slot] : nullptr;
}

bool CComTeam::AddMember(Tavo::CEntity* entity) {
    if (entity == nullptr) return false;
    // Adding an entity that already has a record succeeds without taking a second record.
    if (FindRecord(entity) != nullptr) return true;
    for (int i = 0; i < m_capacity; ++i) {
        // A free record is found before the base team is asked, so a full team never reaches
        // CTeam::AddMember.
        if (m_records[i]->entity != nullptr) continue;
        if (!Tavo::CTeam::AddMember(entity)) return false;
        m_records[i]->entity = entity;
        return true;
    }
    return false;
}

void CComTeam::RemoveMember(Tavo::CEntity* entity) {
    Tavo::CTeam::RemoveMember(entity);
    // Only the entity pointer is cleared; the message code stays in the record.
    if (CComTeamMember* record = FindRecord(entity)) record->entity = nullptr;
}

bool CComTeam::ReadParam(Tavo::CXmlNode* node) {
    if (node == nullptr) return false;
    if (!Tavo::AsciiEqualNoCase(node->GetTag(), "Graph") || node->GetValue() == nullptr) return true;
    Tavo::CGraphManager* graphs = Tavo::GetWorldGraphManager();
    Tavo::CSpatialGraph* graph = graphs != nullptr ? graphs->FindGraph(node->GetValue()) : nullptr;
    return graph != nullptr && SetGraph(graph);
}

bool CComTeam::SetGraph(Tavo::CSpatialGraph* graph) {
    // The old data is deleted before the new one is made and read, so the previous data is always
    // dropped.
    delete m_graphData;
    m_graphData = new CTeamGraphData(graph);
    return m_graphData != nullptr && m_graphData->Read(nullptr);
}

void CComTeam::BroadcastMessage(std::int32_t code) {
    for (int i = 0; i < m_capacity; ++i) {
        // Free records are skipped; a code no member took is overwritten.
        if (m_records[i]->entity != nullptr) m_records[i]->message = code;
    }
}

std::int32_t CComTeam::TakeMessage(const Tavo::CEntity* entity) {
    CComTeamMember* record = FindRecord(entity);
    if (record == nullptr) return kMessageNone;
    const std::int32_t code = record->message;
    // Once the mailbox is emptied, a second call before the next broadcast yields kMessageNone.
    record->message = kMessageNone;
    return code;
}
