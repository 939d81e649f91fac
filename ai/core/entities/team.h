// ai/core/entities/ holds entities, their attributes and callbacks, and teams.
//
// A named group of entities of the current world with a fixed member
// capacity. Membership is recorded on both sides.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CEntity;
class CPooledList;
class CXmlNode;
struct CPooledListNode;

class CTeam : public CBaseObject {
public:
    CTeam(int memberCapacity, const char* name);
    ~CTeam() override;
    CTeam(const CTeam&) = delete;
    CTeam& operator=(const CTeam&) = delete;

    virtual const CTeamDescriptor* GetClass() const;
    virtual bool AddMember(CEntity* entity);
    virtual void RemoveMember(CEntity* entity);
    virtual void SetFlag(bool value);
    virtual bool Init(CXmlNode* node);
    virtual bool ReadParam(CXmlNode* node);

    const char* GetName() const { return m_name; }
    const CPooledList* GetMembers() const { return m_members; }
    bool GetFlag() const { return m_flag != 0; }
    CPooledListNode* GetWorldNode() const { return m_worldNode; }
    void SetWorldNode(CPooledListNode* node) { m_worldNode = node; }

    static const CTeamDescriptor& Descriptor();

private:
    char* m_name = nullptr;
    CPooledList* m_members = nullptr;
    CPooledListNode* m_worldNode = nullptr;
    int m_flag = 0;
};

CTeam* CreateTeam(CXmlNode* tree, int memberCapacity, const char* name);
bool AddTeamMember(CTeam* team, CEntity* entity);
void SetTeamFlag(CTeam* team, bool value);
CTeam* GetTeamByIndex(int slot);
// The team's slot in the current world's team list; -1 outside it.
int GetTeamSlot(const CTeam* team);

}  // namespace Tavo
