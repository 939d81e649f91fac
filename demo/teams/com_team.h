// The team through which soldiers pass the alarm. Today it keeps the
// engine's team behaviour: members, the team flag and the team parameters of
// its configuration.
#pragma once

#include "ai/core/entities/team.h"

class CComTeam : public Tavo::CTeam {
public:
    CComTeam(int memberCapacity, const char* name) : Tavo::CTeam(memberCapacity, name) {}

    const Tavo::CTeamDescriptor* GetClass() const override;

    // The registered creator: null when memory runs out.
    static Tavo::CTeam* Create(int memberCapacity, const char* name);
};
