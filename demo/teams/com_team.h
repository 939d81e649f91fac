// demo/teams/ holds the game's AI teams: the attack team, the
// communication team and the communication team's per-graph data.
//
// The soldiers' radio: one mailbox per member holding at most one message
// code. A broadcast writes every member's mailbox at once (the sender's
// too), overwriting a message nobody took; each member takes its own
// message, which empties its mailbox.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/engine/vec3.h"
#include "ai/core/entities/team.h"

namespace Tavo {
class CEntity;
class CSpatialGraph;
}  // namespace Tavo
class CTeamGraphData;

// Message codes.
constexpr std::int32_t kMessagePatrolAlarm = 3;
constexpr std::int32_t kMessageGuardAlarm = 7;
constexpr std::int32_t kMessageNone = 6;

// One member slot of the communication team.
class CComTeamMember : public Tavo::CBaseObject {
public:
    Tavo::CEntity* entity = nullptr;  // null for a free slot
    std::int32_t message = kMessageNone;
    Tavo::CVec3 vector;
};

class CComTeam : public Tavo::CTeam {
public:
    // Makes one member record per slot of the capacity (none when memory
    // runs out: every AddMember is then refused).
    CComTeam(int memberCapacity, const char* name);
    ~CComTeam() override;

    const Tavo::CTeamDescriptor* GetClass() const override;
    // CTeam::AddMember, then the first free record; false when none is free
    // (the membership is undone).
    bool AddMember(Tavo::CEntity* entity) override;
    // The entity's record is freed; its message stays until overwritten.
    void RemoveMember(Tavo::CEntity* entity) override;
    // "Graph" with a value: that graph of the world's graph manager (false
    // without a manager or such a graph). "Graph" without a value and any
    // other tag are accepted and ignored.
    bool ReadParam(Tavo::CXmlNode* node) override;

    // A new zeroed team graph data for the graph replaces the previous one;
    // false only when memory runs out.
    bool SetGraph(Tavo::CSpatialGraph* graph);
    void BroadcastMessage(std::int32_t code);
    // The entity's message, its mailbox emptied; kMessageNone for an entity
    // that is not a member.
    std::int32_t TakeMessage(const Tavo::CEntity* entity);

    CTeamGraphData* GetGraphData() const { return m_graphData; }
    int GetCapacity() const { return m_capacity; }
    const CComTeamMember* GetMemberRecord(int slot) const;

    // The registered creator: null when memory runs out.
    static Tavo::CTeam* Create(int memberCapacity, const char* name);

private:
    CComTeamMember* FindRecord(const Tavo::CEntity* entity) const;

    CTeamGraphData* m_graphData = nullptr;
    CComTeamMember** m_records = nullptr;
    int m_capacity = 0;
    Tavo::CVec3 m_vector;
};
