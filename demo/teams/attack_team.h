// The team of the soldiers that attack the user's soldier. It is a
// displacement team (its class descends from "IDisplacementTeam" in the
// team registry). It keeps the engine's team behaviour (members, the team
// flag) and reads the name of the graph it shares attack positions on
// ("Graph"); any other parameter fails its configuration.
#pragma once

#include "ai/core/entities/team.h"

class CAttackTeam : public Tavo::CTeam {
public:
    CAttackTeam(int memberCapacity, const char* name) : Tavo::CTeam(memberCapacity, name) {}

    const Tavo::CTeamDescriptor* GetClass() const override;
    bool ReadParam(Tavo::CXmlNode* node) override;

    // The graph named by the configuration; empty when none was named.
    const char* GetGraphName() const { return m_graphName; }

    // The registered creator: null when memory runs out.
    static Tavo::CTeam* Create(int memberCapacity, const char* name);

private:
    char m_graphName[128] = {};
};
