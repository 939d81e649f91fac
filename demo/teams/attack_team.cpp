#include "demo/teams/attack_team.h"

#include <cstring>

#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"
#include "demo/ai_classes/demo_class_registrations.h"

const Tavo::CTeamDescriptor* CAttackTeam::GetClass() const { return &AttackTeamDescriptor(); }

bool CAttackTeam::ReadParam(Tavo::CXmlNode* node) {
    if (node == nullptr || !Tavo::AsciiEqualNoCase(node->GetTag(), "Graph")) return false;
    const char* value = node->GetValue();
    if (value == nullptr || std::strlen(value) >= sizeof m_graphName) return false;
    std::strcpy(m_graphName, value);
    return true;
}

Tavo::CTeam* CAttackTeam::Create(int memberCapacity, const char* name) {
    return new CAttackTeam(memberCapacity, name);
}
