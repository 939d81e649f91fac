#include "demo/teams/com_team.h"

#include "demo/ai_classes/demo_class_registrations.h"

const Tavo::CTeamDescriptor* CComTeam::GetClass() const { return &ComTeamDescriptor(); }

Tavo::CTeam* CComTeam::Create(int memberCapacity, const char* name) {
    return new CComTeam(memberCapacity, name);
}
